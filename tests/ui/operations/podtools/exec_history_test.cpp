// The exec history of Pod Tools and the splitting of typed commands.
#include "ui/operations/podtools/exec_history.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using ::testing::ElementsAre;

// One step: record a command ("+cmd"), press Prev ("<") or Next (">"); expect shows the field
// afterwards ("none" when the history is empty).
struct Step {
    // The first character chooses the call: "+a" records "a", "<" calls prev(), and anything else
    // calls next().
    std::string action;
    // Not checked for a "+" step, so those rows leave it "".
    std::string expect;
};

TEST(ExecHistory, WalksAndRecordsAsTheButtonsDo) {
    const struct {
        const char* name;
        std::vector<Step> steps;
        std::vector<std::string> entries;
    } cases[] = {
        {"empty history answers nothing", {{"<", "none"}, {">", "none"}}, {}},
        {"a repeat of the newest is recorded once", {{"+a", ""}, {"+a", ""}}, {"a"}},
        {"A, B, A is three entries", {{"+a", ""}, {"+b", ""}, {"+a", ""}}, {"a", "b", "a"}},
        {"prev shows the newest, then walks back and stays on the oldest",
         {{"+a", ""}, {"+b", ""}, {"<", "b"}, {"<", "a"}, {"<", "a"}},
         {"a", "b"}},
        {"next past the newest empties the field",
         {{"+a", ""}, {"+b", ""}, {"<", "b"}, {"<", "a"}, {">", "b"}, {">", ""}, {"<", "b"}},
         {"a", "b"}},
        {"a new command moves the position past the newest",
         {{"+a", ""}, {"+b", ""}, {"<", "b"}, {"<", "a"}, {"+c", ""}, {"<", "c"}},
         {"a", "b", "c"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ui::operations::podtools::ExecHistory h;
        for (const auto& s : c.steps) {
            if (s.action[0] == '+') {
                h.record(s.action.substr(1));
                continue;
            }
            // An empty history answers with no value, shown here as "none". That keeps it apart
            // from the "" that next() gives once it has moved past the newest entry.
            auto got = s.action == "<" ? h.prev() : h.next();
            EXPECT_EQ(got.value_or("none"), s.expect) << s.action;
        }
        EXPECT_EQ(h.entries(), c.entries);
    }
}

TEST(ExecHistory, KeepsTheNewestFifty) {
    ui::operations::podtools::ExecHistory h;
    // One record more than the limit of fifty, so exactly one entry has to go: cmd1, the oldest,
    // which leaves cmd2 at the front.
    for (int i = 1; i <= 51; ++i) h.record("cmd" + std::to_string(i));
    ASSERT_EQ(h.entries().size(), 50u);
    EXPECT_EQ(h.entries().front(), "cmd2");
    EXPECT_EQ(h.entries().back(), "cmd51");
    // Dropping the oldest entry must not shift the position: the first prev() after a record still
    // shows the newest.
    EXPECT_EQ(h.prev(), "cmd51");
}

TEST(ExecHistory, CommandsSplitAtWhiteSpaceWithoutQuoting) {
    // Quotes are ordinary characters here. The quoted part breaks at its spaces into 'echo and hi'
    // with the quotes still attached, and the run of three spaces counts as one separator.
    EXPECT_THAT(ui::operations::podtools::splitCommand("sh -c 'echo   hi'"),
                ElementsAre("sh", "-c", "'echo", "hi'"));
    EXPECT_THAT(ui::operations::podtools::splitCommand("  uname\t-a  "),
                ElementsAre("uname", "-a"));
    EXPECT_TRUE(ui::operations::podtools::splitCommand("   ").empty());
}

}  // namespace

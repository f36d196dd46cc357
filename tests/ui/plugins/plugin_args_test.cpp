// Plugin arguments typed as key=value lines.
#include "ui/plugins/plugin_args.h"

#include <gtest/gtest.h>

namespace {

// Feeds typed text to parsePluginArgs and compares the resulting map: a line is split at its first
// equals sign and both sides are trimmed, so "pod=a=b" stores "a=b" under pod.
TEST(PluginArgsTest, LinesBecomeAMap) {
    const struct {
        const char* name;
        const char* text;
        plugins::Args want;
    } cases[] = {
        {"later key wins, first = splits, lines without = dropped",
         "namespace = kube-system\n\npod=a=b\nflag\nnamespace=default",
         {{"namespace", "default"}, {"pod", "a=b"}}},
        {"empty key kept", " =x ", {{"", "x"}}},
        {"nothing", "", {}},
        {"carriage returns trimmed", "a=1\r\nb=2\r\n", {{"a", "1"}, {"b", "2"}}},
    };
    // In the first case namespace ends as default, replacing kube-system.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ui::plugins::parsePluginArgs(c.text), c.want);
    }
}

}  // namespace

// Tests of the UI helpers: state owned by a page, names of list items, status colours, exports,
// saving, input checks.
#include "ui/common/helpers.h"

#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTest>
#include <QWidget>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "base/fileutil.h"
#include "fixtures/file_checks.h"
#include "ui/common/list_filter.h"
#include "ui/common/list_helpers.h"
#include "ui/state/ui_state.h"
#include "ui/ui_harness.h"

namespace {

// Returns a list without a parent, so the caller owns it; the callers here hand it straight to a
// unique_ptr. The items carry their text alone, with no status colour.
QListWidget* listOf(std::initializer_list<const char*> texts) {
    auto* list = new QListWidget;
    for (const char* t : texts) list->addItem(QString::fromUtf8(t));
    return list;
}

// expectInt checks a read number: its value, or its error text when err is not "".
void expectInt(const base::Result<std::int64_t>& v, std::int64_t value, const char* err) {
    // Success is marked by an empty err, not a null one, because the first character is read at
    // once. When an error is expected, value is ignored. A failed ASSERT returns from this helper
    // only, so the caller's loop still goes on to its next case.
    if (*err) {
        ASSERT_FALSE(v.ok());
        EXPECT_EQ(v.error().text(), err);
    } else {
        ASSERT_TRUE(v.ok()) << v.error().text();
        EXPECT_EQ(*v, value);
    }
}

TEST(Helpers, OwnedStateGoesWithItsPage) {
    // Counts destructions, so a leak and a second delete both show.
    struct State {
        // Points to a counter outside the object, which can still be read after the State itself
        // is gone.
        int* deletes;
        ~State() { ++*deletes; }
    };
    int deletes = 0;
    auto* page = new QWidget;
    auto* state = new State{&deletes};
    // The same pointer comes back, so a caller can allocate, hand over and keep using the state in
    // one expression.
    EXPECT_EQ(ui::ownedBy(page, state), state);
    EXPECT_EQ(deletes, 0) << "the state lives as long as its page";
    delete page;
    EXPECT_EQ(deletes, 1);
}

// The shared tails of reads shown in the Operations output: a failure stays on the view it came
// from with both texts, a success shows the output.
TEST(Helpers, OperationsOutputTails) {
    uitest::Harness h;
    h.addProfile({"c1", "One", "kubernetes", "", "", "", ""});
    ASSERT_TRUE(h.build());
    h.setActiveCluster("c1");
    ui::uiState& ui = h.ui();
    const base::Error boom("boom");
    const struct {
        const char* name;
        // Held as a function so that it runs inside the loop, after the view and the output have
        // been reset for its case.
        std::function<void()> show;
        std::string output, status;
        bool shown;  // the Operations view is current afterwards
    } cases[] = {
        {"text", [&] { ui::showInOperations(ui, "tree", "Resource tree displayed"); }, "tree",
         "Resource tree displayed", true},
        {"failure",
         [&] { ui::showOperationsFailure(ui, "Tree query failed", "Tree failed: ", boom); },
         "Tree failed: boom", "Tree query failed: boom", false},
        {"describe",
         [&] { ui::showDescribed(ui, std::string("kind: Node"), "No", "Node described"); },
         "kind: Node", "Node described", true},
        {"describe failure",
         [&] {
             // The title "Describe node failed" reaches the status line only. The output gets
             // "Describe failed: boom" instead, and the success text "No" shows nowhere.
             ui::showDescribed(ui, base::Result<std::string>(boom), "Describe node failed", "No");
         },
         "Describe failed: boom", "Describe node failed: boom", false},
        {"events",
         [&] {
             // The lines are joined by newlines with none at the end, and the count in the status
             // comes from the vector: two entries give "e1\ne2" and "Loaded 2 events".
             ui::showEventLines(ui, std::vector<std::string>{"e1", "e2"});
         },
         "e1\ne2", "Loaded 2 events", true},
        {"events failure",
         [&] { ui::showEventLines(ui, base::Result<std::vector<std::string>>(boom)); },
         "Events failed: boom", "Events fetch failed: boom", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts on the Cluster view with empty output. Without this, the switch to
        // Operations made by the "text" case would still be in force for "failure", which must
        // stay where it was.
        ui.stack->setCurrentIndex(ui.clusterIdx);
        ui.opsOutput->clear();
        c.show();
        EXPECT_EQ(ui.opsOutput->toPlainText().toStdString(), c.output);
        EXPECT_EQ(h.statusText(), c.status);
        EXPECT_EQ(ui.stack->currentIndex(), c.shown ? ui.opsIdx : ui.clusterIdx);
    }

    // Each described object under its own head, a failed one with its error in place.
    h.kube->failWith("GetResourceYAML", base::Error("boom"));
    // Both objects fail here, and the head of the second still appears, so one failure does not
    // end the run. A blank line parts the blocks and the last one has no newline after it.
    EXPECT_EQ(ui::describeEach(ui, "nodes", "nodes", {"a", "b"}),
              "--- nodes/a ---\nDescribe failed: get yaml: boom\n\n"
              "--- nodes/b ---\nDescribe failed: get yaml: boom");
}

// The name is the trimmed text in front of the first bracket that has two blanks before it. "
// node-a  [CPU 120m | Mem 512Mi]  " gives "node-a", while "web [x]" has a single blank and stays
// whole. A marker with nothing before it does not cut, so the name never becomes empty that way.
TEST(Helpers, RawItemName) {
    const struct {
        const char* name;
        const char* text;
        std::string want;
    } cases[] = {
        {"bare name", "web-1", "web-1"},
        {"blanks around and a metrics part", "  node-a  [CPU 120m | Mem 512Mi]  ", "node-a"},
        {"one blank before the bracket keeps it", "web [x]", "web [x]"},
        {"first of two markers", "a  [b]  [c]", "a"},
        {"marker at the start is no cut", "  [x]", "[x]"},
        {"empty", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QListWidgetItem item(QString::fromUtf8(c.text));
        EXPECT_EQ(ui::rawItemName(&item), c.want);
    }
}

TEST(Helpers, SelectedNamesSkipHiddenItems) {
    std::unique_ptr<QListWidget> list(listOf({"a  [1]", "b", " c "}));
    // In the default single selection mode, selecting the second row would drop the first, and the
    // loop below could not select all three.
    list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // Nothing is selected or current yet; the answer is an empty string and not a crash on a
    // missing item.
    EXPECT_EQ(ui::selectedItemName(list.get()), "");
    for (int i = 0; i < 3; ++i) list->item(i)->setSelected(true);
    // Hidden after it was selected: hiding a row does not deselect it, so the names must be
    // filtered by visibility as well.
    list->item(1)->setHidden(true);
    EXPECT_EQ(ui::selectedItemNames(list.get()), (std::vector<std::string>{"a", "c"}));
    list->setCurrentRow(0);
    // The single form returns the whole display text, "a  [1]", while the plural form above cuts
    // the bracket part and trims the blanks. The two are not interchangeable where a bare name is
    // needed.
    EXPECT_EQ(ui::selectedItemName(list.get()), "a  [1]");
}

// The status is matched with its case: "Running" turns green and "running" changes nothing. An
// unknown word leaves the item as it was, but the word "Unknown" has a grey of its own.
TEST(Helpers, StatusColours) {
    const struct {
        const char* status;
        QColor want;  // invalid: unchanged
    } cases[] = {
        {"Running", QColor(34, 197, 94)},
        {"Bound", QColor(34, 197, 94)},
        {"CrashLoopBackOff", QColor(239, 68, 68)},
        {"NotReady", QColor(239, 68, 68)},
        {"ContainerCreating", QColor(234, 179, 8)},
        {"Unknown", QColor(156, 163, 175)},
        {"running", QColor()},
        {"", QColor()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        QListWidgetItem item("x");
        // The whole brush is kept, not just its colour: an unset brush also reports black, so
        // comparing colours would miss a foreground that was set to black.
        const QBrush before = item.foreground();
        ui::setItemStatusColor(&item, c.status);
        if (c.want.isValid())
            EXPECT_EQ(item.foreground().color(), c.want);
        else
            EXPECT_EQ(item.foreground(), before);
    }
}

TEST(Helpers, ExportsLeaveHiddenItemsOut) {
    // The first row has a metrics part, so its name and display differ. The second holds a quote
    // and a backslash to exercise the escaping, and the third is hidden below.
    std::unique_ptr<QListWidget> list(
        listOf({"node-a  [CPU 5m | Mem 7Mi]", "say \"hi\"\\", "gone"}));
    list->item(2)->setHidden(true);
    EXPECT_EQ(ui::exportListToJSON(list.get(), "nodes"),
              "{\n"
              "  \"items\": [\n"
              "    {\n"
              "      \"name\": \"node-a\",\n"
              "      \"display\": \"node-a  [CPU 5m | Mem 7Mi]\"\n"
              "    },\n"
              "    {\n"
              "      \"name\": \"say \\\"hi\\\"\\\\\",\n"
              "      \"display\": \"say \\\"hi\\\"\\\\\"\n"
              "    }\n"
              "  ],\n"
              "  \"resource\": \"nodes\"\n"
              "}");
    // The header is bare, the fields are quoted, and rows are joined by newlines with none after
    // the last. Quotes and backslashes get the same backslash escapes as in the JSON text above.
    EXPECT_EQ(ui::exportListToCSV(list.get()),
              "name,display\n"
              "\"node-a\",\"node-a  [CPU 5m | Mem 7Mi]\"\n"
              "\"say \\\"hi\\\"\\\\\",\"say \\\"hi\\\"\\\\\"");

    // With every row hidden the exports keep their frame: JSON has an empty items array and CSV
    // has the header alone.
    for (int i = 0; i < list->count(); ++i) list->item(i)->setHidden(true);
    EXPECT_EQ(ui::exportListToJSON(list.get(), "pods"),
              "{\n  \"items\": [],\n  \"resource\": \"pods\"\n}");
    EXPECT_EQ(ui::exportListToCSV(list.get()), "name,display");
    // Markup characters are escaped as in every JSON text of the system.
    std::unique_ptr<QListWidget> markup(listOf({"<a&b>"}));
    EXPECT_NE(ui::exportListToJSON(markup.get(), "x").find(R"(\u003ca\u0026b\u003e)"),
              std::string::npos);
}

// parseInt reads the number at the start and ignores what follows it: " \t-12abc" skips the blank
// and the tab, reads -12 and stops at "a". A newline is not skipped like a blank but is an error
// of its own. Both ends of the 64-bit range are accepted, and one step above the upper end is an
// overflow.
TEST(Helpers, ParseIntAndPorts) {
    const struct {
        const char* text;
        std::int64_t value;
        const char* err;  // "" for none
    } ints[] = {
        {"80", 80, ""},
        {" \t-12abc", -12, ""},
        {"+7", 7, ""},
        {"", 0, "unexpected EOF"},
        {"-", 0, "unexpected EOF"},
        {"abc", 0, "expected integer"},
        {"\n5", 0, "unexpected newline"},
        {"9223372036854775807", 9223372036854775807LL, ""},
        {"-9223372036854775808", INT64_MIN, ""},
        {"9223372036854775808", 0, "integer overflow on token 9223372036854775808"},
    };
    for (const auto& c : ints) {
        SCOPED_TRACE(c.text);
        expectInt(ui::parseInt(c.text), c.value, c.err);
    }
    const struct {
        const char* text;
        const char* err;
    } ports[] = {
        {" 80 ", ""},
        {"443", ""},
        {"65535", ""},
        {"80abc", ""},
        {"0", "must be in range 1-65535"},
        {"-1", "must be in range 1-65535"},
        {"65536", "must be in range 1-65535"},
        {"http", "expected integer"},
        {"  ", "unexpected EOF"},
    };
    for (const auto& c : ports) {
        SCOPED_TRACE(c.text);
        // Ports follow the same lenient reading, so "80abc" passes as 80. The range check comes
        // after it, which is why "http" fails as a non-integer and 65536 as out of range.
        auto st = ui::validatePort(c.text);
        EXPECT_EQ(st.ok() ? "" : st.error().text(), c.err);
    }
    const struct {
        const char* text;
        bool ok;
    } kinds[] = {{" ClusterRole ", true}, {"Role", true}, {"role", false}, {"RoleBinding", false}};
    for (const auto& c : kinds) {
        SCOPED_TRACE(c.text);
        // Blanks around the kind are dropped, but the rest must match exactly, case included: "
        // ClusterRole " passes and "role" does not.
        auto st = ui::validateRoleKind(c.text);
        EXPECT_EQ(st.ok(), c.ok);
        if (!st.ok()) {
            EXPECT_EQ(st.error().text(), "role kind must be Role or ClusterRole");
        }
    }
}

// The strict counterpart of parseInt: the whole trimmed text must be digits with an optional
// minus, so "3abc" and "+3" fail here although parseInt takes a number with trailing letters or a
// plus sign.
TEST(Helpers, WholeNumberInRange) {
    const struct {
        const char* name;
        const char* text;
        std::int64_t value;
        const char* err;  // "" for none
    } cases[] = {
        {"trimmed", " 3 ", 3, ""},
        {"lower bound", "1", 1, ""},
        {"upper bound", "10", 10, ""},
        {"leading zeros", "007", 7, ""},
        {"below", "0", 0, "0 is out of range 1-10"},
        {"negative", "-3", 0, "-3 is out of range 1-10"},
        {"above", "11", 0, "11 is out of range 1-10"},
        {"overflow", "99999999999999999999", 0, "99999999999999999999 is out of range 1-10"},
        {"trailing letters", "3abc", 0, "not a whole number: 3abc"},
        {"plus sign", "+3", 0, "not a whole number: +3"},
        {"fraction", "2.5", 0, "not a whole number: 2.5"},
        {"inner blank", "1 2", 0, "not a whole number: 1 2"},
        {"sign alone", "-", 0, "not a whole number: -"},
        {"empty", "  ", 0, "not a whole number: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Bounds are inclusive. Digits too long for 64 bits are still a well-formed number and are
        // reported as out of range, quoting the typed text. For "  " the message ends after its
        // colon because the trimmed text is empty.
        expectInt(ui::parseIntInRange(c.text, 1, 10), c.value, c.err);
    }
}

TEST(Helpers, SaveTextToFile) {
    uitest::Harness h;
    ASSERT_TRUE(h.build());
    const std::string dir = h.home();
    const struct {
        const char* name;
        // In turn: the name offered in the dialog, the path the user picks there, and the path
        // where the file must end up.
        std::string suggested, chosen, written;
    } cases[] = {
        {"no extension gets .txt", "output.txt", dir + "/report", dir + "/report.txt"},
        {"a dotted folder does not count", "output.txt", dir + "/notes.d/report",
         dir + "/notes.d/report.txt"},
        {"a final point counts as one", "output.txt", dir + "/report.", dir + "/report."},
        {"an extension is kept", "output.txt", dir + "/pods.json", dir + "/pods.json"},
        // A list export typed without extension used to be saved as ".txt".
        {"a bare name gets the suggested kind", "pods.csv", dir + "/pods", dir + "/pods.csv"},
        {"no suggested kind gives .txt", "", dir + "/plain", dir + "/plain.txt"},
    };
    // Saving does not create folders, as the failed write at the end of this test shows, so the
    // dotted one has to exist first.
    std::filesystem::create_directories(dir + "/notes.d");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The answers form a queue with one taken by each save. The loop leaves it empty, and the
        // harness treats a dialog without an answer as cancelled.
        h.saveFileAnswers.push_back(c.chosen);
        // The extension of the offered name fills in a missing one: picking "pods" when "pods.csv"
        // was offered writes "pods.csv", while "pods.json" is kept even though "output.txt" was
        // offered.
        EXPECT_TRUE(ui::saveTextToFile(h.ui(), h.win(), "secret: x", c.suggested));
        EXPECT_EQ(h.saveFileSuggested.back(), c.suggested);
        EXPECT_EQ(*base::readFile(c.written), "secret: x");
        // Only the owner may read or write the saved file, since output can contain secrets.
        EXPECT_EQ(fixtures::modeOf(c.written), 0600u);
    }

    // A cancel writes nothing and says nothing; a failed write shows the box and reports false.
    EXPECT_FALSE(ui::saveTextToFile(h.ui(), h.win(), "x", "a.txt"));
    // The cancelled save above must not raise an error box. Checking it here also makes the count
    // of one below belong to the failed write alone.
    EXPECT_TRUE(h.criticals.empty());
    h.saveFileAnswers.push_back(dir + "/missing/dir/out.txt");
    EXPECT_FALSE(ui::saveTextToFile(h.ui(), h.win(), "x", "a.txt"));
    ASSERT_EQ(h.criticals.size(), 1u);
    EXPECT_EQ(h.criticals[0].first, "Save Failed");
    // Only the start of the message is compared, because the reason after it comes from the failed
    // write.
    EXPECT_EQ(h.criticals[0].second.rfind("Could not save file:\n", 0), 0u);
}

// Save Output, the list exports and the configuration export used to write over the profiles
// and their key, leaving every profile unreadable.
TEST(Helpers, EverySaveRefusesTheApplicationsOwnFiles) {
    uitest::Harness h;
    ASSERT_TRUE(h.build());
    core::ClusterProfile profile;
    profile.ID = "p";
    profile.KubeConfig = "/k";
    h.addProfile(profile);
    // Two members, so the configuration export has one to save while the other is absent.
    ASSERT_TRUE(
        h.app().RecordAudit(base::Context::background(), "ui.test", "", "t", base::ok()).ok());
    std::unique_ptr<QListWidget> list(listOf({"web-1"}));
    const struct {
        const char* name;
        // Runs the save the way a user reaches it, through the real button where there is one, so
        // that a path which bypassed the shared check would show up.
        std::function<void()> save;
    } paths[] = {
        {"Save Output",
         [&] { QTest::mouseClick(h.need<QPushButton>("ops.save"), Qt::LeftButton); }},
        {"list export", [&] { ui::exportList(h.ui(), list.get(), "pods", true); }},
        {"config export",
         [&] { QTest::mouseClick(h.need<QPushButton>("clusters.export"), Qt::LeftButton); }},
    };
    const std::string cfg = h.configDir();
    const std::string own[] = {cfg + "/clusters.json",       cfg + "/store.key",
                               cfg + "/audit.log",           cfg + "/audit-presets.json",
                               cfg + "/import-journal.json", h.sessionFile()};
    // Three ways to save, six files and two states make 36 rounds. The absent state matters
    // because a check that relies on the file being there would let an export create it.
    for (const auto& p : paths) {
        for (const auto& file : own) {
            for (const bool exists : {true, false}) {
                SCOPED_TRACE(std::string(p.name) + " to " + file + (exists ? "" : " (absent)"));
                // The absent state moves a real file aside for the moment.
                const bool had = base::fileExists(file);
                // Brings the file into the wanted state whatever it was before: a real file is
                // moved aside for the absent round, and a missing one is filled with "keep" for
                // the existing round.
                if (had && !exists) std::filesystem::rename(file, file + ".aside");
                if (!had && exists) {
                    ASSERT_TRUE(base::writeFileAtomic(file, "keep").ok());
                }
                // Read after the state is arranged, so it is exactly what the save meets. In the
                // absent round this is a failed result, which is why it is dereferenced only under
                // exists.
                const auto before = base::readFile(file);
                h.criticals.clear();
                h.saveFileAnswers.push_back(file);
                p.save();
                ASSERT_EQ(h.criticals.size(), 1u);
                EXPECT_EQ(
                    h.criticals[0].second,
                    "Could not save file:\nexport path is one of the application's own files: " +
                        file);
                const auto after = base::readFile(file);
                // A refusal must neither remove an existing file nor leave a new one behind.
                EXPECT_EQ(after.ok(), exists);
                if (exists) {
                    EXPECT_EQ(*after, *before);
                }
                // Undoes the arrangement before the next round, because the later rounds and save
                // paths work with the same profile store and audit log.
                if (had && !exists) std::filesystem::rename(file + ".aside", file);
                if (!had && exists) std::filesystem::remove(file);
            }
        }
    }
}

TEST(ListHelpers, ExportShowsItsTextOnlyWhenWritten) {
    uitest::Harness h;
    ASSERT_TRUE(h.build());
    std::unique_ptr<QListWidget> list(listOf({"web-1"}));
    // Emptied first, so that any message set by the cancelled export would be noticed.
    h.ui().setStatus("");
    // The last argument picks the format: false offers "pods.json" and true offers "pods.csv". The
    // name is offered, and recorded by the harness, even when the dialog is then cancelled.
    ui::exportList(h.ui(), list.get(), "pods", false);  // cancelled
    EXPECT_EQ(h.statusText(), "");
    EXPECT_EQ(h.saveFileSuggested.back(), "pods.json");
    // Typed without an extension; the file must still land in "pods.csv", the kind that was
    // offered.
    h.saveFileAnswers.push_back(h.home() + "/pods");
    ui::exportList(h.ui(), list.get(), "pods", true);
    EXPECT_EQ(h.saveFileSuggested.back(), "pods.csv");
    EXPECT_EQ(h.statusText(), "Exported CSV");
    EXPECT_EQ(*base::readFile(h.home() + "/pods.csv"), "name,display\n\"web-1\",\"web-1\"");
}

// The filter compares ASCII text in place; every other text must still match as its lower-cased
// copy does, and each filter must start from what the one before left hidden.
TEST(ListHelpers, FilterMatchesLikeTheLowerCasedText) {
    std::unique_ptr<QListWidget> list(new QListWidget);
    ui::fillList(list.get(), {{"web-1", ""},
                              {"\u00c4PFEL-2", ""},
                              {"\u212a8s-3", ""},  // KELVIN SIGN lowers to an ASCII k
                              {"DB-sidecar", ""},
                              {"s-5", ""}});
    const struct {
        const char* name;
        const char* needle;
        std::vector<int> shown;
    } cases[] = {
        {"upper-case needle on ASCII text", "WEB", {0}},
        {"non-ASCII text lowered", "\u00e4pfel", {1}},
        {"a sign that lowers to ASCII", "k8S", {2}},
        {"narrow from a wider filter", "-", {0, 1, 2, 3, 4}},
        {"upper-case text, lower-case needle", "db-s", {3}},
        {"a letter that only folds to s stays apart", "\u017f", {}},
        {"no match hides all", "nothing", {}},
        {"empty shows all", "", {0, 1, 2, 3, 4}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // For "k8S" the needle lowers to "k8s" and the KELVIN SIGN row to "k8s-3", so row 2 shows.
        // The long s, U+017F, is already lower case and stays itself, so it must not find "s-5"; a
        // comparison by case folding would match the two.
        ui::applyListFilter(list.get(), c.needle);
        std::vector<int> shown;
        for (int i = 0; i < list->count(); ++i)
            if (!list->item(i)->isHidden()) shown.push_back(i);
        EXPECT_EQ(shown, c.shown);
    }
}

// The filter remembers its last needle to look only at the rows a keystroke can change; any
// change to the rows in between must not leave a row hidden or shown by the old state.
TEST(ListHelpers, FilterFollowsChangesToTheListBetweenKeystrokes) {
    uitest::Harness h;
    ASSERT_TRUE(h.build());
    std::unique_ptr<QListWidget> list(new QListWidget);
    QListWidget* l = list.get();
    const struct {
        const char* name;
        std::function<void()> change;  // applied to the list before the needle
        const char* needle;
    } steps[] = {
        {"first filter",
         [l] {
             ui::fillList(l, {{"web-1", ""}, {"db-1", ""}, {"web-2", ""}});
         },
         "web"},
        {"a hidden row renamed, then a narrower needle", [l] { l->item(1)->setText("web-db"); },
         "web-"},
        {"a row inserted, then a wider needle", [l] { l->insertItem(0, "cache"); }, "we"},
        {"a shown row renamed, then a wider needle", [l] { l->item(1)->setText("x"); }, "w"},
        {"a row taken out, then a narrower needle", [l] { delete l->takeItem(0); }, "web-1"},
        {"rows sorted, then a wider needle", [l] { l->sortItems(Qt::DescendingOrder); }, "web"},
        {"refilled, then the same needle",
         [l] {
             ui::fillList(l, {{"db-2", ""}, {"web-3", ""}});
         },
         "web"},
        {"cleared and refilled, then the same needle",
         [l] {
             l->clear();
             l->addItem("db-3");
         },
         "web"},
    };
    // The steps share one list and build on each other, so their order matters. After "web" hides
    // "db-1", that row becomes "web-db" and "web-" must bring it back, although a longer needle
    // normally only hides rows. Later "web-1" has been renamed to "x", so the needle "web-1" must
    // hide everything.
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        step.change();
        ui::applyListFilter(l, step.needle);
        for (int i = 0; i < l->count(); ++i) {
            SCOPED_TRACE(l->item(i)->text().toStdString());
            // A plain case-sensitive search serves as the reference, since all texts and needles
            // in this test are lower case.
            EXPECT_EQ(l->item(i)->isHidden(), !l->item(i)->text().contains(step.needle));
        }
    }
}

// Hiding and showing rows must hide just the rows that lack the needle and leave the current row
// and the selection as they were, hidden or not, with no signal that would reload the details.
TEST(ListHelpers, FilterKeepsTheCurrentRowAndSelection) {
    uitest::Harness h;
    ASSERT_TRUE(h.build());
    std::unique_ptr<QListWidget> list(new QListWidget);
    QListWidget* l = list.get();
    l->setSelectionMode(QAbstractItemView::ExtendedSelection);
    std::vector<ui::ListRow> rows;
    // Rows 3, 13, 23 and 33 are the "keep-" rows and the other 36 are "drop-" rows, so a needle
    // can leave either few or most of them shown.
    for (int i = 0; i < 40; ++i)
        rows.push_back({(i % 10 == 3 ? "keep-" : "drop-") + std::to_string(i), ""});
    ui::fillList(l, rows);
    const struct {
        const char* name;
        int current;
        std::vector<const char*> needles;
    } cases[] = {
        {"a shown row, all shown again", 13, {"keep", ""}},
        {"a hidden row, all shown again", 4, {"keep", ""}},
        {"a shown row, most shown again", 23, {"keep", "-"}},
        {"a hidden row, few shown again", 5, {"keep-3", "keep"}},
        {"a shown row, the others shown instead", 13, {"keep", "drop"}},
        {"a hidden row, most shown again, some kept hidden", 13, {"drop-1", "dr"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Shows every row again, so that no case depends on what the one before left hidden.
        ui::applyListFilter(l, "");
        // Making a row current also selects it and clears the rest of the selection; row 33 is
        // then added to it. The order of these two lines matters.
        l->setCurrentRow(c.current);
        l->item(33)->setSelected(true);
        int notices = 0;
        const auto count = [&notices] { ++notices; };
        // Connected only after the setup, whose own signals would otherwise be counted.
        QObject::connect(l, &QListWidget::currentRowChanged, l, count);
        QObject::connect(l, &QListWidget::itemSelectionChanged, l, count);
        for (const char* n : c.needles) ui::applyListFilter(l, n);
        // The counter is captured by reference and lives for one round only. Left connected, it
        // would be called by the next round's signals after it is gone.
        QObject::disconnect(l, nullptr, l, nullptr);
        EXPECT_EQ(notices, 0);
        // Only the last needle decides what is shown: "keep-3" leaves rows 3 and 33, and "keep"
        // after it must bring back 13 and 23 too.
        for (int i = 0; i < l->count(); ++i)
            EXPECT_EQ(l->item(i)->isHidden(), !l->item(i)->text().contains(c.needles.back()))
                << l->item(i)->text().toStdString();
        EXPECT_EQ(l->currentRow(), c.current);
        std::vector<int> selected;
        for (const QListWidgetItem* item : l->selectedItems()) selected.push_back(l->row(item));
        std::sort(selected.begin(), selected.end());
        // The current row and row 33 are both still selected, hidden or not. min and max put the
        // pair in the sorted order of the list above.
        EXPECT_EQ(selected, (std::vector<int>{std::min(c.current, 33), std::max(c.current, 33)}));
        l->clearSelection();
    }
}

// Right after a keystroke, before the event loop runs, a long filtered list is laid out where it
// was scrolled: the rows on screen are the ones a later layout shows, even after two keystrokes.
TEST(ListHelpers, FilterLeavesALongListLaidOutWhereItWasScrolled) {
    uitest::Harness h;
    ASSERT_TRUE(h.build());
    std::unique_ptr<QListWidget> list(new QListWidget);
    QListWidget* l = list.get();
    std::vector<ui::ListRow> rows;
    for (int i = 0; i < 3000; ++i)
        rows.push_back({(i % 10 == 3 ? "keep-" : "drop-") + std::to_string(i), ""});
    ui::fillList(l, rows);
    l->setUniformItemSizes(true);
    l->resize(240, 200);
    l->show();
    QScrollBar* bar = l->verticalScrollBar();
    // Several passes, because handling one event can post another, such as a delayed layout
    // followed by a scroll bar update.
    const auto settle = [] {
        for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
    };
    // Gives the rows found four pixels inside the top and bottom edges of the viewport. A point
    // with no row under it gives -1.
    const auto shownRows = [l] {
        QPoint top(4, 4), bottom(4, l->viewport()->height() - 4);
        return std::pair(l->indexAt(top).row(), l->indexAt(bottom).row());
    };
    const struct {
        const char* name;
        const char* before;                // applied and laid out first
        int scrolledTo;                    // then the view is scrolled to this row
        std::vector<const char*> needles;  // then these, with no event in between
    } cases[] = {
        {"narrowed at the top", "", 0, {"keep"}},
        {"narrowed, scrolled down", "", 1000, {"drop"}},
        {"erased, scrolled down", "keep", 100, {""}},
        {"two needles at the top", "", 0, {"keep", "keep-1"}},
        {"two needles, scrolled down", "", 900, {"drop", "dr"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ui::applyListFilter(l, c.before);
        settle();
        bar->setValue(c.scrolledTo);
        settle();
        // A scroll bar clamps its value to its range, so this catches a list too short for the
        // case. "keep" leaves 300 of the 3000 rows, enough for 100, and "drop" leaves 2700, enough
        // for 1000.
        ASSERT_EQ(bar->value(), c.scrolledTo);
        for (const char* n : c.needles) ui::applyListFilter(l, n);
        // Taken before any event is processed; this is what a user would see right after the
        // keystroke. The same rows must be there once the events have run.
        const auto now = shownRows();
        settle();
        EXPECT_EQ(shownRows(), now);
        // Two failed lookups would also compare equal as -1 and -1, so the rows must be real ones
        // and more than one must be visible.
        EXPECT_GE(now.first, 0);
        EXPECT_GT(now.second, now.first);
        EXPECT_EQ(bar->value(), c.scrolledTo);
        // Nothing is left to lay out: a whole layout changes nothing.
        const int max = bar->maximum();
        // Forces the view to lay out all items anew. A changed scroll range or changed rows would
        // mean that the filter had left part of the layout stale.
        l->doItemsLayout();
        EXPECT_EQ(bar->maximum(), max);
        EXPECT_EQ(shownRows(), now);
    }
}

TEST(ListHelpers, FillFilterAndMenu) {
    uitest::Harness h;
    ASSERT_TRUE(h.build());
    std::unique_ptr<QListWidget> list(new QListWidget);
    ui::fillList(list.get(), {{"web-1", "Running"}, {"db-1", "Pending"}, {"Web-2", ""}});
    ASSERT_EQ(list->count(), 3);
    EXPECT_EQ(list->item(0)->foreground().color(), QColor(34, 197, 94));
    // The needle is trimmed and its case ignored: "  WEB " finds both "web-1" and "Web-2" and
    // hides "db-1".
    ui::applyListFilter(list.get(), "  WEB ");
    EXPECT_FALSE(list->item(0)->isHidden());
    EXPECT_TRUE(list->item(1)->isHidden());
    EXPECT_FALSE(list->item(2)->isHidden());
    ui::applyListFilter(list.get(), "");
    EXPECT_FALSE(list->item(1)->isHidden());

    std::vector<std::string> ran;
    // The entries are built for the row under the pointer. They capture name by value because
    // their actions run after this function has returned, when the reference would no longer be
    // sure to hold.
    ui::installItemMenu(h.ui(), list.get(), [&](const std::string& name) {
        return std::vector<ui::MenuEntry>{
            {"Describe", [&ran, name] { ran.push_back(name); }},
            {"", nullptr},
            {"Delete", [&ran, name] { ran.push_back("del " + name); }}};
    });
    // Fixes the geometry: the row rectangles can be computed, and the point at height 190 used
    // below lies under the three rows.
    list->resize(200, 200);
    const QPoint onSecond = list->visualItemRect(list->item(1)).center();
    // One choice is queued and the first menu uses it up, so the second menu closes without one.
    h.menuChoices = {"Delete"};
    emit list->customContextMenuRequested(onSecond);
    EXPECT_EQ(ran, (std::vector<std::string>{"del db-1"}));
    ASSERT_EQ(h.menusShown.size(), 1u);
    // The entry with an empty label and no action is not among the texts offered for choice.
    EXPECT_EQ(h.menusShown[0], (std::vector<std::string>{"Describe", "Delete"}));
    // Closing without a choice does nothing; empty space opens no menu.
    emit list->customContextMenuRequested(onSecond);
    EXPECT_EQ(ran.size(), 1u);
    emit list->customContextMenuRequested(QPoint(100, 190));
    // Still two, from the two requests on the row; the one on empty space added none.
    EXPECT_EQ(h.menusShown.size(), 2u);
}

TEST(ListHelpers, RunBatchGoesOnAndAuditsEach) {
    uitest::Harness h;
    ASSERT_TRUE(h.build());
    h.setActiveCluster("c1");
    // The first function names the audit target of an item and the second does the work. The
    // failure of "b" is counted and "c" is still handled, which gives a total of 3 with 1 failed.
    auto out = ui::runBatch(
        h.ui(), {"a", "b", "c"}, "ui.workloads.delete",
        [](const std::string& n) { return "pods:default/" + n; },
        [](const std::string& n) {
            return n == "b" ? base::Status(base::Error("boom")) : base::ok();
        });
    EXPECT_EQ(out.total, 3);
    EXPECT_EQ(out.failed, 1);
    auto lines = h.auditLines();
    // One audit line per item, in the order of the names, so index 1 belongs to "b" and holds its
    // error text. The size is asserted first because the lines are then indexed.
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_NE(lines[1].find("pods:default/b"), std::string::npos);
    EXPECT_NE(lines[1].find("boom"), std::string::npos);
    EXPECT_NE(lines[0].find("c1"), std::string::npos);
}

}  // namespace

// Tests of the audit log store: reading rules, appends, limits, filters, clear and prune.
#include "core/audit_store.h"

#include <filesystem>
#include <optional>
#include <random>
#include <set>
#include <thread>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "base/fileutil.h"
#include "base/json.h"
#include "base/timeparse.h"
#include "core/audit_log_reader.h"
#include "fixtures/child_process.h"
#include "fixtures/tempdir.h"

namespace {

using core::AuditEntry;
using core::AuditFilter;

// The fixed timestamp and the non-empty outcome matter: Append fills these two fields only when
// they are empty, so an entry built here is stored unchanged and line(entry("a")) can be compared
// byte for byte with the file. Message stays empty.
AuditEntry entry(std::string action, std::string cluster = "c1", std::string target = "t",
                 std::string outcome = "ok") {
    AuditEntry e;
    e.Timestamp = "2024-05-01T13:04:05Z";
    e.Action = std::move(action);
    e.ClusterID = std::move(cluster);
    e.Target = std::move(target);
    e.Outcome = std::move(outcome);
    return e;
}

// The result ends with the newline, so a test that needs a cut or unterminated line has to take
// that last byte off itself.
std::string line(const AuditEntry& e) {
    return core::encodeAuditLine(e);
}

// The mask drops the file type bits, leaving values such as 0600. A failed stat is reported
// without stopping the test, and the zeroed struct then gives mode 0, which matches no expected
// value here.
mode_t fileMode(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 0777;
}

// A failed read gives a marker text instead of an error, so the caller's comparison fails and
// shows why. An empty string would look like an emptied log, which several tests expect.
std::string readAll(const std::string& path) {
    auto r = base::readFile(path);
    return r ? *r : std::string("<unreadable>");
}

std::vector<std::string> actions(const std::vector<AuditEntry>& entries) {
    std::vector<std::string> out;
    for (const auto& e : entries) out.push_back(e.Action);
    return out;
}

// Members are initialised in the order they are declared: path needs dir, and store needs path, so
// they must not be reordered. Googletest builds a new fixture for each test, so each one starts
// with its own directory and without a log.
class AuditStoreTest : public ::testing::Test {
  protected:
    fixtures::TempDir dir;
    std::string path = dir.file("audit.log");
    core::AuditStore store{path};
    base::Context ctx = base::Context::background();

    // A failed ASSERT returns from this helper only. The calling test goes on, with fewer entries
    // than it asked for.
    void appendAll(std::initializer_list<const char*> names) {
        for (const char* n : names) ASSERT_TRUE(store.Append(ctx, entry(n)).ok());
    }
};

TEST(AuditEncodeTest, LineHasAllSixKeysInOrderAndEscapes) {
    AuditEntry e{"2024-05-01T13:04:05Z", "ui.a<b>&", "", "x\ny", "ok", "line\u2028sep"};
    EXPECT_EQ(core::encodeAuditLine(e),
              "{\"timestamp\":\"2024-05-01T13:04:05Z\",\"action\":\"ui.a\\u003cb\\u003e\\u0026\","
              "\"clusterId\":\"\",\"target\":\"x\\ny\",\"outcome\":\"ok\",\"message\":"
              "\"line\\u2028sep\"}\n");
}

TEST_F(AuditStoreTest, ReadingRules) {
    const std::string a = line(entry("a"));
    const std::string b = line(entry("b"));
    // Takes a copy, so a and b keep their newline for the other cases. The argument must not be
    // empty, as pop_back on an empty string is undefined.
    auto stripNl = [](std::string s) {
        s.pop_back();
        return s;
    };
    // What a null line and an object without known keys decode to: an entry with all fields empty,
    // which is listed and not skipped.
    AuditEntry empty;
    const std::string longAction(core::kAuditMaxLine, 'x');

    // The length cases rest on the bytes around the action text: 11 for {"action":" and 2 for "}
    // and 1 for the newline, 14 in all. So kAuditMaxLine - 14 letters make a line of exactly the
    // maximum, and one letter more puts it over. Each bad line has a good neighbour, to show that
    // skipping it does not lose or damage the next one.
    const struct {
        const char* name;
        std::string content;
        std::vector<AuditEntry> want;
    } cases[] = {
        {"empty line skipped", a + "\n" + b, {entry("a"), entry("b")}},
        {"blank line skipped", a + "   \n" + b, {entry("a"), entry("b")}},
        {"broken json skipped", a + "{\"action\":\"x\"\n" + b, {entry("a"), entry("b")}},
        {"number where a string belongs",
         a + "{\"timestamp\":5,\"action\":\"x\"}\n" + b,
         {entry("a"), entry("b")}},
        {"nested object where a string belongs",
         a + "{\"action\":{\"x\":1}}\n" + b,
         {entry("a"), entry("b")}},
        {"null gives an empty entry", a + "null\n" + b, {entry("a"), empty, entry("b")}},
        {"object without known keys gives an empty entry",
         "{\"foo\":1,\"bar\":[1,{\"x\":null}]}\n",
         {empty}},
        {"array and string lines skipped", "[1]\n\"x\"\n" + a, {entry("a")}},
        {"crlf line ends", stripNl(a) + "\r\n" + stripNl(b) + "\r\n", {entry("a"), entry("b")}},
        {"last line without newline", a + stripNl(b), {entry("a"), entry("b")}},
        {"last line without newline, with carriage return",
         a + stripNl(b) + "\r",
         {entry("a"), entry("b")}},
        {"text after the object skipped", a + stripNl(b) + " x\n", {entry("a")}},
        {"two objects on one line skipped", stripNl(a) + stripNl(b) + "\n", {}},
        {"blanks around the object accepted", " \t" + stripNl(a) + " \t\n", {entry("a")}},
        {"keys matched ignoring case, unknown ignored",
         "{\"ACTION\":\"x\",\"ClusterID\":\"c\",\"other\":7}\n",
         {AuditEntry{"", "x", "c", "", "", ""}}},
        {"last duplicate key wins",
         "{\"action\":\"x\",\"Action\":\"y\"}\n",
         {AuditEntry{"", "y", "", "", "", ""}}},
        {"null values leave fields empty",
         "{\"action\":null,\"target\":\"t\"}\n",
         {AuditEntry{"", "", "", "t", "", ""}}},
        {"escapes decoded",
         "{\"action\":\"a\\u003cb\\n\\\"q\\\"\\/\",\"target\":\"\\ud83d\\ude00\\u00e9\"}\n",
         {AuditEntry{"", "a<b\n\"q\"/", "", "\xF0\x9F\x98\x80\xC3\xA9", "", ""}}},
        {"bad escape skipped", "{\"action\":\"\\x\"}\n" + a, {entry("a")}},
        {"raw control byte in a string skipped", "{\"action\":\"a\tb\"}\n" + a, {entry("a")}},
        {"invalid utf-8 kept as read",
         "{\"action\":\"a\xff\"}\n",
         {AuditEntry{"", "a\xff", "", "", "", ""}}},
        {"line of the maximum length, newline included, kept",
         "{\"action\":\"" + std::string(core::kAuditMaxLine - 14, 'x') + "\"}\n" + a,
         {AuditEntry{"", std::string(core::kAuditMaxLine - 14, 'x'), "", "", "", ""}, entry("a")}},
        {"line one byte over the maximum skipped",
         "{\"action\":\"" + std::string(core::kAuditMaxLine - 13, 'x') + "\"}\n" + a,
         {entry("a")}},
        {"over-long line skipped, neighbours kept",
         a + "{\"action\":\"" + longAction + "\"}\n" + b,
         {entry("a"), entry("b")}},
        {"over-long last line without newline skipped",
         a + "{\"action\":\"" + longAction + "\"}",
         {entry("a")}},
        {"over-long line of several megabytes skipped",
         a + std::string(5 * core::kAuditMaxLine, 'y') + "\n" + b,
         {entry("a"), entry("b")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        dir.write("audit.log", c.content);
        // A limit of 0 means no limit. The call with 100 below is above the entry count of every
        // case, so both calls must return the same list.
        auto got = store.List(ctx, 0);
        ASSERT_TRUE(got.ok()) << got.error().text();
        EXPECT_EQ(*got, c.want);
        // A limited list reads from the end: the same lines, by the same rules.
        got = store.List(ctx, 100);
        ASSERT_TRUE(got.ok()) << got.error().text();
        EXPECT_EQ(*got, c.want);
    }
}

// referenceDecode states the reading rules on the general JSON parser alone.
std::optional<AuditEntry> referenceDecode(std::string_view line) {
    auto v = base::parseJson(line);
    if (!v) return std::nullopt;
    // The literal null stands for an entry without values, while other values that are not
    // objects, such as [1] or "x", reject the line.
    if (v->is_null()) return AuditEntry{};
    if (!v->is_object()) return std::nullopt;
    AuditEntry e;
    // fields and keys run in parallel: the value found under keys[i] goes into fields[i]. A change
    // to the order or length of one needs the same change in the other and in the loop bound.
    std::string* fields[] = {&e.Timestamp, &e.Action,  &e.ClusterID,
                             &e.Target,    &e.Outcome, &e.Message};
    const char* keys[] = {"timestamp", "action", "clusterId", "target", "outcome", "message"};
    for (int i = 0; i < 6; ++i) {
        // One field of the wrong type rejects the whole line, not just that field. Key case,
        // repeated keys and null values are left to stringField, as this loop does nothing about
        // them.
        auto f = base::stringField(v->get_object(), keys[i]);
        if (!f) return std::nullopt;
        *fields[i] = *f;
    }
    return e;
}

TEST(AuditLineDecoderTest, AgreesWithTheGeneralParserOnMutatedLines) {
    // The fast decoder must accept exactly what the general parser accepts, with equal fields.
    const std::string seeds[] = {
        core::encodeAuditLine(AuditEntry{"2024-05-01T13:04:05Z", "ui.a<b>", "c\"1", "x\ny", "error",
                                         "pods \"p\" not found \xF0\x9F\x98\x80"}),
        "{\"ACTION\":\"\\ud83d\\ude00\",\"target\":null, \"x\":[1,{\"y\":\"z\"}]}",
        "{\"message\":\"\\t\\u00e9\\/\\\\\",\"Outcome\":\"ok\"}",
    };
    // Holds JSON punctuation, letters used in escapes, control bytes and bytes that are not valid
    // UTF-8 by themselves. It is a plain array without a closing zero, so sizeof gives exactly the
    // 17 usable entries.
    const char specials[] = {'"', '\\', '{',  '}',  ',',    ':',    ' ', 'n', 'u',
                             '0', 'd',  '\t', '\r', '\x80', '\xff', '[', 'e'};
    // The fixed seed, with plain remainders instead of a library distribution, gives the same
    // 12000 lines on each run (3 seeds times 4000 rounds), so a failure can be repeated.
    std::mt19937 rng(12345);
    // One decoder serves all lines, so anything a line leaves behind in it would show up as a
    // wrong result on a later one.
    core::AuditLineDecoder decoder;
    int accepted = 0;
    for (const auto& seedLine : seeds) {
        std::string seed = seedLine;
        // The decoder is given lines without their newline, and only the first seed, which comes
        // from the encoder, has one.
        if (!seed.empty() && seed.back() == '\n') seed.pop_back();
        for (int round = 0; round < 4000; ++round) {
            std::string s = seed;
            const int edits = 1 + static_cast<int>(rng() % 3);
            // The check for an empty string guards the remainder below, since rng() % 0 is
            // undefined.
            for (int k = 0; k < edits && !s.empty(); ++k) {
                const size_t pos = rng() % s.size();
                const char c = specials[rng() % sizeof specials];
                switch (rng() % 3) {
                    case 0:
                        s[pos] = c;
                        break;
                    case 1:
                        s.insert(s.begin() + static_cast<std::ptrdiff_t>(pos), c);
                        break;
                    default:
                        // erase stops at the end of the string: at the last byte, a count of 3
                        // removes just one.
                        s.erase(pos, 1 + rng() % 3);
                        break;
                }
            }
            core::AuditEntryView view;
            const bool ok = decoder.decode(s, view);
            const auto want = referenceDecode(s);
            // Both directions count: a line that only the fast decoder accepts is as much an error
            // as one that it alone refuses.
            ASSERT_EQ(ok, want.has_value()) << s;
            if (!ok) continue;
            ++accepted;
            const AuditEntry got{std::string(view.Timestamp), std::string(view.Action),
                                 std::string(view.ClusterID), std::string(view.Target),
                                 std::string(view.Outcome),   std::string(view.Message)};
            ASSERT_EQ(got, *want) << s;
        }
    }
    EXPECT_GT(accepted, 100);  // the mutations must also produce lines that decode
}

// A missing log counts as an empty one for List and Prune, and neither may create it: the last
// check would catch a Prune that writes an empty file.
TEST_F(AuditStoreTest, MissingFileReadsEmpty) {
    auto got = store.List(ctx, 0);
    ASSERT_TRUE(got.ok());
    EXPECT_TRUE(got->empty());
    auto pruned = store.Prune(ctx, 0);
    ASSERT_TRUE(pruned.ok());
    EXPECT_EQ(*pruned, 0);
    EXPECT_FALSE(base::fileExists(path));
}

TEST_F(AuditStoreTest, UnreadableLogFailsWithPrefixes) {
    std::filesystem::create_directory(path);  // refused when opened: not a regular file
    auto got = store.List(ctx, 0);
    ASSERT_FALSE(got.ok());
    EXPECT_EQ(got.error().text(), "open audit log: " + path + " is not a regular file");
    auto pruned = store.Prune(ctx, 0);
    ASSERT_FALSE(pruned.ok());
    EXPECT_EQ(pruned.error().text(), "open audit log: " + path + " is not a regular file");
    auto st = store.Append(ctx, entry("a"));
    ASSERT_FALSE(st.ok());
    // Only the start of the text is checked for Append, as rfind with position 0 can match nowhere
    // else. The rest of the message may differ from the one that List and Prune give.
    EXPECT_EQ(st.error().text().rfind("open audit log: ", 0), 0u) << st.error().text();
}

TEST_F(AuditStoreTest, AppendStampsTimeAndOutcomeOnlyWhenEmpty) {
    AuditEntry bare;
    bare.Action = "ui.x";
    // The stamp has whole seconds, so the lower bound must be cut to seconds too: an append at
    // 05.7 is stamped 05, which is earlier than an uncut bound of 05.7. The upper bound needs no
    // such step, because cutting only moves a stamp back.
    const auto before = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
    ASSERT_TRUE(store.Append(ctx, bare).ok());
    AuditEntry full = entry("ui.y", "c", "t", "error");
    full.Message = "boom";
    ASSERT_TRUE(store.Append(ctx, full).ok());
    const auto after = std::chrono::system_clock::now();

    auto got = store.List(ctx, 0);
    ASSERT_TRUE(got.ok());
    ASSERT_EQ(got->size(), 2u);
    const AuditEntry& stamped = (*got)[0];
    EXPECT_EQ(stamped.Outcome, "ok");
    // The form 2024-05-01T13:04:05Z has 20 characters, so a fraction of a second or a numeric
    // offset would fail here.
    EXPECT_EQ(stamped.Timestamp.size(), 20u);
    EXPECT_EQ(stamped.Timestamp.back(), 'Z');
    auto t = base::parseRFC3339(stamped.Timestamp);
    ASSERT_TRUE(t.has_value()) << stamped.Timestamp;
    EXPECT_GE(*t, before);
    EXPECT_LE(*t, after);
    EXPECT_EQ((*got)[1], full);
    EXPECT_EQ(fileMode(path), 0600u);
}

TEST_F(AuditStoreTest, AppendKeepsModeOfExistingFile) {
    // The file must exist before the append, with a mode other than the 0600 given to new logs;
    // otherwise a changed mode could not be told from a kept one.
    dir.write("audit.log", "");
    ::chmod(path.c_str(), 0640);
    ASSERT_TRUE(store.Append(ctx, entry("a")).ok());
    EXPECT_EQ(fileMode(path), 0640u);
    EXPECT_EQ(readAll(path), line(entry("a")));
}

// A line cut by a crash must not swallow the entry appended after it.
TEST_F(AuditStoreTest, AppendAfterACutLineKeepsTheNewEntry) {
    const std::string whole = line(entry("before"));
    // Append adds a newline only if the file is not empty and its last byte is not one already.
    // The first 20 bytes of a line are {"timestamp":"2024-0, which stay behind as an undecodable
    // line of their own. In the second case the old line lacks nothing but its newline, so the
    // added one makes it whole again.
    const struct {
        const char* name;
        std::string old;
        std::string want;
    } cases[] = {
        {"cut inside a line", whole + whole.substr(0, 20),
         whole + whole.substr(0, 20) + "\n" + line(entry("after"))},
        {"cut right before the newline", whole + whole.substr(0, whole.size() - 1),
         whole + whole.substr(0, whole.size() - 1) + "\n" + line(entry("after"))},
        {"whole lines", whole, whole + line(entry("after"))},
        {"empty file", "", line(entry("after"))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        dir.write("audit.log", c.old);
        ASSERT_TRUE(store.Append(ctx, entry("after")).ok());
        EXPECT_EQ(readAll(path), c.want);
        auto got = store.List(ctx, 1);
        ASSERT_TRUE(got.ok());
        EXPECT_EQ(actions(*got), std::vector<std::string>{"after"});
    }
}

TEST_F(AuditStoreTest, LimitKeepsNewestOldestFirst) {
    appendAll({"e1", "e2", "e3", "e4", "e5"});
    // A positive limit picks the newest entries but returns them in file order: 3 of 5 gives e3,
    // e4, e5. Zero and negative values mean no limit, and a limit above the count returns all
    // entries.
    const struct {
        int limit;
        std::vector<std::string> want;
    } cases[] = {
        {3, {"e3", "e4", "e5"}},
        {1, {"e5"}},
        {5, {"e1", "e2", "e3", "e4", "e5"}},
        {10, {"e1", "e2", "e3", "e4", "e5"}},
        {0, {"e1", "e2", "e3", "e4", "e5"}},
        {-1, {"e1", "e2", "e3", "e4", "e5"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.limit);
        auto got = store.List(ctx, c.limit);
        ASSERT_TRUE(got.ok());
        EXPECT_EQ(actions(*got), c.want);
    }
}

TEST_F(AuditStoreTest, NewestEntriesOfALogLongerThanOneReadComeInFileOrder) {
    // Lines of varied length, so the reads from the end cut lines at every kind of place.
    std::string content;
    std::vector<std::string> all;
    for (int i = 0; all.size() < 90000; ++i) {
        // The number makes each action unique, so a lost, doubled or misplaced entry shows in the
        // comparison. The padding runs from 0 to 96 bytes.
        all.push_back("e" + std::to_string(i) + std::string(static_cast<size_t>(i % 97), 'p'));
        content += line(entry(all.back(), i % 3 == 0 ? "match" : "other"));
    }
    // Guards the point of the test: if kAuditMaxLine grew, the log might fit into fewer reads and
    // the cases would pass without testing the joins.
    ASSERT_GT(content.size(), 3 * 4 * core::kAuditMaxLine);
    dir.write("audit.log", content);
    // The value of every must agree with the filter, as it builds the expected list. Indexes
    // divisible by 3 have the cluster "match", which makes 30000 of the 90000 entries; the limit
    // of 20000 keeps those from index 30000 to 89997.
    const struct {
        const char* name;
        AuditFilter filter;
        int limit, every;
    } cases[] = {
        {"no filter, more than one read", {}, 30000, 1},
        {"every third, the oldest among them", {"", "match", "", ""}, 20000, 3},
        {"no filter, a few", {}, 7, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> want;
        for (size_t i = 0; i < all.size(); ++i)
            if (i % static_cast<size_t>(c.every) == 0) want.push_back(all[i]);
        // Drops all but the last c.limit names: with a limit of 7 the first 89993 go. The min
        // keeps the end of the erased range from falling before begin() when there are fewer names
        // than the limit.
        want.erase(want.begin(),
                   want.end() -
                       std::min<std::ptrdiff_t>(c.limit, static_cast<std::ptrdiff_t>(want.size())));
        auto got = store.ListFiltered(ctx, c.limit, c.filter);
        ASSERT_TRUE(got.ok()) << got.error().text();
        EXPECT_EQ(actions(*got), want);
    }
}

TEST_F(AuditStoreTest, FilteredLimitAppliesToMatchingEntries) {
    for (auto [a, o] : std::vector<std::pair<const char*, const char*>>{
             {"m1", "error"}, {"x1", "ok"}, {"m2", "Error"}, {"m3", "error"}, {"x2", "ok"}})
        ASSERT_TRUE(store.Append(ctx, entry(a, "c", "t", o)).ok());
    AuditFilter f;
    f.Outcome = "ERROR";
    // The last two entries in the file are m3 and x2. If the limit were applied before the filter,
    // only m3 would come back instead of m2 and m3.
    auto got = store.ListFiltered(ctx, 2, f);
    ASSERT_TRUE(got.ok());
    EXPECT_EQ(actions(*got), (std::vector<std::string>{"m2", "m3"}));
    got = store.ListFiltered(ctx, 0, f);
    ASSERT_TRUE(got.ok());
    EXPECT_EQ(actions(*got), (std::vector<std::string>{"m1", "m2", "m3"}));
}

TEST(AuditMatchFilterTest, Cases) {
    // The literals are split after the \x escapes because b and e are hex digits too: written in
    // one piece, \x9Cbe would be read as a single escape that is too large for a char.
    const AuditEntry e{"2024-05-01T13:04:05Z",
                       "ui.workloads.delete",
                       "Prod-\xC3\x9C"
                       "ber",
                       "pods:default/nginx",
                       "error",
                       "boom"};
    // The filter's fields come in the order action, cluster, outcome, target, unlike those of
    // AuditEntry, where the target precedes the outcome. An empty field tests nothing, the outcome
    // must be equal as a whole, the other three need only be contained, and all given tests must
    // pass.
    const struct {
        const char* name;
        AuditFilter filter;
        bool want;
    } cases[] = {
        {"empty filter matches", {}, true},
        {"outcome ignoring case", {"", "", "ERROR", ""}, true},
        {"outcome is no substring", {"", "", "err", ""}, false},
        {"action substring in capitals", {"DELETE", "", "", ""}, true},
        {"action not contained", {"apply", "", "", ""}, false},
        {"filter text is not trimmed", {" delete", "", "", ""}, false},
        {"cluster substring", {"", "prod", "", ""}, true},
        {"cluster non-ascii lower-cased",
         {"",
          "\xC3\xBC"
          "ber",
          "", ""},
         true},
        {"target substring", {"", "", "", "NGINX"}, true},
        {"target mismatch", {"", "", "", "redis"}, false},
        {"all tests together", {"workloads", "prod", "error", "default/"}, true},
        {"one failing test decides", {"workloads", "prod", "ok", "default/"}, false},
        {"message is never tested", {"boom", "", "", ""}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(core::matchFilter(c.filter, e), c.want);
    }

    // Lower-casing the Kelvin sign gives an ASCII "k".
    AuditEntry kelvin = e;
    // The Kelvin sign takes three bytes in UTF-8 and its lower-case form one, so lower-casing may
    // change the length of the text. Code that folds byte by byte or in place would miss this
    // match.
    kelvin.Target =
        "\xE2\x84\xAA"
        "ube";
    EXPECT_TRUE(core::matchFilter({"", "", "", "kube"}, kelvin));
    AuditEntry upperOutcome = e;
    upperOutcome.Outcome =
        "\xC3\x9C"
        "BER";
    EXPECT_TRUE(core::matchFilter({"", "",
                                   "\xC3\xBC"
                                   "ber",
                                   ""},
                                  upperOutcome));
}

TEST_F(AuditStoreTest, ClearCreatesOrEmptiesTheFile) {
    // The first call finds no log and must create an empty one with mode 0600, unlike Prune, which
    // leaves a missing log missing.
    ASSERT_TRUE(store.Clear(ctx).ok());
    EXPECT_TRUE(base::fileExists(path));
    EXPECT_EQ(readAll(path), "");
    EXPECT_EQ(fileMode(path), 0600u);
    appendAll({"a", "b"});
    ASSERT_TRUE(store.Clear(ctx).ok());
    EXPECT_EQ(readAll(path), "");
}

TEST_F(AuditStoreTest, PruneCountsAndRewrites) {
    // Six lines but only five entries. The keep value is measured against the entries, the removed
    // count against the lines.
    const std::string five = line(entry("e1")) + line(entry("e2")) + "not json\n" +
                             line(entry("e3")) + line(entry("e4")) + line(entry("e5"));
    // With keep 2, the entries e1 to e3 and the broken line go, which makes 4. With keep 5 no
    // entry has to go, so nothing is rewritten and even the broken line stays.
    const struct {
        const char* name;
        int keep;
        int removed;
        std::string after;
    } cases[] = {
        {"keep 0 empties the log", 0, 6, ""},
        {"negative keep counts as 0", -3, 6, ""},
        {"keep 2: the undecodable line is dropped and counted", 2, 4,
         line(entry("e4")) + line(entry("e5"))},
        {"keep equal to the count leaves the file as it was", 5, 0, five},
        {"keep above the count leaves the file as it was", 9, 0, five},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Contents and mode are set anew for each case, since a rewrite in the case before leaves
        // the file changed and with mode 0600.
        dir.write("audit.log", five);
        ::chmod(path.c_str(), 0644);
        auto removed = store.Prune(ctx, c.keep);
        ASSERT_TRUE(removed.ok()) << removed.error().text();
        EXPECT_EQ(*removed, c.removed);
        EXPECT_EQ(readAll(path), c.after);
        // Only an actual rewrite replaces the file (with mode 0600).
        EXPECT_EQ(fileMode(path), c.removed > 0 ? 0600u : 0644u);
    }
    // An over-long line vanished without being counted ("removed 2" for three lines gone).
    dir.write("audit.log", line(entry("e1")) + std::string(3u << 20, 'x') + "\n" +
                               line(entry("e2")) + line(entry("e3")));
    auto removed = store.Prune(ctx, 1);
    ASSERT_TRUE(removed.ok()) << removed.error().text();
    // The three are e1, the over-long line and e2.
    EXPECT_EQ(*removed, 3);
    EXPECT_EQ(readAll(path), line(entry("e3")));

    // The rewrite goes through a temporary file that does not stay behind.
    size_t files = 0;
    // The one file expected is the log itself, so a lock file left in the directory would fail the
    // check as well.
    for ([[maybe_unused]] const auto& d : std::filesystem::directory_iterator(dir.path())) ++files;
    EXPECT_EQ(files, 1u);
}

// A prune in one process while another appended lost hundreds of acknowledged entries: the
// prune read the log and renamed its copy over appends it had not seen.
TEST_F(AuditStoreTest, PruneInOneProcessLosesNoAppendOfAnother) {
    constexpr int kAppends = 300;
    std::string seeds;
    for (int i = 0; i < kAppends; ++i) seeds += line(entry("seed"));
    dir.write("audit.log", seeds);
    // The child opens a store of its own, so no mutex is shared with the parent. It reports a
    // failed append through its return value, as a test failure recorded in the child process
    // would not reach the parent.
    fixtures::Child appender([this] {
        core::AuditStore own(path);
        for (int i = 0; i < kAppends; ++i)
            if (!own.Append(ctx, entry("child-" + std::to_string(i))).ok()) return 1;
        return 0;
    });
    ASSERT_TRUE(appender.started());
    // Keeping kAppends entries drops only seeds: every append must stay.
    for (int i = 0; i < 200; ++i) ASSERT_TRUE(store.Prune(ctx, kAppends).ok());
    ASSERT_EQ(appender.wait(), 0);
    // The log now ends with the 300 child entries, so this last prune, run with no appender beside
    // it, must keep exactly those.
    ASSERT_TRUE(store.Prune(ctx, kAppends).ok());
    auto got = store.List(ctx, 0);
    ASSERT_TRUE(got.ok()) << got.error().text();
    std::set<std::string> seen;
    for (const auto& e : *got)
        if (e.Action.starts_with("child-")) seen.insert(e.Action);
    // Distinct names are counted, so an entry written twice cannot hide a lost one.
    EXPECT_EQ(seen.size(), size_t{kAppends});
}

// The kept lines are copied as written, so a prune never changes what a list shows: written
// by another program (keys in other case and order, unknown keys, a carriage return, no final
// newline) they stay as they were, and undecodable lines among them still go.
TEST_F(AuditStoreTest, PruneKeepsLinesAsWritten) {
    const std::string odd1 = R"({"ACTION":"x.one","target":"t1","extra":"z","outcome":"ok"})";
    const std::string odd2 = R"({"message":"m \u00e9","action":"x.two","timestamp":null})";
    const std::string odd3 = R"({"action":"x.three"})";
    // Each odd line tests a different end: odd1 has a carriage return, odd2 a plain newline, odd3
    // nothing. The two undecodable lines stand before and between kept ones, so the kept part is
    // not one unbroken stretch of the file.
    dir.write("audit.log", line(entry("e1")) + "garbage\n" + odd1 + "\r\n" + "{\"action\":7}\n" +
                               odd2 + "\n" + odd3);
    auto before = store.List(ctx, 3);
    ASSERT_TRUE(before.ok());
    auto removed = store.Prune(ctx, 3);
    ASSERT_TRUE(removed.ok()) << removed.error().text();
    EXPECT_EQ(*removed, 3) << "e1 and the two undecodable lines";
    EXPECT_EQ(readAll(path), odd1 + "\n" + odd2 + "\n" + odd3 + "\n");
    auto after = store.List(ctx, 0);
    ASSERT_TRUE(after.ok());
    ASSERT_EQ(after->size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ((*after)[i].Action, (*before)[i].Action);
        EXPECT_EQ((*after)[i].Message, (*before)[i].Message);
    }
}

// A kept log of several MiB is copied in pieces: no line may be lost, doubled or cut where one
// piece ends, also around a dropped line, a carriage return and a last line without newline.
TEST_F(AuditStoreTest, PruneCopiesALargeKeptLogWhole) {
    constexpr int kLines = 4000, kKeep = 3900;
    std::string log, want;
    for (int i = 0; i < kLines; ++i) {
        AuditEntry e = entry("ui.big." + std::to_string(i));
        // Message lengths from 900 to 906 keep the lines from falling at regular offsets, so the
        // ends of the copied pieces meet them at varying places.
        e.Message = std::string(900 + i % 7, 'm');
        std::string l = line(e);
        // The expected text takes the line before the changes below, because the prune is to drop
        // the carriage return and add the final newline. Entries from index 100 on are kept.
        if (i >= kLines - kKeep) want += l;
        if (i == 2000) l.insert(l.size() - 1, "\r");
        if (i == kLines - 1) l.pop_back();
        log += l;
        // Both junk lines lie within the kept range, so the copy has to leave out lines in its
        // middle, not only at the start.
        if (i == 1500 || i == 3000) log += "not an entry\n";
    }
    ASSERT_GT(want.size(), size_t{3} << 20);
    dir.write("audit.log", log);
    auto removed = store.Prune(ctx, kKeep);
    ASSERT_TRUE(removed.ok()) << removed.error().text();
    EXPECT_EQ(*removed, kLines - kKeep + 2) << "the two lines that are no entries count too";
    const std::string after = readAll(path);
    EXPECT_EQ(after.size(), want.size());
    // Compared with EXPECT_TRUE because EXPECT_EQ would print both texts, several megabytes, on a
    // mismatch.
    EXPECT_TRUE(after == want);
}

TEST_F(AuditStoreTest, ConcurrentAppendsWriteWholeLines) {
    // Two stores on one file have separate mutexes, so only O_APPEND keeps the lines whole.
    core::AuditStore other(path);
    constexpr int kThreads = 8, kPerThread = 200;
    const std::string filler(3000, 'm');
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            // Even threads share one store and odd ones the other, so appends meet both under one
            // mutex and across two.
            core::AuditStore& s = (t % 2 == 0) ? store : other;
            for (int i = 0; i < kPerThread; ++i) {
                AuditEntry e = entry("ui.t" + std::to_string(t) + "." + std::to_string(i));
                e.Message = filler;
                EXPECT_TRUE(s.Append(ctx, e).ok());
            }
        });
    }
    // All writers must be done before the file is read, or the counts below would depend on
    // timing.
    for (auto& th : threads) th.join();

    const std::string content = readAll(path);
    size_t lines = 0;
    // Newlines are counted in the raw bytes first: 8 times 200 makes 1600. This is independent of
    // the decoder, which would silently skip a damaged line.
    for (char c : content) lines += (c == '\n');
    EXPECT_EQ(lines, size_t{kThreads * kPerThread});
    auto got = store.List(ctx, 0);
    ASSERT_TRUE(got.ok());
    ASSERT_EQ(got->size(), size_t{kThreads * kPerThread});  // every line decodes
    // With the count already right, the set shows that no action stands there twice in place of
    // another, and the filler check that no message was mixed with a second one.
    std::set<std::string> seen;
    for (const auto& e : *got) {
        EXPECT_EQ(e.Message, filler);
        seen.insert(e.Action);
    }
    EXPECT_EQ(seen.size(), size_t{kThreads * kPerThread});
}

}  // namespace

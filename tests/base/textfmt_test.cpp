// Tests of quoting (%q), padding by code points (%-30s) and the trimming and case helpers.
#include "base/textfmt.h"

#include <gtest/gtest.h>

namespace {

TEST(Quote, EscapesLikePercentQ) {
    const struct {
        const char* name;
        std::string in, want;
    } cases[] = {
        {"plain", "abc", R"("abc")"},
        {"empty", "", R"("")"},
        {"quote and backslash", "a\"b\\c", R"("a\"b\\c")"},
        {"short escapes", "\a\b\f\n\r\t\v", R"("\a\b\f\n\r\t\v")"},
        {"nul and other controls", std::string("\x00\x1b", 2), R"("\x00\x1b")"},
        {"delete", "\x7f", R"("\x7f")"},
        {"printable unicode kept", "gr\xC3\xBC\xC3\x9F \xF0\x9F\x9A\x80",
         "\"gr\xC3\xBC\xC3\x9F \xF0\x9F\x9A\x80\""},
        {"invalid byte", "a\xFFz", R"("a\xffz")"},
        {"overlong encoding", "\xC0\xAF", R"("\xc0\xaf")"},
        {"truncated sequence", "\xE2\x82", R"("\xe2\x82")"},
        {"no-break space",
         "a\xC2\xA0"
         "b",
         R"("a\u00a0b")"},
        {"C1 control", "\xC2\x85", R"("\u0085")"},
        {"line separator", "\xE2\x80\xA8", R"("\u2028")"},
        {"byte order mark", "\xEF\xBB\xBF", R"("\ufeff")"},
        {"zero width space", "\xE2\x80\x8B", R"("\u200b")"},
        {"private use", "\xEE\x80\x80", R"("\ue000")"},
        {"noncharacter beyond the BMP", "\xF4\x8F\xBF\xBF", R"("\U0010ffff")"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(base::quote(c.in), c.want);
    }
}

// The width is a minimum and text is not cut to fit it. Three two-byte characters at width 5 get
// two spaces, although their six bytes already exceed the width. A byte that belongs to no valid
// character counts as one, so the two bytes of a cut sequence at width 3 get one space.
TEST(PadRight, CountsCodePointsNotBytes) {
    const struct {
        const char* name;
        std::string in;
        size_t width;
        std::string want;
    } cases[] = {
        {"ascii padded", "abc", 6, "abc   "},
        {"exact width", "abcdef", 6, "abcdef"},
        {"longer text written whole", "abcdefgh", 6, "abcdefgh"},
        {"zero width", "ab", 0, "ab"},
        {"empty padded", "", 3, "   "},
        {"two-byte runes", "\xC3\xA4\xC3\xB6\xC3\xBC", 5, "\xC3\xA4\xC3\xB6\xC3\xBC  "},
        {"four-byte rune", "\xF0\x9F\x9A\x80", 3, "\xF0\x9F\x9A\x80  "},
        {"invalid byte counts as one", "\xFF", 3, "\xFF  "},
        {"each byte of a cut sequence counts", "\xE2\x82", 3, "\xE2\x82 "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(base::padRight(c.in, c.width), c.want);
    }
    // One, two and four bytes: seven bytes in all, but three code points.
    EXPECT_EQ(base::codePoints("a\xC3\xA4\xF0\x9F\x9A\x80"), 3u);
}

// Trimming at the end has to recognise whole characters, not bytes. E3 80 80 is one ideographic
// space and goes as a unit, while the lone bytes 80 80 form no character and stay.
TEST(TrimSpace, AsciiAndUnicodeWhiteSpace) {
    const struct {
        const char* name;
        std::string in, want;
    } cases[] = {
        {"nothing to trim", "a b", "a b"},
        {"ascii both sides", " \t\r\n\v\fa b \n", "a b"},
        {"only blanks", " \t ", ""},
        {"empty", "", ""},
        {"no-break spaces", "\xC2\xA0x\xC2\xA0", "x"},
        {"ideographic space at the end", "x\xE3\x80\x80", "x"},
        {"en quad at the start", "\xE2\x80\x80x", "x"},
        {"inner unicode space kept",
         "a\xC2\xA0"
         "b",
         "a\xC2\xA0"
         "b"},
        {"non-space rune at the end kept", "x\xC3\xA4", "x\xC3\xA4"},
        {"invalid byte is not space", " \xFF ", "\xFF"},
        {"lone continuation bytes kept", "\x80\x80", "\x80\x80"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(base::trimSpace(c.in), c.want);
    }
}

// Text with n newlines gives n + 1 pieces, so empty text gives one empty piece and "a\n" gives "a"
// and an empty one.
TEST(SplitLines, KeepsEmptyLinesAndTheLastPiece) {
    const struct {
        const char* name;
        std::string text;
        std::vector<std::string_view> want;
    } cases[] = {
        {"empty", "", {""}},
        {"one line", "a", {"a"}},
        {"final newline", "a\n", {"a", ""}},
        {"empty line inside", "a\n\nb", {"a", "", "b"}},
        {"carriage return stays", "a\r\nb", {"a\r", "b"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(base::splitLines(c.text), c.want);
    }
}

TEST(CaseHelpers, AsciiFolding) {
    EXPECT_EQ(base::toLower("ABC-xyz_09"), "abc-xyz_09");
    // The two bytes of the accented letter pass through unchanged: toUpper maps ASCII letters and
    // leaves this one alone.
    EXPECT_EQ(base::toUpper("critical-\xC3\xA9_09"), "CRITICAL-\xC3\xA9_09");
    EXPECT_TRUE(base::equalFold("KubeConfig", "kubeconfig"));
    // A matching prefix is not enough; the longer text must make the comparison fail.
    EXPECT_FALSE(base::equalFold("kubeconfig", "kubeconfig2"));
    EXPECT_FALSE(base::equalFold("a", "b"));
    EXPECT_TRUE(base::containsFold("Delete Pod", "POD"));
    // An empty search text counts as contained.
    EXPECT_TRUE(base::containsFold("anything", ""));
    EXPECT_FALSE(base::containsFold("pod", "pods"));
}

// Elements are joined by one space with no quoting, so the text cannot be turned back into the
// list. A list holding one empty string prints like an empty list, and an empty element in the
// middle shows up as two spaces.
TEST(FormatList, WritesPercentV) {
    const struct {
        const char* name;
        std::vector<std::string> in;
        std::string want;
    } cases[] = {
        {"empty list", {}, "[]"},
        {"only the core API group", {""}, "[]"},
        {"two words", {"get", "list"}, "[get list]"},
        {"empty element between", {"apps", "", "batch"}, "[apps  batch]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(base::formatList(c.in), c.want);
    }
}

}  // namespace

TEST(TextFmtTest, FormatsCountsAsAPlainMap) {
    EXPECT_EQ(base::formatCounts({}), "map[]");
    // Keys come out sorted, not in the order given here, and the empty key comes first with
    // nothing before its colon.
    EXPECT_EQ(base::formatCounts({{"ok", 15}, {"error", 2}, {"", 1}}), "map[:1 error:2 ok:15]");
}

namespace {

// Folding can change the length of the text: the Kelvin sign takes three bytes and folds to the
// single byte "k". Offsets into folded text therefore do not fit the original. An invalid byte is
// copied and folding goes on after it, as the "B" behind \xff shows.
TEST(FoldCase, EveryScriptAndInvalidBytes) {
    const struct {
        const char* name;
        std::string in, want;
    } cases[] = {
        {"ascii", "AbC-1", "abc-1"},
        {"latin", "\xC3\x84RGER", "\xC3\xA4rger"},
        {"greek", "\xCE\xA9mega", "\xCF\x89mega"},
        {"armenian", "\xD4\xB1", "\xD5\xA1"},
        {"deseret (four bytes)", "\xF0\x90\x90\x80", "\xF0\x90\x90\xA8"},
        {"kelvin sign", "\xE2\x84\xAA", "k"},
        {"invalid byte kept",
         "a\xff"
         "B",
         "a\xff"
         "b"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(base::foldCase(c.in), c.want);
    }
    // U+0531 and U+0561 are the two cases of one Armenian letter; the next check uses U+0562, a
    // different letter, which must not match.
    EXPECT_TRUE(base::equalFold("\xD4\xB1X", "\xD5\xA1x"));
    EXPECT_FALSE(base::equalFold("\xD4\xB1", "\xD5\xA2"));
    EXPECT_TRUE(base::equalFold("Name", "nAME"));
    EXPECT_FALSE(base::equalFold("name", "names"));
    EXPECT_TRUE(base::containsFold("x-\xCE\xA9MEGA-y", "\xCF\x89mega"));
}

// A failed program's 4.8 MB of output went whole into the status bar.
TEST(LastLines, KeepsTheClosingWordsWithinBounds) {
    // White space is trimmed first, then the line and length bounds apply, and an ellipsis in
    // front marks a cut without counting towards the length. The length is in bytes: three
    // two-byte letters with a bound of 3 would be cut inside the second letter, so the cut moves
    // on and leaves one. For this big text, the 12 bytes of "\nError: boom" leave room for 288 of
    // the x characters.
    const std::string big = std::string(5000000, 'x') + "\nError: boom\n";
    const struct {
        const char* name;
        std::string text;
        size_t lines, chars;
        std::string want;
    } cases[] = {
        {"short text unchanged, trimmed", "  Error: no\n", 3, 300, "Error: no"},
        {"last lines of many", "a\nb\nc\nd\ne\n", 3, 300, "\u2026c\nd\ne"},
        {"exactly the bound", "a\nb\nc", 3, 300, "a\nb\nc"},
        {"a long last line cut to its end", "head\n" + std::string(10, 'y') + "END", 3, 5,
         "\u2026yyEND"},
        {"not inside a character", "\u00e9\u00e9\u00e9", 1, 3, "\u2026\u00e9"},
        {"megabytes", big, 3, 300,
         "\u2026" + std::string(300 - std::string("\nError: boom").size(), 'x') + "\nError: boom"},
        {"empty", " \n ", 3, 300, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(base::lastLines(c.text, c.lines, c.chars), c.want);
    }
}

}  // namespace

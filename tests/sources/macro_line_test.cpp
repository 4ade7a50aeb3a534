// The operations on single macro lines: splitting into words, finding macros
// by name or number, variable references, the argument rules of the reserved
// commands and the rewriting of macro names into numbers.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "sources/macro_table.h"
#include "tests/support/label_name.h"

namespace panelcast {
namespace {

// Tokenizes the line and keeps only the first n words the tokenizer reports, so leftover or
// comment slots past n never reach the comparison.
std::vector<std::string> Words(std::string_view line) {
    MacroWords words;
    const int n = TokenizeMacroLine(line, words);
    return std::vector<std::string>(words.begin(), words.begin() + n);
}

// One tokenizer case; label names the generated test through LabelName and is printed on failure.
struct TokenizeCase {
    const char* label;
    std::string line;
    std::vector<std::string> words;
};

// GoogleTest calls PrintTo for a failing parameter, so a case prints as its label rather than as
// the raw bytes of the struct.
void PrintTo(const TokenizeCase& c, std::ostream* out) { *out << c.label; }

class TokenizeTest : public ::testing::TestWithParam<TokenizeCase> {};

TEST_P(TokenizeTest, SplitsLine) {
    const auto& c = GetParam();
    EXPECT_EQ(Words(c.line), c.words) << c.label;
}

// 126 blanks put "ab" at positions 126 and 127 and its following blank at 128, where blanks no
// longer end a word, so "ab cd" stays one open word and drops out. With 125 blanks, "a" is ended
// by the blank at 126 and kept, while "bc" starting at 127 runs past 128 and drops out.
const std::string k126Blanks(126, ' ');

INSTANTIATE_TEST_SUITE_P(
    Cases, TokenizeTest,
    ::testing::Values(TokenizeCase{"blanks and tabs", "  m\tON  OFF\r\n", {"m", "ON", "OFF"}},
                      TokenizeCase{"empty line", "", {}}, TokenizeCase{"whitespace only", " \t\v\f\r\n", {}},
                      TokenizeCase{"comment line", "// m ON", {}}, TokenizeCase{"digit ends word 0", "m5", {"m", "5"}},
                      TokenizeCase{"digit ends command", "xm1 ON", {"xm", "1", "ON"}},
                      TokenizeCase{"leading digit gives empty word 0", "12 ON", {"", "12", "ON"}},
                      TokenizeCase{"digits later are plain", "abc x1y2", {"abc", "x1y2"}},
                      TokenizeCase{"quote continues the word", "t abc\"x y\"z w", {"t", "abc\"x y\"", "z", "w"}},
                      TokenizeCase{"slash inside quotes", "t \"a 1/2\" x", {"t", "\"a 1/2\"", "x"}},
                      TokenizeCase{"escaped quote", "t \"a\\\"b\" c", {"t", "\"a\\\"b\"", "c"}},
                      TokenizeCase{"open quote at the end counts", "t \"abc", {"t", "\"abc"}},
                      TokenizeCase{"digit in quoted word 0", "a\"1\"", {"a\"", "1\""}},
                      TokenizeCase{"number cut off by slash", "#define A 1// c", {"#define", "A"}},
                      TokenizeCase{"comment after blank", "#define A 1 // c", {"#define", "A", "1"}},
                      TokenizeCase{"asterisk slash", "m ON */x", {"m", "ON"}},
                      TokenizeCase{"asterisk slash cuts word", "m ON*/x", {"m"}},
                      TokenizeCase{"asterisk alone", "m a*b", {"m", "a*b"}},
                      TokenizeCase{"NUL ends the line", std::string("m a\0b c", 7), {"m", "a"}},
                      // From position 128 on, words no longer end at whitespace: a word
                      // still open at the end of the line is not counted.
                      TokenizeCase{"word across position 128", k126Blanks + "ab cd", {}},
                      TokenizeCase{"word ends before 128", std::string(125, ' ') + "a bc", {"a"}}),
    testing::LabelName<TokenizeCase>);

TEST(Tokenize, StopsAfter55Words) {
    // A closing quote ends its word at any position, so 60 quoted words fit.
    std::string line;
    for (int i = 0; i < 60; ++i) line += std::string("\"") + static_cast<char>('a' + i % 26) + "\"";
    MacroWords words;
    ASSERT_EQ(TokenizeMacroLine(line, words), kMaxMacroWords);
    // Words 55 to 59 are dropped; word 54 is the last kept, and for i = 54, 54 % 26 = 2 gives the
    // letter c.
    EXPECT_EQ(words[54], "\"c\"");
    // Slot 55 exists beyond the cap and stays empty.
    EXPECT_EQ(words[55], "");
}

TEST(Tokenize, CapsWordAt199Characters) {
    MacroWords words;
    // The quote never closes, so all 401 characters form one word, which still counts at the end
    // of the line and is cut to kMaxMacroWordLength.
    ASSERT_EQ(TokenizeMacroLine("\"" + std::string(400, 'x'), words), 1);
    EXPECT_EQ(words[0].size(), kMaxMacroWordLength);
}

TEST(Tokenize, EmptiesSlotsOfEarlierLine) {
    MacroWords words;
    TokenizeMacroLine("a b c d e", words);
    // "//" cuts OFF off, so only two words remain; slots 2 to 4, still holding c, d and e from the
    // first line, must come back empty along with every later slot.
    ASSERT_EQ(TokenizeMacroLine("m ON OFF//x", words), 2);
    for (int k = 2; k < kMacroWordSlots; ++k) EXPECT_EQ(words[k], "") << k;
}

TEST(ReservedWord, ExactCaseSensitiveMatch) {
    // ReservedWordIndex gives the 1-based position in the reserved list and 0 for anything else:
    // the match is case-sensitive ("M", "*ponmac") and accepts no trailing blank ("xm ") and no
    // longer word ("mm").
    const std::vector<std::pair<std::string, int>> cases = {{"*PONMAC", 1}, {"*DEMOMAC", 2}, {"xm", 3}, {"xmq", 4},
                                                            {"xa", 5},      {"xaq", 6},      {"m", 7},  {"M", 0},
                                                            {"*ponmac", 0}, {"xm ", 0},      {"", 0},   {"mm", 0}};
    for (const auto& [word, index] : cases) EXPECT_EQ(ReservedWordIndex(word), index) << word;
}

class MacroTableTest : public ::testing::Test {
protected:
    // Macros 1 to 7 get names and their own numbers as decimal text; slot 0 is left alone, and
    // lookups that find nothing return 0.
    void SetUp() override {
        const char* names[] = {"ON", "OFF", "MENU", "S4", "S5", "S6", "S7"};
        for (int k = 1; k <= 7; ++k) {
            table.macroNames[k] = names[k - 1];
            table.macroNumbers[k] = std::to_string(k);
        }
    }
    MacroTable table;
};

TEST_F(MacroTableTest, FindsByNameOrNumberBeforeColon) {
    // FindMacro compares the part before any colon with each name and number among macros 1 to
    // count: "OFF:3" finds macro 2 by name, "3:1" macro 3 by number.
    EXPECT_EQ(FindMacro(table, "OFF", 7), 2);
    EXPECT_EQ(FindMacro(table, "OFF:3", 7), 2);
    EXPECT_EQ(FindMacro(table, "3", 7), 3);
    EXPECT_EQ(FindMacro(table, "3:1", 7), 3);
    EXPECT_EQ(FindMacro(table, "MENU", 2), 0);  // only macros 1..count
    EXPECT_EQ(FindMacro(table, "on", 7), 0);
    EXPECT_EQ(FindMacro(table, "8", 7), 0);
    // FindMacroByName compares names only and takes the whole word, so "3" and "ON:1" find
    // nothing.
    EXPECT_EQ(FindMacroByName(table, "MENU", 7), 3);
    EXPECT_EQ(FindMacroByName(table, "3", 7), 0);
    EXPECT_EQ(FindMacroByName(table, "ON:1", 7), 0);
    EXPECT_EQ(FindMacro(table, "ON", 100000), 1);  // a wild count stays inside the table
}

TEST(VariableReference, BackquotedNames) {
    // A word counts only as a whole backquoted reference, optionally followed by ":n" as in
    // "`ab`:2"; the other pairs pin down which characters and escaped backquotes the name may
    // hold.
    const std::vector<std::pair<std::string, bool>> cases = {
        {"`a`", true},     {"`x1`", true},    {"`-`", false},    {"`abc`", true},   {"`ab`:2", true},
        {"`-x-`", true},   {"`1a`", false},   {"`a-`", false},   {"`7`", true},     {"``a`", false},
        {"`a", false},     {"`", false},      {"", false},       {"a`b`", false},   {"`a``", false},
        {"`a\\``", false}, {"`a\\`b`", true}, {"`ab``c`", true}, {"`ab\\`", false}, {"`abc``", false}};
    for (const auto& [word, expected] : cases) EXPECT_EQ(IsVariableReference(word), expected) << word;
}

TEST_F(MacroTableTest, ReservedArgumentRules) {
    struct Case {
        const char* line;
        int count;
        int expected;
    };
    // The result is 1 for a valid line, 0 for bad arguments and -1 when word 0 is not a reserved
    // command. A macro argument may be a name, a number up to count or a variable reference: "m 7"
    // passes with count 7 but not 6, and "m5" splits into "m" and "5", valid for count 5 only.
    // "xm" lines put one value before their macros and "xa" lines two; "xm" takes at most two
    // macros and "*DEMOMAC" exactly one, while "*PONMAC" and "xa" ignore what follows.
    const Case cases[] = {
        {"m ON", 7, 1},
        {"m UNDEFINED", 7, 0},
        {"m", 7, 0},
        {"m `a`", 7, 1},
        {"m `x1`", 7, 1},
        {"m `-`", 7, 0},
        {"m `abc`", 7, 1},
        {"m 7", 6, 0},
        {"m 7", 7, 1},
        {"m5", 5, 1},
        {"m5", 4, 0},
        {"*PONMAC ON extra", 7, 1},
        {"*DEMOMAC ON", 7, 1},
        {"*DEMOMAC ON OFF", 7, 0},
        {"xm ON", 7, 0},
        {"xm 1 ON", 7, 1},
        {"xm 1 ON OFF", 7, 1},
        {"xm 1 ON X", 7, 0},
        {"xm 1 ON OFF ON", 7, 0},
        {"xmq 0 OFF:3", 7, 1},
        {"xa 1 2", 7, 0},
        {"xa 1 2 ON", 7, 1},
        {"xaq 1 2 X", 7, 0},
        {"xa 1 X ON junk", 7, 1},
        {"M ON", 7, -1},
        {"print ON", 7, -1},
        {"", 7, -1},
    };
    for (const auto& c : cases) {
        MacroWords words;
        // Each line is tokenized into fresh slots so words of the previous case cannot carry over.
        const int n = TokenizeMacroLine(c.line, words);
        EXPECT_EQ(CheckReservedArguments(table, words, n, c.count), c.expected) << c.line << " / " << c.count;
    }
}

// Rewrites the line and rebuilds it as text: the n words joined by blanks, then slot n, where
// RewriteMacroReferences leaves its comment, blank included, or nothing.
std::string Rewrite(const MacroTable& table, const std::string& line, int count, int* rewritten = nullptr) {
    MacroWords words;
    const int n = TokenizeMacroLine(line, words);
    // r is the number of words listed in the added comment.
    const int r = RewriteMacroReferences(table, words, n, count);
    if (rewritten) *rewritten = r;
    std::string out;
    for (int i = 0; i < n; ++i) out += (i ? " " : "") + words[i];
    return out + words[n];
}

TEST(Rewrite, NamesBecomeNumbersWithComment) {
    MacroTable table;
    table.macroNames[1] = "ON";
    table.macroNumbers[1] = "1";
    table.macroNames[2] = "OFF";
    table.macroNumbers[2] = "2";
    // In the first line "1" already equals macro number 1 and is kept but listed; ON becomes 1 and
    // OFF:2 becomes 2:2, keeping its suffix, so three words are counted.
    int rewritten = 0;
    // The argument 1 matches macro number 1 and is listed too.
    EXPECT_EQ(Rewrite(table, "xm 1 ON OFF:2", 2, &rewritten), "xm 1 1 2:2 //1, ON, OFF:2");
    EXPECT_EQ(rewritten, 3);
    // Every argument is examined, not only those the command refers to.
    EXPECT_EQ(Rewrite(table, "xa OFF x y ON", 2), "xa 2 x y 1 //OFF, ON");
    // A backquoted name and an unknown word stay as they are, and with nothing rewritten no
    // comment is added.
    EXPECT_EQ(Rewrite(table, "m `ON` X", 2, &rewritten), "m `ON` X");
    EXPECT_EQ(rewritten, 0);
    // Word 0 is not a reserved command, so nothing is rewritten.
    EXPECT_EQ(Rewrite(table, "print ON", 2, &rewritten), "print ON");
    EXPECT_EQ(rewritten, 0);
    EXPECT_EQ(Rewrite(table, "m OFF", 1), "m OFF");  // OFF is beyond the count
    // A word cut off by a comment leaves nothing in the comment slot.
    EXPECT_EQ(Rewrite(table, "m ON OFF//x", 2), "m 1 //ON");
}

TEST(Rewrite, NothingForEmptyLine) {
    MacroTable table;
    MacroWords words;
    // A word count of 0, or a negative one, rewrites nothing and returns 0.
    EXPECT_EQ(RewriteMacroReferences(table, words, 0, 0), 0);
    EXPECT_EQ(RewriteMacroReferences(table, words, -1, 0), 0);
}

}  // namespace
}  // namespace panelcast

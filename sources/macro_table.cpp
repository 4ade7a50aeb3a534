/*
 * Parses macro file lines and answers lookups against a MacroTable. TokenizeMacroLine turns one
 * line into words, and ReservedWordIndex recognises the command word. FindMacro matches an
 * argument against the names and numbers in slots 1..count. CheckReservedArguments uses these to
 * validate the macro arguments of a reserved command, and RewriteMacroReferences uses them to
 * replace those arguments by macro numbers. Every search takes the macro count from its caller and
 * clamps it to kMaxMacros, because the table itself does not record how many slots are filled.
 */
#include "sources/macro_table.h"

#include <algorithm>

#include "sources/text_file.h"

namespace panelcast {
namespace {

// The tokenizer treats characters from this 1-based position on differently:
// words no longer end at whitespace there and "*/" is no comment.
constexpr size_t kWordEndLimit = 128;

// The position of each word here fixes the index 1..7 that ReservedWordIndex returns and
// CheckReservedArguments switches on, so reordering the words would attach the wrong argument
// rules to a command.
constexpr std::string_view kReservedWords[] = {"*PONMAC", "*DEMOMAC", "xm", "xmq", "xa", "xaq", "m"};

// With no colon, find returns npos and substr keeps the whole word; "Go:2" gives "Go".
std::string_view TextBeforeColon(std::string_view word) { return word.substr(0, word.find(':')); }

// Keeps every search loop inside the kMaxMacros + 1 slots of the table; a count of 0 or less
// searches nothing.
int ClampCount(int count) { return std::clamp(count, 0, kMaxMacros); }

}  // namespace

void MacroTable::Clear() {
    for (auto& s : macroNames) s.clear();
    for (auto& s : macroNumbers) s.clear();
    fileVersion = 1;
}

// Traced on "xm Go 3 //c": the 'm' is followed by a space, so word 0 ends; "Go" and "3" end the
// same way; the '/' stops the scan, and the function returns 3.
int TokenizeMacroLine(std::string_view line, MacroWords& words) {
    for (auto& w : words) w.clear();
    line = UpToNul(line);
    const size_t n = line.size();
    int word = 0;
    bool inQuote = false;
    // Characters past kMaxMacroWordLength are dropped, but the word goes on until its normal end,
    // so an over-long word is shortened, not split.
    auto append = [&](char c) {
        if (words[word].size() < kMaxMacroWordLength) words[word].push_back(c);
    };
    // A word ends on its own last character when the next character is whitespace or the line ends
    // there.
    auto endsHere = [&](size_t i) { return i + 1 == n || IsMacroSpace(line[i + 1]); };

    for (size_t i = 0; i < n; ++i) {
        const char ch = line[i];
        const size_t p = i + 1;
        // Outside quotes, whitespace only separates words; inside quotes it falls through to
        // append and stays in the word.
        if (!inQuote && IsMacroSpace(ch)) continue;
        // Placed after the whitespace skip, so trailing blanks after the 55th word are not a
        // reason to stop.
        if (word >= kMaxMacroWords) break;
        if (!inQuote) {
            // Any single '/' outside quotes ends the line, so "/" and "//" both start a comment
            // anywhere before or after position 128.
            if (ch == '/') break;
            if (p < kWordEndLimit && ch == '*' && i + 1 < n && line[i + 1] == '/') break;
        }
        // Quotes stay in the word. A closing quote ends the word at once, even when no whitespace
        // follows it.
        if (ch == '"') {
            append(ch);
            if (!inQuote) {
                inQuote = true;
            } else if (line[i - 1] != '\\') {
                inQuote = false;
                ++word;
            }
            continue;
        }
        // A digit always ends word 0, so "m5" is the command m with argument 5.
        if (word == 0 && IsMacroDigit(ch)) word = 1;
        append(ch);
        // From position 128 on, a word no longer ends at whitespace; the whitespace is still
        // skipped, so the next characters join the same word.
        if (!inQuote && p < kWordEndLimit && endsHere(i)) ++word;
    }
    // A quote still open at the end of the line counts as a finished word.
    if (inQuote && word < kMaxMacroWords) ++word;
    // A word cut off by a comment is not counted and must not linger in the
    // slot that RewriteMacroReferences fills.
    for (int k = word; k < kMacroWordSlots; ++k) words[k].clear();
    return word;
}

// The index is 1-based, so 0 can mean that the word is not reserved.
int ReservedWordIndex(std::string_view word) {
    for (size_t i = 0; i < std::size(kReservedWords); ++i) {
        if (word == kReservedWords[i]) return static_cast<int>(i) + 1;
    }
    return 0;
}

// If macro 3 is named "Go", then "Go", "3" and "Go:2" all return 3; a macro's name takes part only
// if it is earlier in the table.
int FindMacro(const MacroTable& table, std::string_view word, int count) {
    const std::string_view text = TextBeforeColon(word);
    count = ClampCount(count);
    for (int k = 1; k <= count; ++k) {
        if (table.macroNames[k] == text || table.macroNumbers[k] == text) return k;
    }
    return 0;
}

int FindMacroByName(const MacroTable& table, std::string_view name, int count) {
    count = ClampCount(count);
    for (int k = 1; k <= count; ++k) {
        if (table.macroNames[k] == name) return k;
    }
    return 0;
}

// Traced on "`ab`": the backward scan finds the closing quote at 3, so m is 2 and both characters
// pass the test, giving true. "`1x`" gives false, because a two-character name must start with a
// letter.
bool IsVariableReference(std::string_view word) {
    if (word.empty() || word[0] != '`') return false;
    if (word.size() >= 2 && word[1] == '`') return false;
    // Look for the closing backquote from the end; `` and \` are escaped
    // backquotes inside the name.
    size_t close = 0;
    // The scan runs from the end and stops before index 0, because index 0 holds the opening
    // backquote; an escaped backquote skips both of its characters.
    for (size_t j = word.size() - 1; j > 0;) {
        if (word[j] == '`') {
            const char before = word[j - 1];
            if (before == '`' || before == '\\') {
                // The escape would reach index 0, so no closing backquote is left.
                if (j < 2) break;
                j -= 2;
                continue;
            }
            close = j;
            break;
        }
        --j;
    }
    // Either no closing backquote exists after the opening one, or every backquote found was
    // escaped.
    if (close == 0) return false;
    // m is the length of the name between the two backquotes.
    const size_t m = close - 1;
    const char a = word[1];
    if (m == 1) return IsMacroLetter(a) || IsMacroDigit(a);
    if (m == 2) return IsMacroLetter(a) && (IsMacroLetter(word[2]) || IsMacroDigit(word[2]));
    // Names of three or more characters are accepted without checking which characters they use.
    return m >= 3;
}

int CheckReservedArguments(const MacroTable& table, const MacroWords& words, int wordCount, int count) {
    const int index = ReservedWordIndex(words[0]);
    if (index == 0) return -1;
    // An argument counts when it names or numbers one of the first count macros, or when it is a
    // backquoted variable.
    auto ref = [&](int k) { return FindMacro(table, words[k], count) != 0 || IsVariableReference(words[k]); };
    const int w = wordCount;
    switch (index) {
        case 1:  // *PONMAC
        case 7:  // m
            // Word 1 must refer to a macro; any later words are not checked.
            return w >= 2 && ref(1) ? 1 : 0;
        case 2:  // *DEMOMAC
            // Exactly one argument is allowed.
            return w == 2 && ref(1) ? 1 : 0;
        case 3:  // xm
        case 4:  // xmq
            // Word 1 is never checked. Word 2 must refer to a macro, an optional word 3 must as
            // well, and five or more words fail.
            if (w < 3 || !ref(2)) return 0;
            if (w == 3) return 1;
            if (w == 4) return ref(3) ? 1 : 0;
            return 0;
        default:  // xa, xaq
            // Only word 3 is checked; there is no upper limit on the word count.
            return w >= 4 && ref(3) ? 1 : 0;
    }
}

// Traced: with words "m" "Go:2" and Go as macro 4, word 1 becomes "4:2", slot 2 gets " //Go:2",
// and the function returns 1.
int RewriteMacroReferences(const MacroTable& table, MacroWords& words, int wordCount, int count) {
    if (wordCount <= 0 || ReservedWordIndex(words[0]) == 0) return 0;
    // Clamping keeps words[w] inside the kMacroWordSlots array when the caller passes a larger
    // count.
    const int w = std::min(wordCount, kMaxMacroWords);
    std::string comment;
    int rewritten = 0;
    for (int i = 1; i < w; ++i) {
        // A backquoted variable is never rewritten, even when its text matches a macro.
        if (IsVariableReference(words[i])) continue;
        const int k = FindMacro(table, words[i], count);
        if (k == 0) continue;
        comment += rewritten == 0 ? " //" : ", ";
        comment += words[i];
        const size_t colon = words[i].find(':');
        words[i] = std::to_string(k) + (colon == std::string::npos ? std::string() : words[i].substr(colon));
        ++rewritten;
    }
    // The comment slot is written even when empty, so any text in slot w is always replaced.
    words[w] = comment;
    return rewritten;
}

}  // namespace panelcast

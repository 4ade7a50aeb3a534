// The macro table and the operations on macro file lines that the checker
// and the macro stage of the binary image builder share.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

#include "core/text.h"

namespace panelcast {

inline constexpr int kMaxMacros = 256;
inline constexpr size_t kMaxMacroNameLength = 63;
inline constexpr int kMaxMacroWords = 55;
inline constexpr size_t kMaxMacroWordLength = 199;
// One slot more than words: RewriteMacroReferences puts its comment after the
// last word.
inline constexpr int kMacroWordSlots = kMaxMacroWords + 1;

// The macro names and numbers of the last macro file checked. Slot 0 is
// always empty; slots 1..n hold macros 1..n in file order. The number of
// macros is not kept here: every search takes it as an argument.
struct MacroTable {
    std::array<std::string, kMaxMacros + 1> macroNames;    // at most 63 characters each
    std::array<std::string, kMaxMacros + 1> macroNumbers;  // decimal text of k in slot k
    int fileVersion = 1;                                   // 1 or 2

    // Empties every slot and sets the version back to 1.
    void Clear();
};

using MacroWords = std::array<std::string, kMacroWordSlots>;

// Splits one line into words and returns how many words ended (at most 55).
// Every slot from the returned count on is left empty, so the slot after the
// last word is free for RewriteMacroReferences. A word keeps at most 199
// characters; a NUL byte ends the line.
int TokenizeMacroLine(std::string_view line, MacroWords& words);

// 1..7 for the reserved command words "*PONMAC", "*DEMOMAC", "xm", "xmq",
// "xa", "xaq" and "m" (exact, case-sensitive); 0 for anything else.
int ReservedWordIndex(std::string_view word);

// The first macro k in 1..count whose name or number equals the word's text
// up to its first colon; 0 when none does.
int FindMacro(const MacroTable& table, std::string_view word, int count);

// The first macro k in 1..count whose name equals the whole name; 0 when none.
int FindMacroByName(const MacroTable& table, std::string_view name, int count);

// A backquoted controller variable such as `ab` (characters may follow the
// closing backquote).
bool IsVariableReference(std::string_view word);

// -1 when word 0 is not a reserved word; otherwise 1 when the macro-reference
// arguments of the command name macros among 1..count (or are variable
// references) and the argument count fits the command, else 0.
int CheckReservedArguments(const MacroTable& table, const MacroWords& words, int wordCount, int count);

// On a reserved command line, replaces each argument that names a macro by
// the macro's number (keeping a colon suffix) and writes the comment
// " //NAME, NAME:2" of the replaced words as written into slot wordCount.
// Returns the number of replaced words; 0 when word 0 is not reserved or
// wordCount is 0 or less.
int RewriteMacroReferences(const MacroTable& table, MacroWords& words, int wordCount, int count);

// Character classes of macro lines (ASCII only, independent of the locale).
inline bool IsMacroSpace(char c) { return IsSpace(c); }
inline bool IsMacroDigit(char c) { return c >= '0' && c <= '9'; }
inline bool IsMacroLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

}  // namespace panelcast

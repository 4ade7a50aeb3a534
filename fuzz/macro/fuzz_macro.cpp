// Feeds arbitrary bytes to the macro line operations and, as a macro file, to
// the whole two-pass check. Any broken invariant aborts.
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/fuzz_input_file.h"
#include "fuzz/fuzz_support.h"
#include "sources/macro_check.h"

namespace {

using namespace panelcast;
using fuzz::Require;

class CheckingUi : public fuzz::SilentUi {
public:
    explicit CheckingUi(std::string path) : path_(std::move(path)) {}
    // Every box has only OK and non-empty text. Only error boxes are counted, so result.accepted
    // depends on errors alone. Anything that is not an error must be a warning with the warning
    // caption.
    MsgAnswer MessageBox(const std::string& text, const std::string& caption, MsgIcon icon,
                         MsgButtons buttons) override {
        Require(buttons == MsgButtons::Ok && !text.empty());
        if (icon == MsgIcon::Error) {
            ++errors;
            Require(caption == "Macro format error" || caption == path_);
        } else {
            Require(icon == MsgIcon::Warning && caption == "Macro format warning");
        }
        return MsgAnswer::Ok;
    }
    int errors = 0;

private:
    std::string path_;
};

// Checks every one of the kMacroWordSlots slots, not just the first n. Slots past the word count
// must be empty, and no word may be too long or hold a zero byte.
int TokenizeChecked(std::string_view line, MacroWords& words) {
    const int n = TokenizeMacroLine(line, words);
    Require(n >= 0 && n <= kMaxMacroWords);
    for (int k = 0; k < kMacroWordSlots; ++k) {
        Require(words[k].size() <= kMaxMacroWordLength);
        Require(k < n || words[k].empty());
        Require(words[k].find('\0') == std::string::npos);
    }
    return n;
}

void LineOperations(const MacroTable& table, std::string_view line, int count) {
    MacroWords words;
    const int n = TokenizeChecked(line, words);
    // When the index is 0, the argument check must return -1; for any other index it must return 0
    // or 1.
    const int reserved = ReservedWordIndex(words[0]);
    Require(reserved >= 0 && reserved <= 7);
    const int check = CheckReservedArguments(table, words, n, count);
    Require(reserved == 0 ? check == -1 : (check == 0 || check == 1));
    for (int i = 0; i < n; ++i) {
        const int k = FindMacro(table, words[i], count);
        Require(k >= 0 && k <= count && k <= kMaxMacros);
        // The result is discarded; the call only has to finish without a fault.
        IsVariableReference(words[i]);
    }
    const int rewritten = RewriteMacroReferences(table, words, n, count);
    // At most n-1 references may be rewritten, and none when the line has no words.
    Require(rewritten >= 0 && rewritten <= (n > 0 ? n - 1 : 0));
    // The slot just after the last word is filled exactly when something was rewritten, unless the
    // first word's reserved index is 0.
    Require((rewritten == 0) == words[n].empty() || reserved == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The same in-memory file is emptied and rewritten for each input, so no file is left behind.
    const std::string path = fuzz::MemoryInputFile("macro", data, size);
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);

    MacroTable table;
    CheckingUi ui(path);
    const MacroCheckResult result = CheckMacroFile(path, table, &ui);
    Require(result.macroCount >= 0 && result.macroCount <= kMaxMacros);
    Require(result.accepted == (ui.errors == 0));
    Require(table.fileVersion == 1 || table.fileVersion == 2);
    // Slot 0 is never used. Slots 1 through macroCount hold a name and their own number as text,
    // so slot 3 holds "3"; the slots after that are empty.
    Require(table.macroNames[0].empty() && table.macroNumbers[0].empty());
    for (int k = 1; k <= kMaxMacros; ++k) {
        const bool used = k <= result.macroCount;
        Require(table.macroNames[k].empty() != used);
        Require(table.macroNames[k].size() <= kMaxMacroNameLength);
        Require(!used || table.macroNumbers[k] == std::to_string(k));
        Require(used || table.macroNumbers[k].empty());
    }
    if (result.accepted) Require(result.macroCount > 0);

    // Each line of the input, and the whole input as one line, through the
    // operations the builder uses; with the true count and with a count that
    // reaches into empty slots.
    size_t start = 0;
    // Using <= also runs the empty input and the empty line after a final newline. For example,
    // "a\n" gives the lines "a" and "". When no newline is left, start becomes size+1 and the loop
    // ends.
    while (start <= size) {
        size_t end = bytes.find('\n', start);
        if (end == std::string_view::npos) end = size;
        const std::string_view line = bytes.substr(start, end - start);
        LineOperations(table, line, result.macroCount);
        LineOperations(table, line, kMaxMacros);
        start = end + 1;
    }
    // The whole input as one line, newlines included, checked against the true count.
    LineOperations(table, bytes, result.macroCount);
    return 0;
}

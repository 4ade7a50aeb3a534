#include "sources/macro_check.h"

#include <cstdio>

#include "core/text.h"
#include "sources/text_file.h"

namespace panelcast {
namespace {

// Pass 1 reads lines in pieces of 129 characters so that a line longer than
// the 128 allowed (line feed included) shows up as too long; pass 2 reads
// pieces of 128.
constexpr size_t kPass1Piece = 129;
constexpr size_t kPass2Piece = 128;
constexpr size_t kMaxLineAsRead = 128;

constexpr const char* kErrorCaption = "Macro format error";
constexpr const char* kWarningCaption = "Macro format warning";

// The warnings of one check against its limit.
class WarningGate {
public:
    explicit WarningGate(const MacroWarningLimit& limit) : limit_(limit) {}
    // Whether this warning is shown; counts it either way.
    bool Show(Ui* ui) {
        ++seen_;
        if (showAll_ || limit_.shown <= 0 || seen_ <= limit_.shown) return true;
        if (limit_.ask && !asked_) {
            asked_ = true;
            showAll_ = ui && ui->MessageBox(Format("%d macro format warnings were shown. Show the others too?\n\n"
                                                   "Cancel: the check goes on and only counts them.",
                                                   limit_.shown),
                                            kWarningCaption, MsgIcon::Warning, MsgButtons::OkCancel) == MsgAnswer::Ok;
            if (showAll_) return true;
        }
        ++notShown_;
        return false;
    }
    // The closing line for the warnings that were only counted.
    void Close(Ui* ui) const {
        if (notShown_ == 0 || !ui) return;
        ui->MessageBox(Format("%d more %s not shown (%d in all)", notShown_,
                              notShown_ == 1 ? "warning was" : "warnings were", seen_),
                       kWarningCaption, MsgIcon::Warning, MsgButtons::Ok);
    }
    int NotShown() const { return notShown_; }

private:
    MacroWarningLimit limit_;
    int seen_ = 0;
    int notShown_ = 0;
    bool asked_ = false;
    bool showAll_ = false;
};

// The one message a line may leave for the user: an error replaces whatever
// is pending, a warning never replaces an error.
class Pending {
public:
    explicit Pending(WarningGate& gate) : gate_(gate) {}

    void Error(std::string text) {
        text_ = std::move(text);
        kind_ = Kind::Error;
    }
    void Warning(std::string text) {
        if (kind_ == Kind::Error) return;
        text_ = std::move(text);
        kind_ = Kind::Warning;
    }
    // Shows the pending message and forgets it. True when it was an error,
    // which stops the check.
    bool Show(Ui* ui) {
        const Kind kind = kind_;
        kind_ = Kind::None;
        if (kind == Kind::None) return false;
        if (kind == Kind::Warning && !gate_.Show(ui)) return false;
        if (ui) {
            const bool error = kind == Kind::Error;
            ui->MessageBox(text_, error ? kErrorCaption : kWarningCaption, error ? MsgIcon::Error : MsgIcon::Warning,
                           MsgButtons::Ok);
        }
        return kind == Kind::Error;
    }

private:
    enum class Kind { None, Warning, Error };
    WarningGate& gate_;
    Kind kind_ = Kind::None;
    std::string text_;
};

bool IsNameChar(char c) { return IsMacroLetter(c) || IsMacroDigit(c) || c == '_'; }

// True when the text is exactly the decimal form of the integer it denotes:
// no sign other than a minus, no leading zeros, nothing else, within range.
bool IsDecimalForm(const std::string& text) {
    size_t i = !text.empty() && text[0] == '-' ? 1 : 0;
    const size_t digits = text.size() - i;
    if (digits == 0 || digits > 10) return false;
    for (size_t k = i; k < text.size(); ++k) {
        if (!IsMacroDigit(text[k])) return false;
    }
    if (text[i] == '0') return digits == 1 && i == 0;
    const long long value = std::stoll(text.substr(i));
    return value <= 2147483647LL + (i == 1 ? 1 : 0);
}

// An open double quote left after any word of the line.
bool HasOpenQuote(const MacroWords& words, int wordCount) {
    bool open = false;
    for (int i = 0; i < wordCount; ++i) {
        const std::string& w = words[i];
        for (size_t c = 0; c < w.size(); ++c) {
            if (w[c] != '"') continue;
            if (!open) {
                open = true;
            } else if (c == 0 || w[c - 1] != '\\') {
                open = false;
            }
        }
        if (open) return true;
    }
    return false;
}

std::string LineTooLong(int line) {
    return Format("Error on line %d\n\nEach line must be %d ASCII characters or less", line,
                  static_cast<int>(kMaxLineAsRead));
}

std::string QuoteMismatch(int line) {
    return Format(
        "Warning on line: %d\n\nParenthesis mismatch\nThis may cause the macro to malfunction\n"
        "If you are trying to print a quotation you must use an escaped quote: \\\"",
        line);
}

std::string WrongArgumentCount(int line, int arguments, int version) {
    return Format(
        "Error on line %d\n#define has incorrect number of valid arguments\n#define on line %d has %d "
        "arguments.\nYou have inputed a version %d macro file according to the first define.\n\n"
        "Version 1 defines need two arguments.\nVersion 2 defines need one argument.",
        line, line, arguments, version);
}

std::string InvalidName(int line, const std::string& name) {
    return Format(
        "Error on line %d\nProblem with: \"%s\"\n\nInvalid macro name\nMacro names must start with a "
        "letter or an underscore but thereafter can also include digits\nThey must also be no longer "
        "than %d characters",
        line, name.c_str(), static_cast<int>(kMaxMacroNameLength));
}

std::string InvalidNumber(int line, const std::string& number) {
    return Format(
        "Error on line %d\nProblem with: \"%s\"\n\nInvalid macro number\nMacro numbers must only contain "
        "digits\n",
        line, number.c_str());
}

std::string NumberOutOfSequence(int line) {
    return Format("Error on line %d\n\nInvalid macro number\nMacro numbers must be incremented by 1 starting at 1",
                  line);
}

std::string TooManyMacros() { return Format("Too many macros. Max supported is %d", kMaxMacros); }

std::string DuplicateName(int line, const std::string& name) {
    return Format("Error on line %d\nProblem with: \"%s\"\n\nDuplicate macro found", line, name.c_str());
}

std::string BlockMismatch(int line) { return Format("Error on line: %d\n\n#Define/#End mismatch", line); }

std::string BlockOpenAtEnd(int line) { return Format("Error on line %d\n\n#Define/#End mismatch", line); }

std::string UndeclaredMacro(int line) {
    return Format(
        "Error on line %d\n\nUndeclared macro identifier\nIf you are trying to print a quotation you must "
        "use an escaped quote: \\\"\nAll arguments must be seperated with spaces",
        line);
}

constexpr const char* kNoMacros = "No macro numbers found inside macro file";

// Pass 1: block structure and define lines. Fills the table and counts the
// macros; returns false once an error has been shown.
bool CheckStructure(TextFile& file, const std::string& path, MacroTable& table, Ui* ui, int& count, WarningGate& gate) {
    Pending pending(gate);
    MacroWords words;
    std::string piece;
    int line = 0;
    int depth = 0;
    while (file.ReadPiece(piece, kPass1Piece)) {
        ++line;
        const std::string_view text = UpToNul(piece);
        const int wordCount = TokenizeMacroLine(text, words);
        if (wordCount == 0) continue;
        if (text.size() > kMaxLineAsRead) pending.Error(LineTooLong(line));
        if (HasOpenQuote(words, wordCount)) pending.Warning(QuoteMismatch(line));

        if (words[0] == "#end") {
            --depth;
        } else if (words[0] == "#define") {
            if (count == 0) table.fileVersion = wordCount == 2 ? 2 : 1;
            const int version = table.fileVersion;
            if (wordCount != (version == 1 ? 3 : 2)) {
                pending.Error(WrongArgumentCount(line, wordCount - 1, version));
                pending.Show(ui);
                return false;
            }
            const int number = count + 1;
            const std::string& name = words[1];
            const std::string& numberText = words[2];
            for (char c : name) {
                if (!IsNameChar(c)) {
                    pending.Error(InvalidName(line, name));
                    break;
                }
            }
            if (name.empty() || !(IsMacroLetter(name[0]) || name[0] == '_') || name.size() > kMaxMacroNameLength) {
                pending.Error(InvalidName(line, name));
            } else if (version == 1 && !IsDecimalForm(numberText)) {
                pending.Error(InvalidNumber(line, numberText));
            } else if (version == 1 && numberText != std::to_string(number)) {
                pending.Error(NumberOutOfSequence(line));
            } else if (number > kMaxMacros) {
                pending.Error(TooManyMacros());
            } else if (FindMacro(table, name, number) != 0) {
                pending.Error(DuplicateName(line, name));
            }
            if (pending.Show(ui)) return false;
            // Without a pending error the number is within the table.
            table.macroNames[number] = name;
            table.macroNumbers[number] = version == 1 ? numberText : std::to_string(number);
            count = number;
            ++depth;
        }
        if (depth < 0 || depth > 1) pending.Error(BlockMismatch(line));
        if (pending.Show(ui)) return false;
    }
    if (file.Failed()) {
        ShowError(ui, file.Error(), path);
        return false;
    }
    if (depth != 0) pending.Error(BlockOpenAtEnd(line));
    return !pending.Show(ui);
}

// Pass 2: every reserved command inside a block must name macros of the
// file. Reads the whole file, so the message left pending names the last
// offending line. Returns false once a read failure has been shown.
bool CheckReferences(TextFile& file, const std::string& path, const MacroTable& table, Ui* ui, int count,
                     Pending& pending) {
    MacroWords words;
    std::string piece;
    int line = 0;
    bool inBlock = false;
    while (file.ReadPiece(piece, kPass2Piece)) {
        ++line;
        const int wordCount = TokenizeMacroLine(UpToNul(piece), words);
        if (wordCount == 0) continue;
        if (!inBlock) {
            inBlock = words[0] == "#define";
            continue;
        }
        if (words[0] == "#end") {
            inBlock = false;
            continue;
        }
        if (CheckReservedArguments(table, words, wordCount, count) == 0) pending.Error(UndeclaredMacro(line));
    }
    if (file.Failed()) {
        ShowError(ui, file.Error(), path);
        return false;
    }
    return true;
}

}  // namespace

MacroCheckResult CheckMacroFile(const std::string& path, MacroTable& table, Ui* ui, const MacroWarningLimit& limit) {
    MacroCheckResult result;
    table.Clear();
    if (path.empty()) return result;

    TextFile file;
    if (!file.Open(path)) {
        ShowError(ui, file.Error(), path);
        return result;
    }
    if (const int64_t size = RegularFileSize(path); size > static_cast<int64_t>(kMaxMacroFileBytes)) {
        ShowError(ui,
                  "The file is " + std::to_string(size) + " bytes; a macro file is read only up to " +
                      std::to_string(kMaxMacroFileBytes) + " bytes, more than the device memory holds.",
                  path);
        return result;
    }
    WarningGate gate(limit);
    const bool structureOk = CheckStructure(file, path, table, ui, result.macroCount, gate);
    file.Close();
    result.warningsNotShown = gate.NotShown();
    if (!structureOk) {
        gate.Close(ui);
        return result;
    }

    // The file was readable a moment ago; should it have gone, the reference
    // check is skipped and only the macro count decides.
    Pending pending(gate);
    if (file.Open(path)) {
        const bool readOk = CheckReferences(file, path, table, ui, result.macroCount, pending);
        file.Close();
        if (!readOk) return result;
    }
    if (result.macroCount == 0) pending.Error(kNoMacros);
    const bool failed = pending.Show(ui);
    gate.Close(ui);
    result.warningsNotShown = gate.NotShown();
    if (failed) return result;
    result.accepted = true;
    return result;
}

}  // namespace panelcast

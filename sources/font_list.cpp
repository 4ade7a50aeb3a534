/*
 * Reads a font list file line by line into a fixed array of font entries, each line giving an
 * alias and a glyph file name. LoadFontList skips blank lines and hands each other line to
 * ReadFontLine, which fills the next free slot and checks the file name's suffix and the file's
 * first four bytes. The first error is shown with its line quoted, and the list is left empty.
 * FontKindOf classifies a font path by markers in its file name.
 */
#include "sources/font_list.h"

#include <algorithm>
#include <cstdio>
#include <optional>

#include "core/path_text.h"
#include "core/text.h"
#include "platform/file_reader.h"
#include "sources/text_file.h"

namespace panelcast {
namespace {

// A line longer than this is cut in the message, so a garbage file cannot
// produce a box larger than the screen.
constexpr size_t kMaxQuotedLine = 1024;

std::string NotGlyphFile(const std::string& path) { return "\"" + path + "\" is not a valid \".GLY\" file."; }

// Parses one non-blank line into `entry`. Returns the error text, or nothing
// when the entry is accepted.
std::optional<std::string> ReadFontLine(std::string_view line, const std::string& folder, FontEntry& entry) {
    size_t i = 0;
    while (i < line.size() && IsSpace(line[i])) ++i;

    size_t length = 0;
    // Copies characters up to the next whitespace or the line end, at most kMaxAliasLength of
    // them; the caller skips blank lines, so at least one character is there.
    while (length < kMaxAliasLength) {
        entry.alias[length++] = line[i++];
        if (i == line.size() || IsSpace(line[i])) break;
    }
    // Exactly eight characters followed by a space or the line end pass; "ABCDEFGHI x" stops after
    // 'H' with 'I' next and is rejected.
    if (length == kMaxAliasLength && i < line.size() && !IsSpace(line[i])) return std::string("Alias > 8 chars");

    while (i < line.size() && IsSpace(line[i])) ++i;
    if (i == line.size()) return std::string("Missing font filename");

    size_t end = i;
    while (end < line.size() && !IsSpace(line[end])) ++end;
    const std::string_view name = line.substr(i, end - i);
    // Counts folder, separator and name; a 500-character folder with an 11-character name gives
    // 512, over the 511 limit.
    if (folder.size() + 1 + name.size() > kMaxFontPathLength) {
        return "The font file path would be longer than " + std::to_string(kMaxFontPathLength) + " characters";
    }
    entry.fontPath = folder + "/" + std::string(name);

    // Only these two spellings pass, so ".Gly" is rejected.
    if (!EndsWith(entry.fontPath, ".gly") && !EndsWith(entry.fontPath, ".GLY")) return NotGlyphFile(entry.fontPath);
    std::string head;
    if (!ReadFilePrefix(entry.fontPath, 4, head).ok()) return "Can't open font file \"" + entry.fontPath + "\"";
    if (head != "GUIP") return NotGlyphFile(entry.fontPath);
    return std::nullopt;
}

}  // namespace

std::string_view FontEntry::Alias() const {
    // The alias runs to the first NUL; Clear zeroes every byte, so none of an earlier, longer
    // alias can follow it.
    return std::string_view(alias.data(), std::find(alias.begin(), alias.end(), '\0') - alias.begin());
}

void FontEntry::Clear() {
    alias.fill('\0');
    fontPath.clear();
}

bool LoadFontList(const std::string& listPath, const std::string& folder, FontList& fonts, Ui* ui, int* accepted) {
    fonts.fontCount = 0;
    if (accepted) *accepted = 0;
    TextFile file;
    if (!file.Open(listPath)) {
        ShowError(ui, file.Error(), listPath);
        return false;
    }
    if (ui) ui->SetStatus("");

    std::string raw;
    int lineNumber = 0;
    while (file.ReadLine(raw)) {
        ++lineNumber;
        const std::string_view line = UpToNul(raw);
        if (std::all_of(line.begin(), line.end(), IsSpace)) continue;

        std::optional<std::string> error;
        // A 129th non-blank line is an error even when it would parse.
        if (fonts.fontCount == kMaxFonts) {
            error = "Too many fonts: a font list holds at most " + std::to_string(kMaxFonts);
        } else {
            FontEntry& entry = fonts.entries[static_cast<size_t>(fonts.fontCount)];
            // Clears the slot first, since slots are reused across loads.
            entry.Clear();
            error = ReadFontLine(line, folder, entry);
        }
        if (error) {
            std::string quoted(line.substr(0, kMaxQuotedLine));
            if (line.size() > kMaxQuotedLine) quoted += "...";
            char head[32];
            std::snprintf(head, sizeof head, "Error on line %d \"", lineNumber);
            ShowError(ui, head + quoted + "\":\n" + *error + "\nAborting...", listPath);
            // Earlier accepted entries are dropped too, while `accepted` keeps the count reached
            // before this line.
            fonts.fontCount = 0;
            return false;
        }
        ++fonts.fontCount;
        if (accepted) *accepted = fonts.fontCount;
    }
    // ReadLine returning false means either the end of the file or a read failure; only the
    // failure is reported.
    if (file.Failed()) {
        ShowError(ui, file.Error(), listPath);
        fonts.fontCount = 0;
        return false;
    }
    return true;
}

FontKind FontKindOf(std::string_view fontPath) {
    std::string name(fontPath.substr(FileNameStart(fontPath)));
    for (char& c : name) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    static constexpr struct {
        const char* text;
        FontKind kind;
    } kOrder[] = {{"AA2", FontKind::Aa2}, {"AA4", FontKind::Aa4}, {"EXT", FontKind::Ext}, {"EXF", FontKind::Exf}};
    for (const auto& k : kOrder) {
        if (name.find(k.text) != std::string::npos) return k.kind;
    }
    return FontKind::Plain;
}

}  // namespace panelcast

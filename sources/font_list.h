// The font list: up to 128 glyph font files, each under a short alias, read
// from a font list file (.qfl) with one "ALIAS FILE.GLY" line per font.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

#include "core/ui.h"

namespace panelcast {

inline constexpr int kMaxFonts = 128;
inline constexpr size_t kMaxAliasLength = 8;
inline constexpr size_t kMaxFontPathLength = 511;

struct FontEntry {
    // The alias, NUL-terminated, every byte after it zero: the image takes
    // its first 10 bytes as they are.
    std::array<char, 32> alias{};
    // Folder + "/" + file name of the glyph font file; at most 511 characters.
    std::string fontPath;

    std::string_view Alias() const;
    void Clear();
};

struct FontList {
    int fontCount = 0;  // valid entries, 0..128
    std::array<FontEntry, kMaxFonts> entries;
};

// Reads the font list at `listPath`, resolving each glyph file name against
// `folder` (folder + "/" + name, so an empty folder puts "/" in front), and
// checks that every glyph file starts with "GUIP". Returns true when every
// line was accepted. Any error is shown to `ui` as "Error on line N "LINE":
// TEXT Aborting..." captioned with the list path, and leaves fontCount 0; a
// list that cannot be opened is reported with the system's description.
// The Status field is emptied once the list is open. When `accepted` is
// given it receives the number of entries accepted before the read ended
// (the dialog clears the CRC Value field when it is not 0).
bool LoadFontList(const std::string& listPath, const std::string& folder, FontList& fonts, Ui* ui,
                  int* accepted = nullptr);

// The kind of a glyph font, taken from the file name part of its path.
enum class FontKind : int { Plain = 0, Ext = 1, Aa2 = 2, Aa4 = 3, Exf = 4 };

// Searches the file name alone (the path after its last separator: "/", and
// on Windows "\" too), in upper case, for "AA2", "AA4", "EXT" and "EXF" in
// this order; the first found decides, none gives Plain.
FontKind FontKindOf(std::string_view fontPath);

}  // namespace panelcast

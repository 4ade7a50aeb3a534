/*
 * Keeps the image list's rows as a vector of strings, with no widget state. It decides insertions,
 * removals, drag moves, key navigation and the kind of a dropped file. MoveRow goes through
 * InsertRow, so a drop into a sorted list lands at its sorted place rather than on the drop row.
 */
#include "ops/image_rows.h"

#include <algorithm>
#include <utility>

#include "core/path_text.h"
#include "core/text.h"

namespace panelcast {
namespace {

// Compares the lowered bytes as unsigned values, then puts the shorter text first, then breaks
// ties on the raw bytes. So "abc" precedes "ABD", and "Abc" precedes "abc" because 'A' is below
// 'a'.
bool OrdersBefore(const std::string& a, const std::string& b) {
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        const char x = AsciiLower(a[i]), y = AsciiLower(b[i]);
        if (x != y) return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
    }
    if (a.size() != b.size()) return a.size() < b.size();
    return a < b;
}

}  // namespace

int InsertRow(std::vector<std::string>& rows, int index, const std::string& text, bool sorted) {
    size_t at = index < 0 || static_cast<size_t>(index) > rows.size() ? rows.size() : static_cast<size_t>(index);
    // Sorted mode ignores `index`. A text equal to existing rows goes after all of them, since the
    // scan passes every row it does not order before.
    if (sorted) {
        at = 0;
        while (at < rows.size() && !OrdersBefore(text, rows[at])) ++at;
    }
    rows.insert(rows.begin() + static_cast<std::ptrdiff_t>(at), text);
    return static_cast<int>(at);
}

void RemoveRows(std::vector<std::string>& rows, std::vector<int> selected) {
    std::sort(selected.begin(), selected.end());
    selected.erase(std::unique(selected.begin(), selected.end()), selected.end());
    // Highest index first, so the others keep their place.
    for (auto it = selected.rbegin(); it != selected.rend(); ++it)
        if (*it >= 0 && static_cast<size_t>(*it) < rows.size()) rows.erase(rows.begin() + *it);
}

int MoveRow(std::vector<std::string>& rows, int dragRow, int dropRow, bool sorted) {
    if (dragRow < 0 || static_cast<size_t>(dragRow) >= rows.size()) return -1;
    // The drop index is applied after the erase. In A,B,C,D, dragging A onto C (index 2) gives
    // B,C,A,D.
    std::string text = std::move(rows[static_cast<size_t>(dragRow)]);
    rows.erase(rows.begin() + dragRow);
    return InsertRow(rows, dropRow, text, sorted);
}

std::optional<int> KeyDownOffset(ListKey key, int sel, int count, int top, int page) {
    const int last = count - 1;
    switch (key) {
        case ListKey::Up:
            if (sel == 0) return std::nullopt;
            return -1;
        case ListKey::Down:
            if (sel == last) return std::nullopt;
            return 1;
        case ListKey::Home: return -sel;
        case ListKey::End: return last - sel;
        case ListKey::PageUp:
            // When the selection is already on the top visible row, PageUp moves a page less one,
            // or to row 0 when fewer rows lie above. With top 20 and page 10, row 20 goes to 11.
            if (sel == top) return top > page ? -(page - 1) : -top;
            return top - sel;
        case ListKey::PageDown: {
            const int bottom = top + page - 1;
            // When the selection is already on the bottom visible row, PageDown moves a page less
            // one if that stays in range, else to the last row. With 50 rows, top 0 and page 10,
            // row 9 goes to 18.
            if (sel == bottom) return bottom + page < count ? page - 1 : last - bottom;
            return count < page ? last - sel : bottom - sel;
        }
        case ListKey::Other: break;
    }
    return std::nullopt;
}

DroppedFile KindOfDroppedFile(const std::string& path) {
    const std::string::size_type dot = path.rfind('.');
    // A dot before FileNameStart's position is not in the file name, so the path is taken as
    // having no extension.
    if (dot == std::string::npos || dot < FileNameStart(path)) return DroppedFile::Other;
    std::string extension = path.substr(dot + 1);
    for (char& c : extension) c = AsciiLower(c);
    if (extension == "lst") return DroppedFile::ImageList;
    if (extension == "bmp" || extension == "gif") return DroppedFile::Image;
    if (extension == "bin") return DroppedFile::BinFile;
    if (extension == "pcproj") return DroppedFile::Project;
    return DroppedFile::Other;
}

}  // namespace panelcast

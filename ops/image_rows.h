// The image list's rows as plain data: where an inserted row goes, a row
// moved by dragging, and which row a key will select. The list widget only
// shows what these decide.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace panelcast {

// Inserts `text` at `index` (at the end when -1 or past it), or, while the
// sort option is set, before the first row that orders after it (ascending,
// letter case ignored, then as bytes). Returns the row's index.
int InsertRow(std::vector<std::string>& rows, int index, const std::string& text, bool sorted);

// Deletes the rows whose indexes are given (any order, duplicates allowed).
void RemoveRows(std::vector<std::string>& rows, std::vector<int> selected);

// A dragged row is dropped: its text (the whole path) is removed and
// inserted again at the drop row's index counted before the removal, or at
// the end when no row was under the cursor (-1). So a row dragged down lands
// below the row it was dropped on, one dragged up above it. Returns the
// moved row's new index.
int MoveRow(std::vector<std::string>& rows, int dragRow, int dropRow, bool sorted);

// The keys that move the list's selection.
enum class ListKey { Up, Down, Home, End, PageUp, PageDown, Other };

// The offset from the first selected row `sel` of the row the key will
// select, or nothing when it will not move. `count` rows, `top` the first
// visible row, `page` the rows that fit in the view.
std::optional<int> KeyDownOffset(ListKey key, int sel, int count, int top, int page);

// What a file dropped on the dialog (or named on its command line) is taken
// as, by its extension in any letter case.
enum class DroppedFile { ImageList, Image, BinFile, Project, Other };
DroppedFile KindOfDroppedFile(const std::string& path);

}  // namespace panelcast

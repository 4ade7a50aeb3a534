// CMyListCtrl: the image list. One column of full paths, several rows
// selectable, and rows moved by dragging them with the left or the right
// mouse button onto another row. The rows themselves are held by the
// working set; the list shows them and changes them only by a drag, with the
// order rules of ops/image_rows.
#pragma once

#include <QLabel>
#include <QListWidget>
#include <QPoint>
#include <functional>
#include <string>
#include <vector>

namespace panelcast::app {

class CMyListCtrl : public QListWidget {
    Q_OBJECT
public:
    explicit CMyListCtrl(QWidget* parent = nullptr);

    // The rows shown, held elsewhere (the working set); until set, the list
    // holds its own.
    void SetRows(std::vector<std::string>* rows);
    const std::vector<std::string>& Rows() const { return *rows_; }
    // Inserts a row at `index` (-1: the end), or at its sorted place while
    // the sort option is set; returns its index.
    int InsertRow(int index, const std::string& text);
    // The rows were changed by an operation: rows inserted at these indexes
    // (each counted when its row went in), rows removed from these indexes,
    // or anything (shown again from the start).
    void ShowInserted(const std::vector<int>& at);
    void ShowRemoved(std::vector<int> removed);
    void ShowAll();

    void SetSorted(bool sorted) { sorted_ = sorted; }
    bool Sorted() const { return sorted_; }
    // Selected row indexes, ascending.
    std::vector<int> SelectedRows() const;
    int FirstSelectedRow() const;
    // Rows that fit in the view, and the first visible row.
    int RowsPerPage() const;
    int TopRow() const;

    // Files dropped from a file manager: their paths in order.
    std::function<void(const std::vector<std::string>& paths)> onFilesDropped;
    // A right click on a row that did not become a drag: the dialog's
    // context menu, at this global position.
    std::function<void(const QPoint& globalPos)> onContextMenu;
    // A drag moved the row at `from` to `to`.
    std::function<void(int from, int to)> onRowMoved;

    bool Dragging() const { return dragging_; }

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void StartDrag(int row, const QPoint& pos);
    void FollowDrag(const QPoint& pos);
    void EndDrag();
    void SetDropHighlight(int row, bool on);

    std::vector<std::string> ownRows_;
    std::vector<std::string>* rows_ = &ownRows_;
    bool sorted_ = false;
    // A press on a row that may become a drag.
    int pressRow_ = -1;
    QPoint pressPos_;
    // A right press on a row holds back the context menu until the release
    // shows whether it was a click or a drag.
    bool menuHeld_ = false;
    QPoint menuPos_;
    bool dragging_ = false;
    int dragRow_ = 0;
    int dropRow_ = 0;
    QLabel* dragImage_ = nullptr;
    QPoint grabOffset_;
};

}  // namespace panelcast::app

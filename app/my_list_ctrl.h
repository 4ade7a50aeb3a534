// CMyListCtrl: the image list. One column of full paths, several rows
// selectable, and rows moved by dragging them with the left or the right
// mouse button onto another row. The order rules live in ops/image_rows.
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

    std::vector<std::string> Rows() const;
    // Inserts a row at `index` (-1: the end), or at its sorted place while
    // the sort option is set; returns its index.
    int InsertRow(int index, const std::string& text);
    void SetSorted(bool sorted) { sorted_ = sorted; }
    bool Sorted() const { return sorted_; }
    // Selected row indexes, ascending.
    std::vector<int> SelectedRows() const;
    int FirstSelectedRow() const;
    // Rows that fit in the view, and the first visible row.
    int RowsPerPage() const;
    int TopRow() const;

    // Image files dropped from a file manager: their paths in order.
    std::function<void(const std::vector<std::string>& paths)> onFilesDropped;

    bool Dragging() const { return dragging_; }

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void StartDrag(int row, const QPoint& pos);
    void FollowDrag(const QPoint& pos);
    void EndDrag();
    void SetDropHighlight(int row, bool on);

    bool sorted_ = false;
    // A press on a row that may become a drag.
    int pressRow_ = -1;
    QPoint pressPos_;
    bool dragging_ = false;
    int dragRow_ = 0;
    int dropRow_ = 0;
    QLabel* dragImage_ = nullptr;
    QPoint grabOffset_;
};

}  // namespace panelcast::app

#include "app/my_list_ctrl.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QUrl>
#include <algorithm>

#include "ops/image_rows.h"

namespace panelcast::app {
namespace {

QString Q(const std::string& s) { return QString::fromLocal8Bit(s.c_str()); }

bool DragButton(Qt::MouseButton b) { return b == Qt::LeftButton || b == Qt::RightButton; }

}  // namespace

CMyListCtrl::CMyListCtrl(QWidget* parent) : QListWidget(parent) {
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setUniformItemSizes(true);
    // Files from a file manager; rows move by the list's own drag below.
    setAcceptDrops(true);
    viewport()->setAcceptDrops(true);
    setDragDropMode(QAbstractItemView::DropOnly);
}

void CMyListCtrl::SetRows(std::vector<std::string>* rows) {
    rows_ = rows ? rows : &ownRows_;
    ShowAll();
}

int CMyListCtrl::InsertRow(int index, const std::string& text) {
    const int at = panelcast::InsertRow(*rows_, index, text, sorted_);
    insertItem(at, Q(text));
    return at;
}

void CMyListCtrl::ShowInserted(const std::vector<int>& at) {
    if (at.size() > 64) {
        // Many rows at once (a long list file): one reload is quicker.
        ShowAll();
        return;
    }
    // Replay the insertions in order; a row's text is found where it stands
    // now, below every later insertion at or above it.
    for (size_t i = 0; i < at.size(); ++i) {
        size_t now = static_cast<size_t>(at[i]);
        for (size_t j = i + 1; j < at.size(); ++j)
            if (static_cast<size_t>(at[j]) <= now) ++now;
        insertItem(at[i], Q((*rows_)[now]));
    }
}

void CMyListCtrl::ShowRemoved(std::vector<int> removed) {
    std::sort(removed.begin(), removed.end());
    removed.erase(std::unique(removed.begin(), removed.end()), removed.end());
    for (auto it = removed.rbegin(); it != removed.rend(); ++it) delete takeItem(*it);
}

void CMyListCtrl::ShowAll() {
    setUpdatesEnabled(false);
    clear();
    QStringList texts;
    texts.reserve(static_cast<qsizetype>(rows_->size()));
    for (const auto& row : *rows_) texts << Q(row);
    addItems(texts);
    setUpdatesEnabled(true);
}

std::vector<int> CMyListCtrl::SelectedRows() const {
    std::vector<int> rows;
    for (const QModelIndex& index : selectionModel()->selectedIndexes()) rows.push_back(index.row());
    std::sort(rows.begin(), rows.end());
    return rows;
}

int CMyListCtrl::FirstSelectedRow() const {
    const std::vector<int> rows = SelectedRows();
    return rows.empty() ? -1 : rows.front();
}

int CMyListCtrl::RowsPerPage() const {
    const int rowHeight = count() ? sizeHintForRow(0) : fontMetrics().height();
    return rowHeight > 0 ? std::max(1, viewport()->height() / rowHeight) : 1;
}

int CMyListCtrl::TopRow() const {
    const QModelIndex top = indexAt(QPoint(1, 1));
    return top.isValid() ? top.row() : 0;
}

// The mouse: the viewport receives the press and, by the implicit grab every
// press makes, the moves and the release that follow, wherever the cursor
// goes; no explicit grab is needed (and one on the list itself would take the
// events away from the viewport).
void CMyListCtrl::mousePressEvent(QMouseEvent* event) {
    const QModelIndex index = indexAt(event->position().toPoint());
    pressRow_ = DragButton(event->button()) && index.isValid() ? index.row() : -1;
    pressPos_ = event->position().toPoint();
    menuHeld_ = false;
    QListWidget::mousePressEvent(event);
}

void CMyListCtrl::contextMenuEvent(QContextMenuEvent* event) {
    // A right press on a row may start a drag: its menu waits for the release.
    if (event->reason() == QContextMenuEvent::Mouse && pressRow_ >= 0 &&
        (QApplication::mouseButtons() & Qt::RightButton)) {
        menuHeld_ = true;
        menuPos_ = event->globalPos();
        event->accept();
        return;
    }
    QListWidget::contextMenuEvent(event);  // ignored: the dialog's menu
}

void CMyListCtrl::mouseMoveEvent(QMouseEvent* event) {
    const QPoint pos = event->position().toPoint();
    if (!dragging_ && pressRow_ >= 0 && (event->buttons() & (Qt::LeftButton | Qt::RightButton)) &&
        (pos - pressPos_).manhattanLength() >= QApplication::startDragDistance()) {
        StartDrag(pressRow_, pressPos_);
    }
    if (dragging_) {
        FollowDrag(pos);
        return;
    }
    // A press on a row becomes a drag or nothing: a move shorter than the
    // drag distance must not extend the selection to rows never clicked.
    if (pressRow_ >= 0 && (event->buttons() & (Qt::LeftButton | Qt::RightButton))) return;
    QListWidget::mouseMoveEvent(event);
}

void CMyListCtrl::mouseReleaseEvent(QMouseEvent* event) {
    const int pressed = pressRow_;
    pressRow_ = -1;
    if (dragging_ && DragButton(event->button())) {
        menuHeld_ = false;
        EndDrag();
        return;
    }
    const QModelIndex released = indexAt(event->position().toPoint());
    QListWidget::mouseReleaseEvent(event);
    // A press that moved less than the drag distance is a click on the row
    // pressed, also when it is let go over the next one (Qt clicks only a row
    // pressed and released on).
    if (event->button() == Qt::LeftButton && pressed >= 0 && released.row() != pressed) emit itemClicked(item(pressed));
    if (menuHeld_ && event->button() == Qt::RightButton) {
        menuHeld_ = false;
        if (onContextMenu) onContextMenu(menuPos_);
    }
}

void CMyListCtrl::StartDrag(int row, const QPoint& pos) {
    dragging_ = true;
    dragRow_ = row;
    dropRow_ = -1;
    // The drag image: the row as the list paints it, following the cursor.
    const QRect rect = visualItemRect(item(row));
    dragImage_ = new QLabel(viewport());
    dragImage_->setPixmap(viewport()->grab(rect));
    dragImage_->setAttribute(Qt::WA_TransparentForMouseEvents);
    grabOffset_ = pos - rect.topLeft();
    dragImage_->move(pos - grabOffset_);
    dragImage_->show();
}

void CMyListCtrl::FollowDrag(const QPoint& pos) {
    if (dragImage_) dragImage_->move(pos - grabOffset_);
    const QModelIndex index = indexAt(pos);
    if (!index.isValid()) return;  // the drop row keeps its last value
    if (dropRow_ != -1) SetDropHighlight(dropRow_, false);
    dropRow_ = index.row();
    SetDropHighlight(dropRow_, true);
    viewport()->update();
}

void CMyListCtrl::SetDropHighlight(int row, bool on) {
    if (QListWidgetItem* it = item(row)) it->setBackground(on ? palette().highlight() : QBrush());
}

void CMyListCtrl::EndDrag() {
    dragging_ = false;
    delete dragImage_;
    dragImage_ = nullptr;
    if (dropRow_ != -1) SetDropHighlight(dropRow_, false);
    // The view's own press handling (a selection being dragged out) ends here.
    setState(QAbstractItemView::NoState);
    stopAutoScroll();

    // Rows selected before the drag stay selected; the moved row is too.
    std::vector<bool> selected(static_cast<size_t>(count()));
    for (int i = 0; i < count(); ++i) selected[static_cast<size_t>(i)] = item(i)->isSelected();
    const int at = MoveRow(*rows_, dragRow_, dropRow_, sorted_);
    if (at < 0) return;
    selected.erase(selected.begin() + dragRow_);
    selected.insert(selected.begin() + at, true);
    QListWidgetItem* moved = takeItem(dragRow_);
    insertItem(at, moved);
    for (int i = 0; i < count(); ++i) item(i)->setSelected(selected[static_cast<size_t>(i)]);
    if (onRowMoved) onRowMoved(dragRow_, at);
}

void CMyListCtrl::dragEnterEvent(QDragEnterEvent* event) {
    if (event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void CMyListCtrl::dragMoveEvent(QDragMoveEvent* event) {
    if (event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void CMyListCtrl::dropEvent(QDropEvent* event) {
    std::vector<std::string> paths;
    for (const QUrl& url : event->mimeData()->urls())
        if (url.isLocalFile()) paths.push_back(url.toLocalFile().toLocal8Bit().toStdString());
    event->acceptProposedAction();
    if (onFilesDropped && !paths.empty()) onFilesDropped(paths);
}

}  // namespace panelcast::app

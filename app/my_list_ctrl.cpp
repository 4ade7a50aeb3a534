#include "app/my_list_ctrl.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QScrollBar>
#include <QUrl>

#include "ops/image_rows.h"

namespace panelcast::app {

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

std::vector<std::string> CMyListCtrl::Rows() const {
    std::vector<std::string> rows;
    for (int i = 0; i < count(); ++i) rows.push_back(item(i)->text().toLocal8Bit().toStdString());
    return rows;
}

int CMyListCtrl::InsertRow(int index, const std::string& text) {
    std::vector<std::string> rows = Rows();
    const int at = panelcast::InsertRow(rows, index, text, sorted_);
    insertItem(at, QString::fromLocal8Bit(text.c_str()));
    return at;
}

std::vector<int> CMyListCtrl::SelectedRows() const {
    std::vector<int> rows;
    for (int i = 0; i < count(); ++i)
        if (item(i)->isSelected()) rows.push_back(i);
    return rows;
}

int CMyListCtrl::FirstSelectedRow() const {
    for (int i = 0; i < count(); ++i)
        if (item(i)->isSelected()) return i;
    return -1;
}

int CMyListCtrl::RowsPerPage() const {
    const int rowHeight = count() ? sizeHintForRow(0) : fontMetrics().height();
    return rowHeight > 0 ? std::max(1, viewport()->height() / rowHeight) : 1;
}

int CMyListCtrl::TopRow() const {
    const QModelIndex top = indexAt(QPoint(1, 1));
    return top.isValid() ? top.row() : 0;
}

void CMyListCtrl::mousePressEvent(QMouseEvent* event) {
    const QModelIndex index = indexAt(event->position().toPoint());
    pressRow_ = (event->button() == Qt::LeftButton || event->button() == Qt::RightButton) && index.isValid()
                    ? index.row()
                    : -1;
    pressPos_ = event->position().toPoint();
    QListWidget::mousePressEvent(event);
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
    QListWidget::mouseMoveEvent(event);
}

void CMyListCtrl::mouseReleaseEvent(QMouseEvent* event) {
    pressRow_ = -1;
    if (dragging_ && (event->button() == Qt::LeftButton || event->button() == Qt::RightButton)) {
        EndDrag();
        return;
    }
    QListWidget::mouseReleaseEvent(event);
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
    dragImage_->setWindowOpacity(0.7);
    grabOffset_ = pos - rect.topLeft();
    dragImage_->move(pos - grabOffset_);
    dragImage_->show();
    grabMouse();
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
    releaseMouse();

    std::vector<std::string> rows = Rows();
    const int at = MoveRow(rows, dragRow_, dropRow_, sorted_);
    if (at < 0) return;
    // Rows selected before the drag stay selected; the moved row is too.
    std::vector<bool> selected(static_cast<size_t>(count()));
    for (int i = 0; i < count(); ++i) selected[static_cast<size_t>(i)] = item(i)->isSelected();
    selected.erase(selected.begin() + dragRow_);
    selected.insert(selected.begin() + at, true);
    QListWidgetItem* moved = takeItem(dragRow_);
    moved->setText(QString::fromLocal8Bit(rows[static_cast<size_t>(at)].c_str()));
    insertItem(at, moved);
    for (int i = 0; i < count(); ++i) item(i)->setSelected(selected[static_cast<size_t>(i)]);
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

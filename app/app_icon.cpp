#include "app/app_icon.h"

#include <QPainter>
#include <QPixmap>

namespace panelcast::app {
namespace {

// A display panel with a downward arrow into it: an image going into the
// controller. Drawn on a 64-unit grid, as panelcast.svg.
QPixmap Draw(int size) {
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(size / 64.0, size / 64.0);
    p.setPen(QPen(QColor(0x1d, 0x2b, 0x3a), 3));
    p.setBrush(QColor(0x2f, 0x80, 0xc8));
    p.drawRoundedRect(QRectF(6, 14, 52, 40), 5, 5);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xe8, 0xf2, 0xfb));
    p.drawRect(QRectF(12, 20, 40, 28));
    p.setBrush(QColor(0xf0, 0x8a, 0x24));
    const QPointF arrow[] = {{26, 4}, {38, 4}, {38, 22}, {46, 22}, {32, 38}, {18, 22}, {26, 22}};
    p.drawPolygon(arrow, 7);
    return pixmap;
}

}  // namespace

QIcon ProgramIcon() {
    QIcon icon;
    for (int size : {16, 24, 32, 48, 64, 128}) icon.addPixmap(Draw(size));
    return icon;
}

}  // namespace panelcast::app

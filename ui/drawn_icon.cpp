#include "ui/drawn_icon.h"

namespace tavrin::ui {

QPixmap DrawnPixmap(int size, const IconDrawing& drawing) {
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    drawing(p, size);
    return pixmap;
}

QIcon DrawnIcon(std::initializer_list<int> sizes, const IconDrawing& drawing) {
    QIcon icon;
    for (const int size : sizes) icon.addPixmap(DrawnPixmap(size, drawing));
    return icon;
}

}  // namespace tavrin::ui

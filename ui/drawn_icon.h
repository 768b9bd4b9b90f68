#pragma once
// The programs' icons are drawn, not loaded: one drawing painted at each size the icon holds.

#include <QIcon>
#include <QPainter>
#include <QPixmap>
#include <functional>
#include <initializer_list>

namespace tavrin::ui {

// Draws an icon's picture with p in a square of size pixels.
using IconDrawing = std::function<void(QPainter& p, qreal size)>;

// drawing on a transparent pixmap of size x size, antialiased.
QPixmap DrawnPixmap(int size, const IconDrawing& drawing);

// An icon holding drawing at each of sizes, in that order.
QIcon DrawnIcon(std::initializer_list<int> sizes, const IconDrawing& drawing);

}  // namespace tavrin::ui

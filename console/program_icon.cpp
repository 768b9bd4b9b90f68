#include "console/program_icon.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include "ui/drawn_icon.h"

namespace tavrin::console {

namespace {

// A blue screen with a white play triangle and a red recording dot.
void Draw(QPainter& p, qreal s) {
    QLinearGradient gradient(0, 0, 0, s);
    gradient.setColorAt(0, QColor(0x2f, 0x7d, 0xe1));
    gradient.setColorAt(1, QColor(0x0b, 0x3a, 0x8c));
    p.setPen(Qt::NoPen);
    p.setBrush(gradient);
    p.drawRoundedRect(QRectF(s * 0.04, s * 0.12, s * 0.92, s * 0.76), s * 0.12, s * 0.12);
    QPainterPath play;
    play.moveTo(s * 0.34, s * 0.30);
    play.lineTo(s * 0.34, s * 0.70);
    play.lineTo(s * 0.68, s * 0.50);
    play.closeSubpath();
    p.setBrush(Qt::white);
    p.drawPath(play);
    p.setBrush(QColor(0xe5, 0x22, 0x22));
    p.drawEllipse(QPointF(s * 0.80, s * 0.24), s * 0.12, s * 0.12);
}

}  // namespace

QPixmap DrawProgramIcon(int size) { return ui::DrawnPixmap(size, Draw); }

QIcon ProgramIcon() { return ui::DrawnIcon({128, 64, 48, 32, 16}, Draw); }

}  // namespace tavrin::console

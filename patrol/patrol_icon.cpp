#include "patrol/patrol_icon.h"

#include <QLinearGradient>
#include <QPainter>

#include "ui/drawn_icon.h"

namespace tavrin::patrol {
namespace {

// A dark wall with four blue screens in two rows, a red recording dot on the first.
void Draw(QPainter& p, qreal s) {
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x22, 0x26, 0x2e));
    p.drawRoundedRect(QRectF(s * 0.02, s * 0.10, s * 0.96, s * 0.80), s * 0.10, s * 0.10);
    const qreal gap = s * 0.06, w = (s * 0.96 - 3 * gap) / 2, h = (s * 0.80 - 3 * gap) / 2;
    for (int row = 0; row < 2; ++row) {
        for (int column = 0; column < 2; ++column) {
            const QRectF screen(s * 0.02 + gap + column * (w + gap),
                                s * 0.10 + gap + row * (h + gap), w, h);
            QLinearGradient gradient(screen.topLeft(), screen.bottomLeft());
            gradient.setColorAt(0, QColor(0x2f, 0x7d, 0xe1));
            gradient.setColorAt(1, QColor(0x0b, 0x3a, 0x8c));
            p.setBrush(gradient);
            p.drawRoundedRect(screen, s * 0.03, s * 0.03);
        }
    }
    p.setBrush(QColor(0xe5, 0x22, 0x22));
    const qreal r = s * 0.07;
    p.drawEllipse(QPointF(s * 0.02 + gap + w - r * 1.4, s * 0.10 + gap + r * 1.4), r, r);
}

}  // namespace

QIcon PatrolIcon() { return ui::DrawnIcon({256, 128, 64, 48, 32, 24, 16}, Draw); }

}  // namespace tavrin::patrol

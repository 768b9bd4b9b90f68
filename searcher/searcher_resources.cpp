#include "searcher/searcher_resources.h"

#include <QPainter>

#include "searcher/main_window.h"
#include "ui/drawn_icon.h"

namespace tavrin::searcher {

QString LoadSearcherString(int id) {
    switch (id) {
        case IDS_ABOUTBOX:
            return QStringLiteral("关于 Tavrin搜索器(&A)...");
        case AFX_IDS_APP_TITLE:
            return QStringLiteral("Tavrin搜索器");
        default:
            return {};
    }
}

const ui::DialogTemplate& MainDialogTemplate() {
    using ui::ControlKind;
    static const ui::DialogTemplate tpl{
        IDD_GUICTRLPOINT_DIALOG,
        QStringLiteral("Tavrin搜索器"),
        319,
        201,
        QStringLiteral("MS Shell Dlg"),
        9,
        {
            {IDC_LIST_DEVICES, ControlKind::ListView, {}, 7, 7, 305, 169},
            {IDC_BTN_SEARCH, ControlKind::PushButton, QStringLiteral("搜索"), 11, 177, 50, 17},
            {IDC_BTN_CLEAR, ControlKind::PushButton, QStringLiteral("清除"), 72, 177, 50, 17},
            {IDC_BTN_AUTOREFRESH, ControlKind::PushButton, QStringLiteral("自动刷新"), 133, 177, 50,
             17},
            {IDC_BTN_CONFIG_IE, ControlKind::PushButton, QStringLiteral("配置IE"), 193, 177, 50,
             17},
            {IDC_BTN_MANUAL_LOGIN, ControlKind::PushButton, QStringLiteral("手动登录"), 253, 177,
             50, 17},
        },
    };
    return tpl;
}

namespace {

void Draw(QPainter& p, qreal size) {
    p.scale(size / 32.0, size / 32.0);
    // The host: a dark box with a lens.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x2b, 0x4c, 0x7e));
    p.drawRoundedRect(QRectF(2, 6, 22, 16), 3, 3);
    p.setBrush(QColor(0xe8, 0xee, 0xf6));
    p.drawEllipse(QPointF(13, 14), 5.5, 5.5);
    p.setBrush(QColor(0x1a, 0x1a, 0x1a));
    p.drawEllipse(QPointF(13, 14), 3, 3);
    p.setBrush(QColor(0xd3, 0x2f, 0x2f));  // the recording light
    p.drawEllipse(QPointF(20.5, 9.5), 1.6, 1.6);
    // The magnifier.
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(0xf0, 0xa0, 0x20), 2.6));
    p.drawEllipse(QPointF(21, 21), 5.5, 5.5);
    p.setPen(QPen(QColor(0xf0, 0xa0, 0x20), 3.4, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(25, 25), QPointF(30, 30));
}

}  // namespace

QIcon SearcherIcon() { return ui::DrawnIcon({16, 24, 32, 48, 64, 128, 256}, Draw); }

}  // namespace tavrin::searcher

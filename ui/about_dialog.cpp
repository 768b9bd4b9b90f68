#include "ui/about_dialog.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QUrl>

namespace tavrin::ui {

QUrl LinkUrl(const LinkControl& link) {
    if (link.kind == LinkKind::Mail)
        return QUrl(QStringLiteral("mailto:") + link.target + QStringLiteral("?body="));
    if (link.kind == LinkKind::File) return QUrl::fromLocalFile(link.target);
    return QUrl(link.target);
}

bool IsPlaceholderAddress(const QString& target) {
    const int at = target.lastIndexOf(QLatin1Char('@'));
    const QString host = at >= 0 ? target.mid(at + 1).toLower() : QUrl(target).host().toLower();
    if (host.isEmpty()) return false;
    for (const char* domain : {"example.com", "example.org", "example.net"}) {
        const QString d = QString::fromLatin1(domain);
        if (host == d || host.endsWith(QLatin1Char('.') + d)) return true;
    }
    for (const char* tld : {".example", ".invalid", ".test"}) {
        if (host.endsWith(QString::fromLatin1(tld))) return true;
    }
    return false;
}

CAboutDlg::CAboutDlg(const DialogTemplate& tpl, std::vector<LinkControl> links, const QIcon& icon,
                     QWidget* parent)
    : QDialog(parent), links_(std::move(links)) {
    const DialogUnits units = BuildDialog(this, tpl);
    setMouseTracking(true);

    for (const ControlTemplate& c : tpl.controls) {
        if (c.kind == ControlKind::Icon && !icon.isNull()) {
            // Icons have no id; find them by their place.
            for (QLabel* label : findChildren<QLabel*>(Qt::FindDirectChildrenOnly)) {
                if (label->pos() == QPoint(units.toPixelsX(c.x), units.toPixelsY(c.y)))
                    label->setPixmap(icon.pixmap(label->size()));
            }
        }
    }
    // Texts keep to one line and get the width they need where the template's font is
    // wider than the one it was laid out with (nothing sits to the right of these texts).
    for (QLabel* label : findChildren<QLabel*>(Qt::FindDirectChildrenOnly)) {
        if (label->text().isEmpty()) continue;
        label->setWordWrap(false);
        if (label->sizeHint().width() > label->width())
            label->resize(label->sizeHint().width(), label->height());
    }
    for (const LinkControl& link : links_) {
        QWidget* control = FindControl(this, link.id);
        // Plain static texts: their mouse messages belong to the dialog.
        if (control) control->setAttribute(Qt::WA_TransparentForMouseEvents);
        // A placeholder address is shown as plain text: no rectangle, no hand, no click.
        const bool live = control && !IsPlaceholderAddress(link.target) &&
                          (link.kind != LinkKind::File || QFileInfo::exists(link.target));
        rects_.push_back(live ? control->geometry() : QRect());
    }
    if (auto* ok = qobject_cast<QPushButton*>(FindControl(this, 1)))
        connect(ok, &QPushButton::clicked, this, &QDialog::accept);
}

void CAboutDlg::setVersionText(int controlId, const QString& text) {
    SetControlText(this, controlId, text);
}

int CAboutDlg::linkAt(const QPoint& pos) const {
    for (std::size_t i = 0; i < rects_.size(); ++i) {
        const QRect& r = rects_[i];
        if (r.isNull()) continue;
        // Strictly between the edges; the right and bottom edges lie at x + width, y + height.
        if (pos.x() > r.x() && pos.x() < r.x() + r.width() && pos.y() > r.y() &&
            pos.y() < r.y() + r.height())
            return static_cast<int>(i);
    }
    return -1;
}

void CAboutDlg::mouseMoveEvent(QMouseEvent* event) {
    if (linkAt(event->position().toPoint()) >= 0)
        setCursor(Qt::PointingHandCursor);
    else
        unsetCursor();
    QDialog::mouseMoveEvent(event);
}

void CAboutDlg::mousePressEvent(QMouseEvent* event) {
    // Only the left button alone, with neither Shift nor Ctrl held.
    const bool plainLeft = event->button() == Qt::LeftButton &&
                           event->buttons() == Qt::LeftButton &&
                           !(event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier));
    const int index = plainLeft ? linkAt(event->position().toPoint()) : -1;
    if (index >= 0) QDesktopServices::openUrl(LinkUrl(links_[static_cast<std::size_t>(index)]));
    QDialog::mousePressEvent(event);
}

}  // namespace tavrin::ui

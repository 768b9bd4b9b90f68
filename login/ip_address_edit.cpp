#include "login/ip_address_edit.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QRegularExpressionValidator>
#include <QStringList>

namespace tavrin::login {

IpAddressEdit::IpAddressEdit(QWidget* parent) : QFrame(parent) {
    // One framed field like an edit box; the four numbers and their dots sit inside it.
    setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    setBackgroundRole(QPalette::Base);
    setAutoFillBackground(true);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(2, 0, 2, 0);
    layout->setSpacing(0);
    auto* validator =
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,3}")), this);
    for (int i = 0; i < 4; ++i) {
        if (i > 0) layout->addWidget(new QLabel(QStringLiteral("."), this));
        auto* edit = new QLineEdit(this);
        edit->setObjectName(QStringLiteral("field%1").arg(i));
        edit->setValidator(validator);
        edit->setAlignment(Qt::AlignCenter);
        edit->setFrame(false);
        edit->installEventFilter(this);
        // Tab enters and leaves the whole address field, as with the platform's control.
        if (i > 0) edit->setFocusPolicy(Qt::ClickFocus);
        connect(edit, &QLineEdit::textEdited, this, [this, i] { onEdited(i); });
        layout->addWidget(edit, 1);
        fields_[static_cast<std::size_t>(i)] = edit;
    }
    setFocusProxy(fields_[0]);
}

void IpAddressEdit::setText(const QString& text) {
    const QStringList parts = text.split(QLatin1Char('.'));
    bool valid = parts.size() == 4;
    for (const QString& part : parts) {
        bool ok = false;
        const int value = part.toInt(&ok);
        valid = valid && ok && part.size() <= 3 && value >= 0 && value <= 255;
    }
    for (int i = 0; i < 4; ++i)
        field(i)->setText(valid ? QString::number(parts[i].toInt()) : QString());
}

QString IpAddressEdit::text() const {
    QStringList parts;
    for (int i = 0; i < 4; ++i)
        parts << (isBlank(i) ? QString() : QString::number(field(i)->text().toInt()));
    return parts.join(QLatin1Char('.'));
}

std::array<int, 4> IpAddressEdit::fields() const {
    std::array<int, 4> values{};
    for (int i = 0; i < 4; ++i) values[static_cast<std::size_t>(i)] = field(i)->text().toInt();
    return values;
}

bool IpAddressEdit::isBlank(int index) const { return field(index)->text().isEmpty(); }

void IpAddressEdit::setFieldFocus(int index) {
    if (index < 0 || index > 3) return;
    field(index)->setFocus(Qt::OtherFocusReason);
    field(index)->selectAll();
}

void IpAddressEdit::onEdited(int index) {
    QLineEdit* edit = field(index);
    if (edit->text().toInt() > 255) edit->setText(QStringLiteral("255"));
    // A full field moves on to the next one, as the platform's control does.
    if (edit->text().size() == 3 && index < 3) setFieldFocus(index + 1);
}

bool IpAddressEdit::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress) return QFrame::eventFilter(watched, event);
    int index = -1;
    for (int i = 0; i < 4; ++i)
        if (watched == field(i)) index = i;
    if (index < 0) return QFrame::eventFilter(watched, event);
    auto* key = static_cast<QKeyEvent*>(event);
    QLineEdit* edit = field(index);
    if (key->text() == QStringLiteral(".")) {
        if (!edit->text().isEmpty() && index < 3) setFieldFocus(index + 1);
        return true;
    }
    if (key->key() == Qt::Key_Backspace && edit->cursorPosition() == 0 && index > 0 &&
        !edit->hasSelectedText()) {
        setFieldFocus(index - 1);
        field(index - 1)->end(false);
        return true;
    }
    if (key->key() == Qt::Key_Left && edit->cursorPosition() == 0 && index > 0) {
        setFieldFocus(index - 1);
        field(index - 1)->end(false);
        return true;
    }
    if (key->key() == Qt::Key_Right && edit->cursorPosition() == edit->text().size() && index < 3) {
        field(index + 1)->setFocus(Qt::OtherFocusReason);
        field(index + 1)->home(false);
        return true;
    }
    return QFrame::eventFilter(watched, event);
}

}  // namespace tavrin::login

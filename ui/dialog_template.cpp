#include "ui/dialog_template.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QEvent>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QTreeWidget>
#include <cmath>

namespace tavrin::ui {
namespace {

// Windows' MulDiv: the product divided, rounded half away from zero.
int MulDiv(int value, int numerator, int denominator) {
    return static_cast<int>(std::lround(static_cast<double>(value) * numerator / denominator));
}

// The template font, or where the family is not installed (the usual case on Linux) a CJK
// font of the same size: on a Chinese Windows "MS Shell Dlg" is SimSun, whose metrics the
// templates' units were laid out with. The units come from the font's own height, so its
// Chinese glyphs fit the 8-unit labels; a Latin font with the Chinese glyphs taken from a
// taller fallback font cuts their bottom strokes. A Latin font is the last resort.
QFont TemplateFont(const DialogTemplate& tpl) {
    if (QFontDatabase::hasFamily(tpl.fontFamily)) return QFont(tpl.fontFamily, tpl.pointSize);
    for (const char* family : {"Noto Sans CJK SC", "WenQuanYi Micro Hei", "WenQuanYi Zen Hei",
                               "DejaVu Sans", "Noto Sans", "Liberation Sans"}) {
        if (QFontDatabase::hasFamily(QString::fromLatin1(family)))
            return QFont(QString::fromLatin1(family), tpl.pointSize);
    }
    QFont font;
    font.setStyleHint(QFont::SansSerif);
    font.setPointSize(tpl.pointSize);
    return font;
}

QWidget* MakeControl(QWidget* dialog, const ControlTemplate& c) {
    switch (c.kind) {
        case ControlKind::PushButton:
        case ControlKind::DefaultPushButton: {
            // Only the template's default-style buttons are default buttons; Enter is handled
            // for the whole dialog by EnterKey below.
            auto* button = new QPushButton(c.text, dialog);
            button->setAutoDefault(false);
            button->setDefault(c.kind == ControlKind::DefaultPushButton);
            return button;
        }
        case ControlKind::CheckBox:
            return new QCheckBox(c.text, dialog);
        case ControlKind::StaticText: {
            auto* label = new QLabel(c.text, dialog);
            label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
            label->setWordWrap(true);
            return label;
        }
        case ControlKind::Icon:
            return new QLabel(dialog);
        case ControlKind::Edit:
            return new QLineEdit(c.text, dialog);
        case ControlKind::PasswordEdit: {
            auto* edit = new QLineEdit(c.text, dialog);
            edit->setEchoMode(QLineEdit::Password);
            return edit;
        }
        case ControlKind::NumberEdit: {
            auto* edit = new QLineEdit(c.text, dialog);
            edit->setValidator(new QRegularExpressionValidator(
                QRegularExpression(QStringLiteral("[0-9]*")), edit));
            return edit;
        }
        case ControlKind::ComboBoxEdit: {
            auto* combo = new QComboBox(dialog);
            combo->setEditable(true);
            combo->setEditText(c.text);
            return combo;
        }
        case ControlKind::ListView: {
            auto* list = new QTreeWidget(dialog);
            list->setRootIsDecorated(false);
            list->setUniformRowHeights(true);
            list->setSelectionMode(QAbstractItemView::SingleSelection);
            list->setSelectionBehavior(QAbstractItemView::SelectRows);
            return list;
        }
        case ControlKind::Custom:
            return new QWidget(dialog);
    }
    return new QWidget(dialog);
}

// Enter as a dialog has it: a focused push button is pressed; with the focus elsewhere the
// template's first default-style button is pressed when it is shown and enabled (otherwise
// nothing happens), and a template without one ends the dialog as the framework's OK does.
// A control that uses Enter itself (a button, an open list) never passes it on to here.
class EnterKey : public QObject {
  public:
    EnterKey(QWidget* dialog, int defaultId)
        : QObject(dialog), dialog_(dialog), defaultId_(defaultId) {}

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched != dialog_ || event->type() != QEvent::KeyPress) return false;
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key != Qt::Key_Return && key != Qt::Key_Enter) return false;
        if (auto* focused = qobject_cast<QPushButton*>(dialog_->focusWidget())) {
            if (focused->isEnabled() && focused->isVisible()) focused->click();
            return true;
        }
        if (defaultId_ >= 0) {
            auto* button = qobject_cast<QPushButton*>(FindControl(dialog_, defaultId_));
            if (button && button->isEnabled() && button->isVisible()) button->click();
        } else if (auto* dialog = qobject_cast<QDialog*>(dialog_)) {
            dialog->accept();
        }
        return true;
    }

  private:
    QWidget* dialog_;
    int defaultId_;
};

}  // namespace

int DialogUnits::toPixelsX(int du) const { return MulDiv(du, static_cast<int>(baseX), 4); }
int DialogUnits::toPixelsY(int du) const { return MulDiv(du, static_cast<int>(baseY), 8); }

DialogUnits DialogUnitsFor(const QFont& font) {
    const QFontMetrics metrics(font);
    const int extent = metrics.horizontalAdvance(
        QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    // The average of the 52 letters, rounded the way the Windows dialog manager does.
    DialogUnits units;
    units.baseX = (extent / 26 + 1) / 2;
    units.baseY = metrics.height();
    return units;
}

DialogUnits BuildDialog(QWidget* dialog, const DialogTemplate& tpl) {
    const QFont font = TemplateFont(tpl);
    dialog->setFont(font);
    const DialogUnits units = DialogUnitsFor(font);
    dialog->setWindowTitle(tpl.caption);
    dialog->setFixedSize(units.toPixelsX(tpl.width), units.toPixelsY(tpl.height));
    for (const ControlTemplate& c : tpl.controls) {
        QWidget* control = MakeControl(dialog, c);
        if (c.id >= 0) control->setObjectName(QString::number(c.id));
        int height = units.toPixelsY(c.height);
        // A combo box template height includes its drop-down list; the closed box keeps its
        // natural height.
        if (c.kind == ControlKind::ComboBoxEdit) height = control->sizeHint().height();
        control->setGeometry(units.toPixelsX(c.x), units.toPixelsY(c.y), units.toPixelsX(c.width),
                             height);
    }
    int defaultId = -1;
    for (const ControlTemplate& c : tpl.controls) {
        if (c.kind == ControlKind::DefaultPushButton) {
            defaultId = c.id;
            break;
        }
    }
    dialog->installEventFilter(new EnterKey(dialog, defaultId));
    return units;
}

void FocusFirstControl(QWidget* dialog) {
    for (QObject* child : dialog->children()) {
        auto* control = qobject_cast<QWidget*>(child);
        if (control && !control->isWindow() && control->isEnabled() && !control->isHidden() &&
            (control->focusPolicy() & Qt::TabFocus)) {
            control->setFocus(Qt::TabFocusReason);
            return;
        }
    }
}

QWidget* FindControl(const QWidget* dialog, int id) {
    if (dialog == nullptr || id < 0) return nullptr;
    return dialog->findChild<QWidget*>(QString::number(id));
}

void EnableControl(QWidget* dialog, int id, bool enabled) {
    if (QWidget* control = FindControl(dialog, id)) control->setEnabled(enabled);
}

void SetControlText(QWidget* dialog, int id, const QString& text) {
    QWidget* control = FindControl(dialog, id);
    if (auto* button = qobject_cast<QAbstractButton*>(control))
        button->setText(text);
    else if (auto* label = qobject_cast<QLabel*>(control))
        label->setText(text);
    else if (auto* edit = qobject_cast<QLineEdit*>(control))
        edit->setText(text);
    else if (auto* combo = qobject_cast<QComboBox*>(control))
        combo->setEditText(text);
}

QString ControlText(const QWidget* dialog, int id) {
    QWidget* control = FindControl(dialog, id);
    if (auto* button = qobject_cast<QAbstractButton*>(control)) return button->text();
    if (auto* label = qobject_cast<QLabel*>(control)) return label->text();
    if (auto* edit = qobject_cast<QLineEdit*>(control)) return edit->text();
    if (auto* combo = qobject_cast<QComboBox*>(control)) return combo->currentText();
    return {};
}

void ShowControl(QWidget* dialog, int id, bool shown) {
    if (QWidget* control = FindControl(dialog, id)) control->setVisible(shown);
}

}  // namespace tavrin::ui

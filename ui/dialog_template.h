#pragma once
// Dialog resources as data: ids, kinds, captions and places in dialog units, turned into Qt
// widgets by one builder. Every control's objectName is its numeric id, so code and tests
// find controls by id (FindControl).

#include <QPushButton>
#include <QString>
#include <QWidget>
#include <vector>

namespace tavrin::ui {

enum class ControlKind {
    PushButton,
    DefaultPushButton,
    CheckBox,
    StaticText,
    Icon,
    Edit,          // QLineEdit
    PasswordEdit,  // QLineEdit in password mode
    NumberEdit,    // QLineEdit that takes digits only
    ComboBoxEdit,  // editable QComboBox with a drop-down list
    ListView,      // QTreeWidget in report mode
    Custom,        // placeholder QWidget the owner replaces or fills (video area, web view)
};

struct ControlTemplate {
    int id = -1;  // -1: no id (labels, icons)
    ControlKind kind = ControlKind::StaticText;
    QString text;
    int x = 0, y = 0, width = 0, height = 0;  // dialog units
};

struct DialogTemplate {
    int resourceId = 0;
    QString caption;
    int width = 0, height = 0;  // dialog units
    QString fontFamily = QStringLiteral("MS Shell Dlg");
    int pointSize = 9;
    std::vector<ControlTemplate> controls;  // template order = tab order
};

// Dialog base units of the template's font (the font falls back to the platform's sans serif
// when "MS Shell Dlg" is not installed): x = average width of the Latin alphabet, y = height.
struct DialogUnits {
    double baseX = 0, baseY = 0;
    int toPixelsX(int du) const;
    int toPixelsY(int du) const;
};
DialogUnits DialogUnitsFor(const QFont& font);

// Sets the dialog's font, fixed client size and caption, creates every control as a child at
// its place, in template order (tab order), and returns the units used.
DialogUnits BuildDialog(QWidget* dialog, const DialogTemplate& tpl);

// The keyboard focus on the first control in tab order that is shown, enabled and takes
// focus by Tab, as a dialog's initialisation ends (not on a default button).
void FocusFirstControl(QWidget* dialog);

// The control with that id, or nullptr.
QWidget* FindControl(const QWidget* dialog, int id);
template <typename T>
T* Control(const QWidget* dialog, int id) {
    return qobject_cast<T*>(FindControl(dialog, id));
}

// The one way a dialog handles a button: handler (a member function of the dialog or a
// callable) runs on each click, with the dialog as context. No-op for an unknown id.
template <typename Dialog, typename Handler>
void OnClicked(Dialog* dialog, int id, Handler handler) {
    if (auto* button = Control<QPushButton>(dialog, id))
        QObject::connect(button, &QPushButton::clicked, dialog, handler);
}

// Control-state operations by id (no-ops for unknown ids).
void EnableControl(QWidget* dialog, int id, bool enabled);
void SetControlText(QWidget* dialog, int id, const QString& text);
QString ControlText(const QWidget* dialog, int id);
void ShowControl(QWidget* dialog, int id, bool shown);

}  // namespace tavrin::ui

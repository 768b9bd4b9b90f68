#pragma once
// The IPv4 address field of the login dialog: four number fields of 0..255 separated by
// dots. A blank field reads as 0, like the platform's address control; the focus can be put
// on one field by its index.

#include <QFrame>
#include <QLineEdit>
#include <array>

namespace tavrin::login {

class IpAddressEdit : public QFrame {
    Q_OBJECT
  public:
    explicit IpAddressEdit(QWidget* parent = nullptr);

    // A dotted text fills the fields in order; anything that is not four numbers of 0..255
    // (the empty text included) leaves all four blank.
    void setText(const QString& text);
    // The four fields joined by dots, each as a decimal number; a blank field adds nothing
    // between its dots.
    QString text() const;

    // The four values, first field first; blank reads as 0.
    std::array<int, 4> fields() const;
    bool isBlank(int index) const;
    // Puts the keyboard focus into field index (0..3) and selects its text.
    void setFieldFocus(int index);
    QLineEdit* field(int index) const { return fields_[static_cast<std::size_t>(index)]; }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void onEdited(int index);

    std::array<QLineEdit*, 4> fields_{};
};

}  // namespace tavrin::login

#pragma once
// A label that a layout may make as narrow as it needs: a long text never widens what holds
// it. Plain text shows as much as fits with "…" where it is cut; rich text is clipped.

#include <QLabel>

namespace tavrin::patrol {

class ElidedLabel : public QLabel {
  public:
    explicit ElidedLabel(QWidget* parent);
    QSize minimumSizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace tavrin::patrol

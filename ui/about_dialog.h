#pragma once
// The About dialog of both programs, built from a dialog template. Link controls show their
// own address; the pointer turns into a hand strictly inside a link's rectangle and a plain
// left click there hands the address to the desktop (QDesktopServices::openUrl).

#include <QDialog>
#include <QIcon>
#include <QRect>
#include <QString>
#include <QUrl>
#include <vector>

#include "ui/dialog_template.h"

namespace tavrin::ui {

enum class LinkKind {
    Mail,  // opens "mailto:" + target + "?body="
    Web,   // opens target as it is
    File,  // opens the local file or directory named by target
};

struct LinkControl {
    int id = -1;     // control id in the template
    QString target;  // the address (mail address or page address)
    LinkKind kind = LinkKind::Web;
};

// What a click on the link opens.
QUrl LinkUrl(const LinkControl& link);

// True for an address in a domain reserved for examples (example.com, .org, .net, and the
// .example, .invalid, .test names): such a text is shown, but not as a link.
bool IsPlaceholderAddress(const QString& target);

class CAboutDlg : public QDialog {
    Q_OBJECT
  public:
    // links: in the order their rectangles are kept (mail link first). icon fills every Icon
    // control of the template. The link rectangles are taken here, in client coordinates.
    CAboutDlg(const DialogTemplate& tpl, std::vector<LinkControl> links, const QIcon& icon = {},
              QWidget* parent = nullptr);

    // Fills the (optional) version line, e.g. control 1032 of the searcher's form.
    void setVersionText(int controlId, const QString& text);

    const std::vector<LinkControl>& links() const { return links_; }
    const std::vector<QRect>& linkRects() const { return rects_; }
    // Index of the link whose rectangle holds pos strictly inside (edges are outside), or -1.
    int linkAt(const QPoint& pos) const;

  protected:
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

  private:
    std::vector<LinkControl> links_;
    std::vector<QRect> rects_;
};

}  // namespace tavrin::ui

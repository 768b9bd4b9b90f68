#pragma once
// The modeless schedule / storage browser window (dialog 135). Deletes itself when closed.
// It shows the host's pages only: a page's way elsewhere is refused, and the window says so
// once beside its buttons. A page's pop-up opens as another such window when the pop-up
// manager is off (配置IE) and stays on the host; otherwise it is blocked.

#include <QDialog>
#include <QPointer>
#include <QString>
#include <string>

#include "console/browser/web_view.h"
#include "ui/dialog_template.h"

class QLabel;
class QWebEngineNewWindowRequest;

namespace tavrin::console {

class CplayerGUIDlg;

// Control ids of dialog 135.
enum BrowserControlId : int {
    IDC_BROWSER = 101,
    IDC_BROWSER_LEFT = 1018,   // 格式化 / 添加课程
    IDC_BROWSER_RIGHT = 1019,  // 返回 / 显示课程表
};

inline constexpr const char* kSchedulePage = "showclass.cgi";
inline constexpr const char* kUsbPage = "usbget.htm";

ui::DialogTemplate BrowserDialogTemplate();  // dialog 135

class WebBrowerDlg : public QDialog {
    Q_OBJECT
  public:
    // Reads parent->state().browserPage during construction: the role for its whole life.
    explicit WebBrowerDlg(CplayerGUIDlg* parent);
    ~WebBrowerDlg() override;

    // What the window says about a refused address or a blocked pop-up; empty until then.
    QString notice() const;

    const std::string& page() const { return page_; }
    const QString& startUrl() const { return startUrl_; }
    CWebBrowser2& browser() { return browser_; }
    bool isScheduleRole() const { return page_ == kSchedulePage; }

  private:
    // A pop-up of opener's page: same role and start page, the request's page in its view.
    WebBrowerDlg(CplayerGUIDlg* parent, const WebBrowerDlg& opener,
                 QWebEngineNewWindowRequest& request);
    void build();
    bool createView(const CWebBrowser2* opener = nullptr);
    bool initDialog();
    void onLeftButton();
    void onRightButton();
    void onNewWindowRequested(QWebEngineNewWindowRequest& request);
    void say(const QString& text);
    // The console's current host address, with the HTTP port when it is not 80.
    QString hostPart() const;

    QPointer<CplayerGUIDlg> owner_;
    CWebBrowser2 browser_;
    QString startUrl_;
    std::string page_;
    QLabel* notice_ = nullptr;
};

}  // namespace tavrin::console

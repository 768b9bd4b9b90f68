#pragma once
// The modeless schedule / storage browser window (dialog 135). Deletes itself when closed.

#include <QDialog>
#include <QPointer>
#include <QString>
#include <string>

#include "dialog_template.h"
#include "web_browser2.h"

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

    const std::string& page() const { return page_; }
    const QString& startUrl() const { return startUrl_; }
    CWebBrowser2& browser() { return browser_; }
    bool isScheduleRole() const { return page_ == kSchedulePage; }

  private:
    bool initDialog();
    void onLeftButton();
    void onRightButton();

    QPointer<CplayerGUIDlg> owner_;
    CWebBrowser2 browser_;
    QString startUrl_;
    std::string page_;
};

}  // namespace tavrin::console

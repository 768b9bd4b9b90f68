#include "web_browser_dlg.h"

#include <QPushButton>

#include "ansi_text.h"
#include "cplayer_gui_dlg.h"
#include "message_box.h"
#include "request_forms.h"

namespace tavrin::console {

using ui::FromAnsi;

ui::DialogTemplate BrowserDialogTemplate() {
    using ui::ControlKind;
    ui::DialogTemplate t;
    t.resourceId = 135;
    t.caption = QStringLiteral("浏览器");
    t.width = 601;
    t.height = 308;
    t.pointSize = 8;
    t.controls = {
        {IDC_BROWSER_LEFT, ControlKind::PushButton, QStringLiteral("格式化"), 24, 284, 50, 18},
        {IDC_BROWSER_RIGHT, ControlKind::PushButton, QStringLiteral("返回"), 87, 284, 50, 17},
    };
    return t;
}

WebBrowerDlg::WebBrowerDlg(CplayerGUIDlg* parent) : QDialog(parent), owner_(parent) {
    // Escape and the close box both end in close(): the window goes, and this object with it.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint);
    ui::BuildDialog(this, BrowserDialogTemplate());
    if (auto* left = ui::Control<QPushButton>(this, IDC_BROWSER_LEFT))
        connect(left, &QPushButton::clicked, this, &WebBrowerDlg::onLeftButton);
    if (auto* right = ui::Control<QPushButton>(this, IDC_BROWSER_RIGHT))
        connect(right, &QPushButton::clicked, this, &WebBrowerDlg::onRightButton);
    initDialog();
}

WebBrowerDlg::~WebBrowerDlg() = default;

bool WebBrowerDlg::initDialog() {
    if (owner_ != nullptr) page_ = owner_->state().browserPage;
    QRect client = rect();
    client.setBottom(client.bottom() - 40);
    if (owner_ == nullptr || !browser_.Create(QString(), true, client, this, IDC_BROWSER))
        return false;  // only the two buttons, with their resource captions
    startUrl_ = FromAnsi(owner_->state().credentials.HostAddress()) + QLatin1Char('/') +
                QString::fromStdString(page_);
    if (isScheduleRole()) {
        ui::SetControlText(this, IDC_BROWSER_LEFT, QStringLiteral("添加课程"));
        ui::SetControlText(this, IDC_BROWSER_RIGHT, QStringLiteral("显示课程表"));
    }
    browser_.Navigate(startUrl_);
    return true;
}

void WebBrowerDlg::onLeftButton() {
    if (owner_ == nullptr) return;
    if (isScheduleRole()) {
        // The console's current address: it may have moved since the window opened.
        browser_.Navigate(FromAnsi(owner_->state().credentials.HostAddress()) +
                          QStringLiteral("/addclass.cgi"));
        return;
    }
    if (!ui::AskYesNo(this, QStringLiteral("这将格式化存储器请确保已经保存重要数据"))) return;
    const char* request = page_ == kUsbPage ? "usbformat=1" : "hddformat=1";
    std::string tail;
    const int result = SetParamWithReply(owner_->state().credentials.Snapshot(), request, tail);
    ui::ShowMessage(this,
                    result == 0 ? QStringLiteral("格式化成功") : QStringLiteral("格式化失败"));
}

void WebBrowerDlg::onRightButton() { browser_.Navigate(startUrl_); }

}  // namespace tavrin::console

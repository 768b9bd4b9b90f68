/*
 * Runs a modeless window around a web view whose start page comes from the console's state, with
 * two buttons whose meaning depends on that page. The public constructor lays out the controls
 * with build(), then initDialog() copies the page name, creates the view and navigates. The
 * private constructor serves pop-ups: it copies role and start address from its opener, creates
 * the view from the opener's browser and hands its page to the engine's request. Refused addresses
 * and blocked pop-ups both end in say(), which fills the notice beside the buttons.
 */
#include "console/browser/browser_dialog.h"

#include <QLabel>
#include <QPushButton>
#include <QWebEngineNewWindowRequest>
#include <QWebEngineView>

#include "console/main_window.h"
#include "protocol/request_forms.h"
#include "ui/ansi_text.h"
#include "ui/message_box.h"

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
    build();
    initDialog();
}

// Skips initDialog(): nothing is navigated here, because openIn() makes the engine load the
// requested page into this view.
WebBrowerDlg::WebBrowerDlg(CplayerGUIDlg* parent, const WebBrowerDlg& opener,
                           QWebEngineNewWindowRequest& request)
    : QDialog(parent), owner_(parent), startUrl_(opener.startUrl_), page_(opener.page_) {
    build();
    // In the opener's profile: the same origins, and the engine's pop-up needs its profile.
    if (!createView(&opener.browser_)) return;
    request.openIn(browser_.page());
}

WebBrowerDlg::~WebBrowerDlg() = default;

void WebBrowerDlg::build() {
    // Escape and the close box both end in close(): the window goes, and this object with it.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint);
    const ui::DialogUnits units = ui::BuildDialog(this, BrowserDialogTemplate());
    if (auto* left = ui::Control<QPushButton>(this, IDC_BROWSER_LEFT))
        connect(left, &QPushButton::clicked, this, &WebBrowerDlg::onLeftButton);
    if (auto* right = ui::Control<QPushButton>(this, IDC_BROWSER_RIGHT))
        connect(right, &QPushButton::clicked, this, &WebBrowerDlg::onRightButton);
    // Beside the buttons, in the strip under the view; hidden until there is something to say.
    notice_ = new QLabel(this);
    notice_->setObjectName(QStringLiteral("notice"));
    // In dialog units the notice spans x 150 to 590 of 601, clear of the right button, which ends
    // at 87 + 50 = 137.
    notice_->setGeometry(units.toPixelsX(150), units.toPixelsY(284), units.toPixelsX(440),
                         units.toPixelsY(18));
    notice_->setTextFormat(Qt::PlainText);
    notice_->hide();
}

// page_ must be set before this runs, because the captions depend on the role.
bool WebBrowerDlg::createView(const CWebBrowser2* opener) {
    QRect client = rect();
    client.setBottom(client.bottom() - 40);
    if (owner_ == nullptr || !browser_.Create(QString(), true, client, this, IDC_BROWSER, opener))
        return false;
    if (isScheduleRole()) {
        ui::SetControlText(this, IDC_BROWSER_LEFT, QStringLiteral("添加课程"));
        ui::SetControlText(this, IDC_BROWSER_RIGHT, QStringLiteral("显示课程表"));
    }
    connect(browser_.page(), &HostBoundPage::refused, this, [this](const QUrl&) {
        say(QStringLiteral("本窗口只显示主机的网页，其他地址不会打开。"));
    });
    connect(browser_.page(), &QWebEnginePage::newWindowRequested, this,
            &WebBrowerDlg::onNewWindowRequested);
    return true;
}

bool WebBrowerDlg::initDialog() {
    if (owner_ != nullptr) page_ = owner_->state().browserPage;
    // Without a view: only the two buttons, with their resource captions.
    if (!createView()) return false;
    // hostPart() dereferences owner_; for a null owner createView() has already returned false, so
    // this line is not reached.
    startUrl_ = hostPart() + QLatin1Char('/') + QString::fromStdString(page_);
    browser_.Navigate(startUrl_);
    return true;
}

// isHidden() tells whether the label itself was hidden; isVisible() would also be false while the
// window is not on screen.
QString WebBrowerDlg::notice() const { return notice_->isHidden() ? QString() : notice_->text(); }

void WebBrowerDlg::say(const QString& text) {
    notice_->setText(text);
    notice_->show();
}

void WebBrowerDlg::onNewWindowRequested(QWebEngineNewWindowRequest& request) {
    // Returning without openIn() leaves the request without a page, and that is what blocks the
    // pop-up.
    if (!browser_.policy().popups) {
        say(QStringLiteral("已阻止此网页的弹出窗口。"));
        return;
    }
    if (!browser_.page()->allows(request.requestedUrl())) {
        say(QStringLiteral("本窗口只显示主机的网页，其他地址不会打开。"));
        return;
    }
    // The parent is the console, not this window, so a pop-up stays open when its opener closes.
    auto* popup = new WebBrowerDlg(owner_, *this, request);
    popup->show();
}

void WebBrowerDlg::onLeftButton() {
    if (owner_ == nullptr) return;
    if (isScheduleRole()) {
        // hostPart(): the console's current address, it may have moved since the window opened.
        browser_.Navigate(hostPart() + QStringLiteral("/addclass.cgi"));
        return;
    }
    if (!ui::AskYesNo(this, QStringLiteral("这将格式化存储器请确保已经保存重要数据"))) return;
    // A page other than usbget.htm takes the hddformat branch.
    const char* request = page_ == kUsbPage ? "usbformat=1" : "hddformat=1";
    std::string tail;
    const int result = SetParamWithReply(owner_->state().credentials.Snapshot(), request, tail,
                                         owner_->httpPort());
    ui::ShowMessage(this,
                    result == 0 ? QStringLiteral("格式化成功") : QStringLiteral("格式化失败"));
}

// In a pop-up this is the opener's start address, not the page the pop-up was opened for.
void WebBrowerDlg::onRightButton() { browser_.Navigate(startUrl_); }

QString WebBrowerDlg::hostPart() const {
    QString host = FromAnsi(owner_->state().credentials.HostAddress());
    if (owner_->httpPort() != kHttpPort)
        host += QLatin1Char(':') + QString::number(owner_->httpPort());
    return host;
}

}  // namespace tavrin::console

#include "searcher/main_window.h"

#include <pwd.h>
#include <unistd.h>

#include <QContextMenuEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTreeWidget>
#include <cerrno>
#include <climits>

#include "browsersecurity/browser_security.h"
#include "credentials/credential_key.h"
#include "credentials/credential_store.h"
#include "hostlist/host_list.h"
#include "login/login_dialog.h"
#include "searcher/about_searcher.h"
#include "searcher/searcher_app.h"
#include "searcher/searcher_resources.h"
#include "searcher/vlc_directory.h"
#include "ui/ansi_text.h"
#include "ui/dialog_template.h"
#include "ui/message_box.h"
#include "ui/ui_thread.h"

namespace tavrin::searcher {
namespace {

const QString kDeviceText = QStringLiteral("Tavrin录播主机");

// The list view's grid lines: every cell gets its right and bottom edge drawn.
class GridLineDelegate : public QStyledItemDelegate {
  public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        QStyledItemDelegate::paint(painter, option, index);
        painter->save();
        painter->setPen(option.palette.color(QPalette::Mid));
        painter->drawLine(option.rect.topRight(), option.rect.bottomRight());
        painter->drawLine(option.rect.bottomLeft(), option.rect.bottomRight());
        painter->restore();
    }
};

// The current directory as the platform gives it (the code page's bytes), or nullopt.
std::optional<std::string> CurrentDirectory() {
    std::string buffer(PATH_MAX, '\0');
    if (!::getcwd(buffer.data(), buffer.size())) return std::nullopt;
    buffer.resize(std::char_traits<char>::length(buffer.c_str()));
    return buffer;
}

using credentials::CredentialFileFault;
using credentials::RefusedCredentialFile;
using hostlist::ClearDevices;
using hostlist::DiscoveryLoop;
using hostlist::IsDottedHostAddress;
using hostlist::ListRefreshLoop;
using hostlist::LivenessLoop;
using hostlist::TheDeviceList;

// What the operator is told about a refused credential file: which file, why, and the fix.
QString RefusedCredentialFileText(const RefusedCredentialFile& refused) {
    const QString path = QString::fromLocal8Bit(refused.path);
    const QString what =
        refused.keyFile ? QStringLiteral("凭据密钥文件") : QStringLiteral("凭据数据库");
    struct passwd entry {};
    struct passwd* me = nullptr;
    char buffer[1024];
    const QString user = ::getpwuid_r(::geteuid(), &entry, buffer, sizeof buffer, &me) == 0 && me
                             ? QString::fromLocal8Bit(me->pw_name)
                             : QString::number(::geteuid());
    QString why, fix;
    switch (refused.fault) {
        case CredentialFileFault::NotRegularFile:
            why = QStringLiteral("不是普通文件（或是符号链接）");
            fix = refused.keyFile
                      ? QStringLiteral("请换成只含16个字符密钥的普通文件（chmod 600 %1）").arg(path)
                      : QStringLiteral("请把它移走（将新建数据库，登录需重新记住）");
            break;
        case CredentialFileFault::OtherOwner:
            why = QStringLiteral("属于另一个用户（uid %1）").arg(refused.owner);
            fix = QStringLiteral("请由管理员执行 chown %1 %2 和 chmod 600 %2").arg(user, path);
            break;
        case CredentialFileFault::Unreadable:
            why = QStringLiteral("无法读取");
            fix = QStringLiteral("请执行 chmod 600 %1").arg(path);
            break;
        case CredentialFileFault::NotAKey:
            why = QStringLiteral("里不是16个字符的密钥");
            fix = QStringLiteral("请放回写入数据库时所用的密钥文件");
            break;
        default:
            why = QStringLiteral("的权限为%1，其他用户可以%2")
                      .arg(QString::number(refused.mode, 8).rightJustified(4, QLatin1Char('0')),
                           refused.keyFile ? QStringLiteral("读取") : QStringLiteral("改写"));
            fix = QStringLiteral("请执行 chmod 600 %1").arg(path);
            break;
    }
    return QStringLiteral("%1%2%3，因此未被使用，记住的登录现在无法读取；%4，然后重新启动本程序")
        .arg(what, path, why, fix);
}

}  // namespace

CGuiCtrlPointDlg::CGuiCtrlPointDlg(LoopPeriods periods, QWidget* parent)
    : QDialog(parent), periods_(periods), icon_(SearcherIcon()) {
    ui::BuildDialog(this, MainDialogTemplate());
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    listView_ = ui::Control<QTreeWidget>(this, IDC_LIST_DEVICES);
    listView_->setItemDelegate(new GridLineDelegate(listView_));
    listView_->setProperty("gridLines", true);
    listView_->viewport()->installEventFilter(this);
    connectCommands();
}

void CGuiCtrlPointDlg::connectCommands() {
    using Self = CGuiCtrlPointDlg;
    ui::OnClicked(this, IDC_BTN_CLEAR, &Self::OnBnClickedClear);
    ui::OnClicked(this, IDC_BTN_SEARCH, &Self::OnBnClickedSearch);
    ui::OnClicked(this, IDC_BTN_AUTOREFRESH, &Self::OnBnClickedAutoRefresh);
    ui::OnClicked(this, IDC_BTN_CONFIG_IE, &Self::OnBnClickedConfigIE);
    ui::OnClicked(this, IDC_BTN_MANUAL_LOGIN, &Self::OnBnClickedManualLogin);
}

CGuiCtrlPointDlg::~CGuiCtrlPointDlg() { StopThreads(); }

bool CGuiCtrlPointDlg::OnInitDialog() {
    autoRefresh_ = 0;

    // The window menu: X11 window managers keep their own, so the About item lives in the
    // window's context menu (right click anywhere on the window outside the list).
    const QString about = LoadSearcherString(IDS_ABOUTBOX);
    if (!about.isEmpty()) {
        systemMenu_ = new QMenu(this);
        systemMenu_->addSeparator();
        QAction* item = systemMenu_->addAction(about);
        item->setData(IDM_ABOUTBOX);
        connect(item, &QAction::triggered, this, [this] { OnSysCommand(IDM_ABOUTBOX); });
    }

    setWindowIcon(icon_);
    show();

    // Two centred columns of half the client width each.
    const int half = listView_->contentsRect().width() / 2;
    listView_->setColumnCount(2);
    listView_->setHeaderLabels({QStringLiteral("设备"), QStringLiteral("IP地址")});
    listView_->header()->setDefaultAlignment(Qt::AlignCenter);
    listView_->header()->setStretchLastSection(false);
    listView_->setColumnWidth(0, half);
    listView_->setColumnWidth(1, half);

    const std::optional<std::string> startup = CurrentDirectory();
    if (!startup) {
        ui::ShowMessage(this, QStringLiteral("获取当前路径错误"), ui::BoxButtons::Ok,
                        ui::BoxIcon::Error);
        return false;
    }
    databasePath_ = *startup;

    SetVlcCurrentDirectory(this, VersionClassOfThisPlatform());

    StartThreads();

    // The start-up directory read above, not VLC's. Here the separator is '/': a start-up
    // directory "/" gives "//nothing.db", which the file system takes as "/nothing.db".
    databasePath_ = *startup + "/nothing.db";
    credentials::CreateCredentialStore(databasePath_);
    // A database without its key stays as it is (a new key would lose its logins for good);
    // the operator is told once, at start, which file to put back.
    if (credentials::CredentialKeyMissingForDatabase(databasePath_)) {
        ui::ShowMessage(this,
                        QStringLiteral("找不到凭据密钥文件%1，%2中记住的登录无法读取；"
                                       "两个文件都未改动，放回密钥文件后重新启动本程序")
                            .arg(QString::fromLocal8Bit(credentials::CredentialKeyFile()),
                                 QString::fromLocal8Bit(databasePath_)),
                        ui::BoxButtons::Ok, ui::BoxIcon::Warning);
    } else if (const auto refused = credentials::RefusedCredentialFileFor(databasePath_)) {
        // Refused files would otherwise only be named on stderr, which a desktop start hides.
        ui::ShowMessage(this, RefusedCredentialFileText(*refused), ui::BoxButtons::Ok,
                        ui::BoxIcon::Warning);
    }
    return true;
}

void CGuiCtrlPointDlg::StartThreads() {
    // Fills are posted to the UI thread with the window as context; the window joins the
    // threads before it goes.
    auto requestFill = [this] { ui::Post(this, [this] { ShowDeviceList(); }); };
    const LoopPeriods periods = periods_;
    threads_.emplace_back([this, requestFill, periods](std::stop_token stop) {
        ListRefreshLoop(stop, autoRefresh_, requestFill, periods);
    });
    auto onInterfaces = [this](bool usable) {
        ui::Post(this, [this, usable] { OnInterfacesChanged(usable); });
    };
    threads_.emplace_back([periods, onInterfaces](std::stop_token stop) {
        DiscoveryLoop(stop, TheDeviceList(), periods, onInterfaces);
    });
    threads_.emplace_back(
        [periods](std::stop_token stop) { LivenessLoop(stop, TheDeviceList(), periods); });
}

void CGuiCtrlPointDlg::StopThreads() {
    for (auto& t : threads_) t.request_stop();
    for (auto& t : threads_) {
        if (t.joinable()) t.join();
    }
    threads_.clear();
}

void CGuiCtrlPointDlg::done(int result) {
    StopThreads();
    QDialog::done(result);
}

void CGuiCtrlPointDlg::ShowDeviceList() {
    const std::vector<std::string> addresses = TheDeviceList().Addresses();
    // A refill that shows the same hosts in the same order leaves the rows as they are: the
    // automatic refresh every 5 s then keeps the selected row and the scroll position.
    const int shown = listView_->topLevelItemCount();
    bool same = shown == static_cast<int>(addresses.size());
    for (int i = 0; same && i < shown; ++i)
        same = listView_->topLevelItem(i)->text(1) == QString::fromStdString(addresses[i]);
    if (same) return;
    listView_->clear();
    for (const std::string& address : addresses) {
        auto* row = new QTreeWidgetItem(listView_, {kDeviceText, QString::fromStdString(address)});
        row->setTextAlignment(0, Qt::AlignCenter);
        row->setTextAlignment(1, Qt::AlignCenter);
    }
}

void CGuiCtrlPointDlg::OnBnClickedSearch() { ShowDeviceList(); }

void CGuiCtrlPointDlg::OnBnClickedClear() {
    ClearDevices();
    listView_->clear();
}

void CGuiCtrlPointDlg::OnBnClickedAutoRefresh() {
    ++autoRefreshPresses_;
    if (autoRefreshPresses_ == 1) {
        ui::SetControlText(this, IDC_BTN_AUTOREFRESH, QStringLiteral("停止刷新"));
        autoRefresh_ = 1;
    } else if (autoRefreshPresses_ == 2) {
        ui::SetControlText(this, IDC_BTN_AUTOREFRESH, QStringLiteral("自动刷新"));
        autoRefresh_ = 0;
        autoRefreshPresses_ = 0;
    }
}

void CGuiCtrlPointDlg::OnBnClickedConfigIE() { browsersecurity::ConfigureBrowserSecurity(this); }

std::string CGuiCtrlPointDlg::SelectedAddress() const {
    const QList<QTreeWidgetItem*> selected = listView_->selectedItems();
    if (selected.isEmpty()) return {};
    return ui::ToAnsi(selected.first()->text(1));
}

void CGuiCtrlPointDlg::OnBnClickedManualLogin() { OpenLoginDialog(SelectedAddress()); }

void CGuiCtrlPointDlg::OnDblclkList() {
    if (listView_->selectedItems().isEmpty()) return;
    const std::string text = SelectedAddress();
    if (IsDottedHostAddress(text)) OpenLoginDialog(text);
}

void CGuiCtrlPointDlg::OpenLoginDialog(const std::string& hostAddress) {
    auto* dialog = new login::LoginDlg(hostAddress, databasePath_, TheApp().loginWorkers(), this);
    dialog->show();
}

void CGuiCtrlPointDlg::OnSysCommand(int id) {
    if ((id & 0xFFF0) == IDM_ABOUTBOX) OpenAboutDialog();
}

void CGuiCtrlPointDlg::OpenAboutDialog() { ShowSearcherAbout(this); }

void CGuiCtrlPointDlg::OnInterfacesChanged(bool usable) {
    // The window has no status line: a box, once, as the program tells the operator anything.
    if (usable || interfaceBoxOpen_) return;
    interfaceBoxOpen_ = true;
    ui::ShowMessage(this,
                    QStringLiteral("没有可用的网络接口，搜索不到主机；接上网络后将自动继续搜索"),
                    ui::BoxButtons::Ok, ui::BoxIcon::Warning);
    interfaceBoxOpen_ = false;
}

void CGuiCtrlPointDlg::contextMenuEvent(QContextMenuEvent* event) {
    if (systemMenu_) systemMenu_->popup(event->globalPos());
}

bool CGuiCtrlPointDlg::eventFilter(QObject* watched, QEvent* event) {
    // The list's double-click notification comes whether or not the click hit a row.
    if (watched == listView_->viewport() && event->type() == QEvent::MouseButtonDblClick) {
        ui::Post(this, [this] { OnDblclkList(); });
    }
    return QDialog::eventFilter(watched, event);
}

}  // namespace tavrin::searcher

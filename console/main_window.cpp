#include "console/main_window.h"

#include <vlc/vlc.h>

#include <algorithm>

#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QTimer>
#include <QUrl>
#include <QWindow>

#include "console/console_resources.h"
#include "console/program_icon.h"
#include "protocol/host_vocabulary.h"
#include "protocol/request_forms.h"
#include "recording/recording_poller.h"
#include "ui/about_dialog.h"
#include "ui/due_timer.h"
#include "ui/message_box.h"
#include "ui/ui_thread.h"

namespace tavrin::console {
namespace {

// Caption on or off on the live window. setWindowFlag would hide the window for a moment,
// and hiding a dialog ends its modal run, which is the whole program.
void SetCaptionShown(QWidget* window, bool shown) {
    const Qt::WindowFlags flags = window->windowFlags().setFlag(Qt::FramelessWindowHint, !shown);
    if (flags == window->windowFlags()) return;
    window->overrideWindowFlags(flags);
    if (QWindow* native = window->windowHandle()) native->setFlags(flags);
}

}  // namespace

QString ConsoleWindowTitle(const std::string& hostAddress) {
    QString program = QString::fromUtf8(kProgramTitle);
    if (hostAddress.empty()) return program;
    return program + QStringLiteral(" - ") + QString::fromStdString(hostAddress);
}

CplayerGUIDlg::CplayerGUIDlg(HostLogin login, QWidget* parent)
    : CplayerGUIDlg(std::optional<HostLogin>(std::move(login)), ConsoleSeams{}, parent) {}

CplayerGUIDlg::CplayerGUIDlg(std::optional<HostLogin> login, ConsoleSeams seams, QWidget* parent)
    : QDialog(parent), seams_(std::move(seams)) {
    ui::BuildDialog(this, MainDialogTemplate());
    normalClientSize_ = size();
    setAcceptDrops(true);
    connectCommands();
    initDialog(std::move(login));
}

CplayerGUIDlg::~CplayerGUIDlg() {
    // The poller reads ConsoleState: it ends before anything else goes.
    if (poller_) poller_->Stop();
    poller_.reset();
    preview_.reset();
    vlcLog_.reset();
    state_.previewInstance.reset();
}

bool CplayerGUIDlg::PreviewDisplayAvailable() {
    return QGuiApplication::platformName() == QLatin1String("xcb");
}

void CplayerGUIDlg::initDialog(std::optional<HostLogin> login) {
    setUpWindow();
    ui::EnableControl(this, IDC_START, true);
    ui::EnableControl(this, IDC_STOP, false);
    state_.playing = 0;
    state_.previewPlayer.reset();

    if (!login) {
        showText("无效参数");
        ui::Post(this, [this] { close(); });
        return;
    }
    const std::int32_t maintenanceFlag = login->maintenanceFlag;
    state_.credentials.Set(std::move(*login));
    ShowHostInTitle();
    state_.maintenanceMode = maintenanceFlag;
    state_.previewInstance.reset(preview::NewVlcInstance(0, nullptr));
    if (state_.previewInstance != nullptr) {
        // VLC tells why a stream shows nothing only in its log (a missing module).
        vlcLog_ = std::make_unique<preview::PreviewLog>(state_.previewInstance,
                                                        preview::PrintedVlcVerbosity());
        makePreview();
    }

    if (state_.maintenanceMode == 0) {
        StartPreview();
        const int port = seams_.httpPort;
        poller_ = std::make_unique<RecordingPoller>(
            state_,
            [port](const DeviceCredentials& credentials, std::string& value, std::stop_token stop) {
                return SetParamWithReply(credentials, host::kAlarmStatus, value, port,
                                         std::move(stop));
            },
            [this](const char* caption) {
                // The window stops the poller before it goes.
                ui::Post(this, [this, caption] {
                    ui::SetControlText(this, IDC_RECORD, QString::fromUtf8(caption));
                });
            },
            seams_.pollIntervalMs);
        poller_->Start();
    }
    if (state_.maintenanceMode == 1) {
        for (int id : kMaintenanceDisabled) ui::EnableControl(this, id, false);
    }
    savedVideoSize_ = video_->size();
    // As the dialog's initialisation ends: the first enabled control has the focus, whatever
    // the mode (not 全屏, the template's last default-style button).
    ui::FocusFirstControl(this);
}

void CplayerGUIDlg::ShowHostInTitle() {
    setWindowTitle(ConsoleWindowTitle(state_.credentials.HostAddress()));
}

void CplayerGUIDlg::PlaceForSlot(int slot) {
    QScreen* current = screen();
    if (current == nullptr) return;
    const QRect area = current->availableGeometry();
    const QPoint centred = area.center() - QPoint(width() / 2, height() / 2);
    // Nine places down the diagonal, then round again; none past the screen's right or
    // bottom edge while the window fits on it.
    const int step = (std::max(slot, 0) % 9) * kSlotOffset;
    QPoint at = centred + QPoint(step, step);
    at.setX(std::max(area.left(), std::min(at.x(), area.right() + 1 - width())));
    at.setY(std::max(area.top(), std::min(at.y(), area.bottom() + 1 - height())));
    move(at);
}

void CplayerGUIDlg::setUpWindow() {
    // X11 has no system menu to extend: a context menu on the window (right click, or
    // Alt+Space) carries the close item and the About item instead.
    systemMenu_ = new QMenu(this);
    QAction* close = systemMenu_->addAction(QStringLiteral("关闭(&C)\tAlt+F4"));
    connect(close, &QAction::triggered, this, &QWidget::close);
    const QString aboutText = QString::fromUtf8(kAboutMenuText);
    if (!aboutText.isEmpty()) {
        systemMenu_->addSeparator();
        QAction* about = systemMenu_->addAction(aboutText);
        about->setData(IDM_ABOUTBOX);
        connect(about, &QAction::triggered, this, [this] { systemCommand(IDM_ABOUTBOX); });
    }
    setContextMenuPolicy(Qt::CustomContextMenu);
    connect(this, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& pos) { systemMenu_->popup(mapToGlobal(pos)); });
    auto* altSpace = new QShortcut(QKeySequence(QStringLiteral("Alt+Space")), this);
    connect(altSpace, &QShortcut::activated, this,
            [this] { systemMenu_->popup(mapToGlobal(QPoint(0, 0))); });

    setWindowIcon(ProgramIcon());

    // The video area: a borderless edit in a native window that libvlc draws into, black
    // with blue text, light enough to read (WCAG AA asks 4.5:1; pure blue has 2.4:1).
    video_ = qobject_cast<QLineEdit*>(ui::FindControl(this, IDC_VIDEO));
    video_->setFrame(false);
    video_->setAttribute(Qt::WA_NativeWindow);
    QPalette palette = video_->palette();
    for (auto role : {QPalette::Base, QPalette::Window}) palette.setColor(role, Qt::black);
    palette.setColor(QPalette::Text, QColor::fromRgb(kVideoTextColour));
    video_->setPalette(palette);
    video_->setAutoFillBackground(true);

    // Escape is looked at before any control of this window sees it.
    qApp->installEventFilter(this);
}

void CplayerGUIDlg::connectCommands() {
    using Self = CplayerGUIDlg;
    const auto layout = [this](host::Layout l) {
        return [this, l] { sendLayout(host::LayoutRequest(l)); };
    };
    ui::OnClicked(this, IDC_START, &Self::StartPreview);
    ui::OnClicked(this, IDC_STOP, &Self::StopPreview);
    ui::OnClicked(this, IDC_FULLSCREEN, &Self::EnterFullScreen);
    ui::OnClicked(this, IDC_OUTSIDE1, layout(host::Layout::kOutside1));
    ui::OnClicked(this, IDC_DUAL, layout(host::Layout::kDual));
    ui::OnClicked(this, IDC_INSIDE1, layout(host::Layout::kInside1));
    ui::OnClicked(this, IDC_SINGLE, &Self::onSingleView);
    ui::OnClicked(this, IDC_OUTSIDE3, layout(host::Layout::kOutside3));
    ui::OnClicked(this, IDC_OUTSIDE2, layout(host::Layout::kOutside2));
    ui::OnClicked(this, IDC_QUAD, layout(host::Layout::kQuad));
    ui::OnClicked(this, IDC_WEB_PAGE, &Self::onWebPage);
    ui::OnClicked(this, IDC_RECORD, &Self::onRecord);
    ui::OnClicked(this, IDC_CHANGE_IP, &Self::onChangeIp);
    ui::OnClicked(this, IDC_REBOOT, &Self::onReboot);
    ui::OnClicked(this, IDC_FACTORY, &Self::onFactoryReset);
    ui::OnClicked(this, IDC_REPAIR_IE, &Self::onRepairIe);
    ui::OnClicked(this, IDC_USB, [this] { onStorage(true); });
    ui::OnClicked(this, IDC_HDD, [this] { onStorage(false); });
    ui::OnClicked(this, IDC_SCHEDULE, &Self::onSchedule);
}

void CplayerGUIDlg::systemCommand(int id) {
    if ((id & 0xFFF0) != IDM_ABOUTBOX) return;
    ui::CAboutDlg about(AboutDialogTemplate(),
                        {{IDC_ABOUT_MAIL, QString::fromUtf8(kAuthorAddress), ui::LinkKind::Mail},
                         {IDC_ABOUT_VLC, QString::fromUtf8(kVlcHomePage), ui::LinkKind::Web},
                         {IDC_ABOUT_WXSQLITE, QString::fromUtf8(kWxSqlitePage), ui::LinkKind::Web}},
                        ProgramIcon(), this);
    about.exec();
}

void CplayerGUIDlg::EnterFullScreen() {
    if (!fullScreen_) normalGeometry_ = geometry();
    fullScreen_ = true;
    setMinimumSize(0, 0);
    setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    SetCaptionShown(this, false);
    // The screen's area first: with no window manager to maximise it (a bare X server) the
    // window still covers the screen; a window manager then maximises it as usual.
    if (QScreen* current = screen()) setGeometry(current->availableGeometry());
    showMaximized();
    applyMaximizedLayout();
}

void CplayerGUIDlg::applyMaximizedLayout() {
    if (!(windowState() & Qt::WindowMaximized)) return;
    video_->setGeometry(0, 0, width(), height());
    for (int id : kFullScreenButtons) ui::ShowControl(this, id, false);
}

void CplayerGUIDlg::LeaveFullScreen() {
    const bool wasFullScreen = fullScreen_;
    fullScreen_ = false;
    SetCaptionShown(this, true);
    showNormal();
    setFixedSize(normalClientSize_);
    // The place it had: a window manager that restores the maximised window itself may
    // have lost it with the caption, and the size just set is asked for where the
    // maximised window was.
    if (wasFullScreen && normalGeometry_.isValid()) setGeometry(normalGeometry_);
    video_->setGeometry(10, 10, savedVideoSize_.width(), savedVideoSize_.height());
    for (int id : kFullScreenButtons) ui::ShowControl(this, id, true);
}

bool CplayerGUIDlg::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
        auto* widget = qobject_cast<QWidget*>(watched);
        if (widget != nullptr && (widget == this || isAncestorOf(widget))) {
            LeaveFullScreen();
            return true;  // consumed: Escape never closes the window
        }
    }
    return QDialog::eventFilter(watched, event);
}

void CplayerGUIDlg::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    applyMaximizedLayout();
}

void CplayerGUIDlg::changeEvent(QEvent* event) {
    QDialog::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange) applyMaximizedLayout();
}

void CplayerGUIDlg::dragEnterEvent(QDragEnterEvent* event) {
    if (event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void CplayerGUIDlg::dropEvent(QDropEvent* event) {
    // The first dropped file's path (at most 499 bytes, as the drop buffer holds) is shown in
    // the video area; nothing else uses it.
    const QList<QUrl> urls = event->mimeData()->urls();
    if (!urls.isEmpty()) {
        QByteArray path = urls.first().toLocalFile().toLocal8Bit().left(499);
        video_->setText(QString::fromLocal8Bit(path));
    }
    event->acceptProposedAction();
}

}  // namespace tavrin::console

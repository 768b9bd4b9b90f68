#pragma once
// The console's main window (dialog 102): video area, command buttons, ConsoleState.

#include <QDialog>
#include <QRect>
#include <QRgb>
#include <QSize>
#include <QStringList>
#include <atomic>
#include <cstdarg>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "console/console_state.h"
#include "preview/live_preview.h"
#include "preview/preview_log.h"
#include "preview/preview_notice.h"
#include "preview/reconnect_schedule.h"
#include "protocol/http_get.h"
#include "protocol/preview_address.h"
#include "protocol/udp_socket.h"

class QLineEdit;
class QMenu;

namespace tavrin::recording {
class RecordingPoller;
}

namespace tavrin::console {

// The preview's and the recording state's parts, shared with the wall.
using preview::kNoDecoderText;
using preview::kNoPictureText;
using preview::kNoVideoOutputText;
using preview::kReconnectingText;
using preview::PreviewProblem;
using preview::PreviewSituation;
using preview::ReconnectSchedule;
using recording::RecordingPoller;

// Where the window's requests go. The program always uses the defaults (the host's port 80,
// UDP broadcast to 255.255.255.255:8992, the host's RTSP address, the desktop's browser);
// tests point them at loopback responders and local files.
struct ConsoleSeams {
    int httpPort = kHttpPort;
    UdpEndpoint udpEndpoint;
    std::string previewAddress;  // empty: the host's RTSP address
    int pollIntervalMs = 5000;
    // How long an opened stream may go without a picture before the video area says so.
    int noPictureMs = 4000;
    // Starts the web browser detached; the default tries $BROWSER, x-www-browser, xdg-open.
    std::function<bool(const QString& program, const QStringList& arguments)> startProgram;
};

// The process-wide channel of the next 单画面 press (0..3).
int SingleViewChannel();

// "Tavrin播放器 - <host>": the program's title and the host the window shows, so that the
// consoles of several hosts can be told apart; the program's title alone without a host.
QString ConsoleWindowTitle(const std::string& hostAddress);

class CplayerGUIDlg : public QDialog {
    Q_OBJECT
  public:
    // A complete login: the window initialises and starts as its mode says.
    explicit CplayerGUIDlg(HostLogin login, QWidget* parent = nullptr);
    // No login (fewer than four arguments): "无效参数", then the window closes itself.
    CplayerGUIDlg(std::optional<HostLogin> login, ConsoleSeams seams, QWidget* parent = nullptr);
    ~CplayerGUIDlg() override;

    ConsoleState& state() { return state_; }

    // Preview start / stop. Callable from any thread: a call from another thread runs on the
    // UI thread and waits for it; starts and stops never overlap.
    void StartPreview();
    void StopPreview();
    // While previewing, a stream that ends or fails is started again by itself (schedule in
    // reconnect_schedule.h) until the picture is back or 停止 is pressed; the video area says
    // kReconnectingText meanwhile. playing stays 1 throughout. Without a picture the video
    // area says why (preview_notice.h): a missing VLC module, a stream without a picture.
    static constexpr const char* kReconnectingText = preview::kReconnectingText;
    bool reconnecting() const { return preview_ != nullptr && preview_->reconnecting(); }
    PreviewProblem previewProblem() const {
        return preview_ != nullptr ? preview_->moduleProblem() : PreviewProblem::None;
    }
    // The video area's text colour: a light blue that reads at 7.97:1 on its black.
    static constexpr QRgb kVideoTextColour = 0xFF60A0FF;
    int reconnectAttempts() const { return preview_ != nullptr ? preview_->attempts() : 0; }

    // The caption after the host address has changed (the network dialog moves it). UI thread.
    void ShowHostInTitle();
    // Where the window opens (before it is shown): slot 0 centred on its screen, slot n that
    // place moved n * kSlotOffset right and down, kept on the screen (window_slot.h).
    static constexpr int kSlotOffset = 32;
    void PlaceForSlot(int slot);

    void EnterFullScreen();
    void LeaveFullScreen();
    bool isFullScreenView() const { return fullScreen_; }

    // The system-menu command (id & 0xFFF0 == 16 opens the About dialog).
    void systemCommand(int id);
    // The menu standing in for the window's system menu (right click on the window, Alt+Space).
    QMenu* systemMenu() const { return systemMenu_; }

    QLineEdit* videoArea() const { return video_; }
    // The port of the host's HTTP interface (80 but in tests); every dialog of the window uses it.
    int httpPort() const { return seams_.httpPort; }
    bool pollerRunning() const { return poller_ != nullptr; }
    QSize savedVideoSize() const { return savedVideoSize_; }
    // The preview needs a native X11 window to draw into.
    static bool PreviewDisplayAvailable();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

  private:
    void initDialog(std::optional<HostLogin> login);
    void setUpWindow();
    // Each button's handler (ui::OnClicked).
    void connectCommands();
    void applyMaximizedLayout();
    void startPreviewOnUiThread();
    void stopPreviewOnUiThread();
    void releasePreview();
    // The live preview into the video area (main_window_preview.cpp), made once the instance is.
    void makePreview();
    // The video area's text for the preview's state (ConsoleNoticeText).
    void showPreviewNotice(preview::PreviewState state);

    // Commands (main_window_commands.cpp).
    void sendLayout(const std::string& assignments);
    void onSingleView();
    void onWebPage();
    void onRecord();
    void onChangeIp();
    void onReboot();
    void onFactoryReset();
    void onRepairIe();
    void onStorage(bool usb);
    void onSchedule();
    void openBrowser(const char* page);
    void showText(const char* utf8Text);
    bool askYesNo(const char* utf8Text);

    ConsoleState state_;
    ConsoleSeams seams_;
    QLineEdit* video_ = nullptr;
    QMenu* systemMenu_ = nullptr;
    QSize savedVideoSize_;
    QSize normalClientSize_;
    // The window's place and size before 全屏 (client area, screen coordinates).
    QRect normalGeometry_;
    bool fullScreen_ = false;
    std::unique_ptr<RecordingPoller> poller_;
    // Both go before the instance, the preview first. A missing module stays for the run
    // (libvlc loads its modules once).
    std::unique_ptr<preview::PreviewLog> vlcLog_;
    std::unique_ptr<preview::LivePreview> preview_;
};

}  // namespace tavrin::console

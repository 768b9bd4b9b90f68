// StartPreview / StopPreview: the host's RTSP picture through libvlc into the video area.

#include <malloc.h>
#include <vlc/vlc.h>

#include <QLineEdit>
#include <QTimer>

#include "console/console_resources.h"
#include "console/main_window.h"
#include "ui/dialog_template.h"
#include "ui/message_box.h"
#include "ui/ui_thread.h"

namespace tavrin::console {

std::string PreviewAddress(const std::string& hostAddress) {
    return "rtsp://" + hostAddress + ":8557/PSIA/Streaming/channels/2?videoCodecType=H.264";
}

// Both run on the UI thread, so a start and a stop never overlap; a call from a worker waits
// for the UI thread to run it.
void CplayerGUIDlg::StartPreview() {
    ui::RunAndWait(this, [this] { startPreviewOnUiThread(); });
}

void CplayerGUIDlg::StopPreview() {
    ui::RunAndWait(this, [this] { stopPreviewOnUiThread(); });
}

void CplayerGUIDlg::startPreviewOnUiThread() {
    const std::string host = state_.credentials.HostAddress();
    if (state_.playing == 1) {
        showText("Media is playing now.");
        return;
    }
    // Nothing to play into or from: no instance, no host address, no X11 window. The
    // preview stays idle.
    if (state_.previewInstance == nullptr || host.empty() || !PreviewDisplayAvailable()) return;
    openPlayer();
    if (state_.previewPlayer == nullptr) return;
    state_.playing = 1;
    ui::EnableControl(this, IDC_START, false);
    ui::EnableControl(this, IDC_STOP, true);
}

namespace {
constexpr libvlc_event_type_t kPlayerEvents[] = {
    libvlc_MediaPlayerEndReached, libvlc_MediaPlayerEncounteredError, libvlc_MediaPlayerVout};
}  // namespace

// The link from one player's libvlc events (on libvlc's threads) to the window.
void CplayerGUIDlg::PlayerEvents::OnEvent(const libvlc_event_t* event, void* data) {
    const auto* link = static_cast<const PlayerEvents*>(data);
    CplayerGUIDlg* window = link->window;
    const unsigned generation = link->generation;
    if (event->type == libvlc_MediaPlayerVout) {
        if (event->u.media_player_vout.new_count > 0)
            ui::Post(window, [window, generation] { window->pictureBack(generation); });
    } else {
        ui::Post(window, [window, generation] { window->previewLost(generation); });
    }
}

// The start sequence: media, player from it, media released, window, play.
void CplayerGUIDlg::openPlayer() {
    const std::string address = seams_.previewAddress.empty()
                                    ? PreviewAddress(state_.credentials.HostAddress())
                                    : seams_.previewAddress;
    const auto window = static_cast<uint32_t>(video_->winId());
    libvlc_media_t* media = libvlc_media_new_location(state_.previewInstance, address.c_str());
    if (media == nullptr) return;
    libvlc_media_player_t* player = libvlc_media_player_new_from_media(media);
    libvlc_media_release(media);
    if (player == nullptr) return;
    state_.previewPlayer.reset(player);
    playerEvents_ = std::make_unique<PlayerEvents>(PlayerEvents{this, ++playerGeneration_});
    libvlc_event_manager_t* events = libvlc_media_player_event_manager(player);
    for (libvlc_event_type_t type : kPlayerEvents)
        libvlc_event_attach(events, type, &PlayerEvents::OnEvent, playerEvents_.get());
    libvlc_media_player_set_xwindow(player, window);
    libvlc_media_player_play(player);
}

void CplayerGUIDlg::previewLost(unsigned generation) {
    if (generation != playerGeneration_ || state_.playing != 1) return;
    releasePreview();
    state_.playing = 1;  // reconnecting counts as playing
    showReconnecting(true);
    armRetry(reconnect_.Lost(ReconnectSchedule::Clock::now()));
}

void CplayerGUIDlg::pictureBack(unsigned generation) {
    if (generation != playerGeneration_ || state_.playing != 1) return;
    reconnect_.Reset();
    if (retryTimer_ != nullptr) retryTimer_->stop();
    showReconnecting(false);
}

void CplayerGUIDlg::retryDue() {
    if (state_.playing != 1) return;
    // An attempt that has brought no picture by now is given up: one in flight at most.
    releasePreview();
    state_.playing = 1;
    const auto now = ReconnectSchedule::Clock::now();
    openPlayer();
    armRetry(reconnect_.AttemptStarted(now));
}

void CplayerGUIDlg::armRetry(ReconnectSchedule::Clock::time_point due) {
    if (retryTimer_ == nullptr) {
        retryTimer_ = new QTimer(this);
        retryTimer_->setSingleShot(true);
        retryTimer_->setTimerType(Qt::PreciseTimer);
        connect(retryTimer_, &QTimer::timeout, this, [this] { retryDue(); });
    }
    const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(
        due - ReconnectSchedule::Clock::now());
    retryTimer_->start(static_cast<int>(std::max<std::int64_t>(0, wait.count())));
}

void CplayerGUIDlg::showReconnecting(bool shown) {
    video_->setAlignment(Qt::AlignCenter);
    video_->setText(shown ? QString::fromUtf8(kReconnectingText) : QString());
}

void CplayerGUIDlg::stopPreviewOnUiThread() {
    if (retryTimer_ != nullptr) retryTimer_->stop();
    reconnect_.Reset();
    releasePreview();
    showReconnecting(false);
    ui::EnableControl(this, IDC_START, true);
    ui::EnableControl(this, IDC_STOP, false);
    state_.playing = 0;
}

void CplayerGUIDlg::releasePreview() {
    if (state_.previewPlayer != nullptr) {
        // Detached first: no event callback runs once detach has returned.
        libvlc_event_manager_t* events = libvlc_media_player_event_manager(state_.previewPlayer);
        for (libvlc_event_type_t type : kPlayerEvents)
            libvlc_event_detach(events, type, &PlayerEvents::OnEvent, playerEvents_.get());
    }
    const bool hadPlayer = state_.previewPlayer != nullptr;
    state_.previewPlayer.reset();
    playerEvents_.reset();
    // A player's threads leave their freed memory in glibc's per-thread arenas: about 14 MB of
    // resident size per player, for ever, without this (every reconnect makes a player).
    if (hadPlayer) malloc_trim(0);
    state_.playing = 0;
}

}  // namespace tavrin::console

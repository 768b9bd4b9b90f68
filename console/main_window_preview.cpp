// StartPreview / StopPreview: the host's RTSP picture through libvlc into the video area.

#include <malloc.h>
#include <vlc/vlc.h>

#include <QLineEdit>
#include <QTimer>
#include <cstdint>

#include "console/console_resources.h"
#include "console/main_window.h"
#include "ui/dialog_template.h"
#include "ui/due_timer.h"
#include "ui/message_box.h"
#include "ui/ui_thread.h"

namespace tavrin::console {

using preview::PreviewNoticeText;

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
    showPreviewNotice();
}

namespace {
constexpr libvlc_event_type_t kPlayerEvents[] = {libvlc_MediaPlayerEndReached,
                                                 libvlc_MediaPlayerEncounteredError,
                                                 libvlc_MediaPlayerVout, libvlc_MediaPlayerPlaying};
}  // namespace

// The link from one player's libvlc events (on libvlc's threads) to the window.
void CplayerGUIDlg::PlayerEvents::OnEvent(const libvlc_event_t* event, void* data) {
    const auto* link = static_cast<const PlayerEvents*>(data);
    CplayerGUIDlg* window = link->window;
    const unsigned generation = link->generation;
    if (event->type == libvlc_MediaPlayerVout) {
        if (event->u.media_player_vout.new_count > 0)
            ui::Post(window, [window, generation] { window->pictureBack(generation); });
    } else if (event->type == libvlc_MediaPlayerPlaying) {
        ui::Post(window, [window, generation] { window->streamOpened(generation); });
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
    logGeneration_ = playerGeneration_;
    opened_ = false;
    hostAway_ = false;
    libvlc_event_manager_t* events = libvlc_media_player_event_manager(player);
    for (libvlc_event_type_t type : kPlayerEvents)
        libvlc_event_attach(events, type, &PlayerEvents::OnEvent, playerEvents_.get());
    libvlc_media_player_set_xwindow(player, window);
    libvlc_media_player_play(player);
}

void CplayerGUIDlg::previewLost(unsigned generation) {
    if (generation != playerGeneration_ || state_.playing != 1) return;
    // A stream that never opened says nothing of the picture: the host is away.
    if (!opened_) openedWithoutPicture_ = false;
    releasePreview();
    state_.playing = 1;  // reconnecting counts as playing
    retryTimer_->ArmAt(reconnect_.Lost(ReconnectSchedule::Clock::now()));
    showPreviewNotice();
}

void CplayerGUIDlg::pictureBack(unsigned generation) {
    if (generation != playerGeneration_ || state_.playing != 1) return;
    reconnect_.Reset();
    retryTimer_->Stop();
    noPictureTimer_->stop();
    picture_ = true;
    openedWithoutPicture_ = false;
    showPreviewNotice();
}

void CplayerGUIDlg::streamOpened(unsigned generation) {
    // A stream the host did not answer plays its failure: it opened nothing.
    if (generation != playerGeneration_ || state_.playing != 1 || picture_ || hostAway_) return;
    opened_ = true;
    // Counted from the first opening of an outage: attempts given up before then keep it.
    if (!noPictureTimer_->isActive() && !openedWithoutPicture_)
        noPictureTimer_->start(seams_.noPictureMs);
}

void CplayerGUIDlg::problemFound(unsigned generation, PreviewProblem problem) {
    if (generation != playerGeneration_ || state_.playing != 1) return;
    if (problem == PreviewProblem::Offline) return;  // the host answered: as any ending
    if (problem == PreviewProblem::HostAway) {
        // Nobody answered the plugin: the attempt says nothing of the picture.
        hostAway_ = true;
        opened_ = false;
        noPictureTimer_->stop();
        return;
    }
    if (problem == PreviewProblem::NoVideo) {
        // The host answered: no need to wait for the picture that cannot come.
        opened_ = true;
        openedWithoutPicture_ = true;
    } else {
        problem_ = problem;
    }
    showPreviewNotice();
}

void CplayerGUIDlg::retryDue() {
    if (state_.playing != 1) return;
    // An attempt that has brought no picture by now is given up: one in flight at most.
    releasePreview();
    state_.playing = 1;
    const auto now = ReconnectSchedule::Clock::now();
    openPlayer();
    retryTimer_->ArmAt(reconnect_.AttemptStarted(now));
}

void CplayerGUIDlg::showPreviewNotice() {
    const PreviewSituation situation{state_.playing == 1, picture_, problem_, openedWithoutPicture_,
                                     reconnect_.inOutage()};
    video_->setAlignment(Qt::AlignCenter);
    video_->setText(QString::fromUtf8(PreviewNoticeText(situation)));
}

void CplayerGUIDlg::stopPreviewOnUiThread() {
    retryTimer_->Stop();
    noPictureTimer_->stop();
    reconnect_.Reset();
    releasePreview();
    openedWithoutPicture_ = false;
    ui::EnableControl(this, IDC_START, true);
    ui::EnableControl(this, IDC_STOP, false);
    state_.playing = 0;
    showPreviewNotice();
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
    picture_ = false;
    opened_ = false;
    // A player's threads leave their freed memory in glibc's per-thread arenas: about 14 MB of
    // resident size per player, for ever, without this (every reconnect makes a player).
    if (hadPlayer) malloc_trim(0);
    state_.playing = 0;
}

}  // namespace tavrin::console

// StartPreview / StopPreview: the host's RTSP picture through libvlc into the video area.

#include <vlc/vlc.h>

#include <QLineEdit>

#include "console_resources.h"
#include "cplayer_gui_dlg.h"
#include "dialog_template.h"
#include "message_box.h"
#include "ui_thread.h"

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
    const std::string address =
        seams_.previewAddress.empty() ? PreviewAddress(host) : seams_.previewAddress;
    if (state_.playing == 1) {
        showText("Media is playing now.");
        return;
    }
    // Nothing to play into or from: no instance, no host address, no X11 window. The
    // preview stays idle.
    if (state_.previewInstance == nullptr || host.empty() || !PreviewDisplayAvailable()) return;
    const auto window = static_cast<uint32_t>(video_->winId());

    libvlc_media_t* media = libvlc_media_new_location(state_.previewInstance, address.c_str());
    if (media == nullptr) return;
    libvlc_media_player_t* player = libvlc_media_player_new_from_media(media);
    libvlc_media_release(media);
    if (player == nullptr) return;
    state_.previewPlayer.reset(player);
    libvlc_media_player_set_xwindow(player, window);
    libvlc_media_player_play(player);
    state_.playing = 1;
    ui::EnableControl(this, IDC_START, false);
    ui::EnableControl(this, IDC_STOP, true);
}

void CplayerGUIDlg::stopPreviewOnUiThread() {
    releasePreview();
    ui::EnableControl(this, IDC_START, true);
    ui::EnableControl(this, IDC_STOP, false);
    state_.playing = 0;
}

void CplayerGUIDlg::releasePreview() {
    state_.previewPlayer.reset();
    state_.playing = 0;
}

}  // namespace tavrin::console

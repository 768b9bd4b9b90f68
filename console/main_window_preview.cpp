// StartPreview / StopPreview: the host's RTSP picture through the live preview into the video
// area.

#include <QLineEdit>
#include <cstdint>

#include "console/console_resources.h"
#include "console/main_window.h"
#include "ui/dialog_template.h"
#include "ui/message_box.h"
#include "ui/ui_thread.h"

namespace tavrin::console {

// Both run on the UI thread, so a start and a stop never overlap; a call from a worker waits
// for the UI thread to run it.
void CplayerGUIDlg::StartPreview() {
    ui::RunAndWait(this, [this] { startPreviewOnUiThread(); });
}

void CplayerGUIDlg::StopPreview() {
    ui::RunAndWait(this, [this] { stopPreviewOnUiThread(); });
}

void CplayerGUIDlg::makePreview() {
    preview::LivePreview::Settings settings;
    settings.instance = state_.previewInstance;
    settings.log = vlcLog_.get();
    settings.noPictureAfter = std::chrono::milliseconds(seams_.noPictureMs);
    preview::LivePreview::Output output;
    output.xwindow = [this] { return static_cast<std::uint32_t>(video_->winId()); };
    preview_ = std::make_unique<preview::LivePreview>(
        nullptr, state_.previewPlayer, std::move(settings), std::move(output),
        [this](preview::PreviewState state) { showPreviewNotice(state); });
}

void CplayerGUIDlg::startPreviewOnUiThread() {
    const std::string host = state_.credentials.HostAddress();
    if (state_.playing == 1) {
        showText("Media is playing now.");
        return;
    }
    // Nothing to play into or from: no instance, no host address, no X11 window. The
    // preview stays idle.
    if (preview_ == nullptr || host.empty() || !PreviewDisplayAvailable()) return;
    // The host's address may have moved since the last start (the network dialog).
    preview_->SetAddress(seams_.previewAddress.empty() ? PreviewAddress(host)
                                                       : seams_.previewAddress);
    if (!preview_->Start()) {
        preview_->Stop();
        return;
    }
    state_.playing = 1;  // reconnecting counts as playing
    ui::EnableControl(this, IDC_START, false);
    ui::EnableControl(this, IDC_STOP, true);
    showPreviewNotice(preview_->state());
}

void CplayerGUIDlg::showPreviewNotice(preview::PreviewState state) {
    video_->setAlignment(Qt::AlignCenter);
    video_->setText(QString::fromUtf8(preview::ConsoleNoticeText(state)));
}

void CplayerGUIDlg::stopPreviewOnUiThread() {
    releasePreview();
    ui::EnableControl(this, IDC_START, true);
    ui::EnableControl(this, IDC_STOP, false);
    showPreviewNotice(preview::PreviewState::Idle);
}

void CplayerGUIDlg::releasePreview() {
    if (preview_ != nullptr) preview_->Stop();
    state_.playing = 0;
}

}  // namespace tavrin::console

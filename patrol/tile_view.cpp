#include "patrol/tile_view.h"

#include <vlc/vlc.h>

#include <QKeyEvent>
#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>

#include "patrol/tile_picture.h"
#include "preview/preview_address.h"
#include "protocol/host_code_page.h"
#include "protocol/host_vocabulary.h"
#include "protocol/request_forms.h"
#include "ui/ui_thread.h"

namespace tavrin::patrol {

namespace {

std::string TrimLineEnd(std::string text) {
    while (!text.empty() && (text.back() == '\r' || text.back() == '\n')) text.pop_back();
    return text;
}

}  // namespace

TileView::TileView(std::string address, const TileSettings& settings, DeviceCredentials login,
                   QWidget* parent)
    : QFrame(parent),
      address_(std::move(address)),
      settings_(settings),
      resizeTimer_(new QTimer(this)) {
    // A tile that grew or shrank much plays again at its new size once the resizing settled.
    resizeTimer_->setSingleShot(true);
    connect(resizeTimer_, &QTimer::timeout, this, [this] { preview_->Reopen(); });
    setObjectName(QString::fromStdString("tile-" + address_));
    setFocusPolicy(Qt::StrongFocus);
    setFrameShape(QFrame::Box);
    setLineWidth(2);
    setStyleSheet(QStringLiteral("TileView{background:black;border:2px solid #202020;}"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->setSpacing(0);
    // The picture, or the words of the state while there is none.
    video_ = new TilePicture(this);
    video_->setObjectName(QStringLiteral("video"));
    video_->setAlignment(Qt::AlignCenter);
    video_->setStyleSheet(QStringLiteral("background:black;color:#d0d0d0;font-size:16px;"));
    video_->setMinimumSize(32, 18);
    video_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    caption_ = new QLabel(this);
    caption_->setObjectName(QStringLiteral("caption"));
    caption_->setTextFormat(Qt::RichText);
    caption_->setStyleSheet(QStringLiteral("background:#181818;color:white;padding:2px;"));
    caption_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    layout->addWidget(video_, 1);
    layout->addWidget(caption_, 0);

    // The wall's one instance; frames at the size the tile shows (its size is set also while
    // its page waits hidden), through the stream output with key frames only.
    preview::LivePreview::Settings playing;
    playing.instance = settings_.vlc;
    playing.log = settings_.log;
    playing.address = preview::PreviewAddress(address_);
    playing.noPictureAfter = settings_.pictureDeadline;
    playing.resumeReconnecting = true;
    preview::LivePreview::Output output;
    output.ownerSeesPicture = true;
    output.prepare = [this](libvlc_media_t* media) {
        playerSize_ = pictureSize();
        if (!settings_.keyframes) return;
        libvlc_media_add_option(media, ":tavrin-rtsp-keyframes");
        video_->AttachKeyFrames(media, playerSize_);
    };
    output.attach = [this](libvlc_media_player_t* player) {
        if (!settings_.keyframes) video_->Attach(player, playerSize_);
    };
    output.detach = [this] { video_->Clear(); };
    preview_ = std::make_unique<preview::LivePreview>(nullptr, player_, std::move(playing),
                                                      std::move(output),
                                                      [this](TileState state) { setState(state); });
    // The picture is back once its first frame shows.
    connect(video_, &TilePicture::firstFrame, this, [this] { preview_->PictureShown(); });

    hasLogin_ = !login.userName.empty();
    login.hostAddress = address_;
    host_.credentials.Set(std::move(login));
    updateCaption();
}

TileView::~TileView() { Stop(); }

void TileView::Start() {
    if (started()) return;
    preview_->Start();
    if (hasLogin_) {
        const int port = settings_.httpPort;
        poller_ = std::make_unique<recording::RecordingPoller>(
            host_,
            [this, port, titleRead = false](const DeviceCredentials& credentials,
                                            std::string& value, std::stop_token stop) mutable {
                if (!titleRead) {
                    std::string title;
                    if (QueryParam(credentials, host::kTitle, title, port, stop) == 0) {
                        titleRead = true;
                        const std::string shown = HostToUtf8ForDisplay(TrimLineEnd(title));
                        // The tile stops the poller before it goes.
                        ui::Post(this, [this, shown] { setTitle(shown); });
                    }
                }
                return SetParamWithReply(credentials, host::kAlarmStatus, value, port,
                                         std::move(stop));
            },
            [this](const char*) {
                ui::Post(this, [this] {
                    setRecording((host_.alarmStatus.load() & host::kRecordingBit) != 0);
                });
            },
            settings_.pollIntervalMs);
        poller_->Start();
    }
}

void TileView::Stop() {
    if (!started()) return;
    if (poller_) poller_->Stop();
    poller_.reset();
    preview_->Stop();
}

void TileView::setState(TileState state) {
    state_ = state;
    video_->setText(QString::fromUtf8(TileStateText(state)));
    updateCaption();
}

void TileView::setTitle(const std::string& utf8) {
    title_ = utf8;
    updateCaption();
}

void TileView::setRecording(bool recording) {
    recording_ = recording;
    updateCaption();
}

void TileView::updateCaption() {
    QString text;
    if (recording_) text += QStringLiteral("<span style='color:#ff3030'>● REC</span>&nbsp;&nbsp;");
    if (!title_.empty())
        text += QString::fromUtf8(title_).toHtmlEscaped() + QStringLiteral("&nbsp;&nbsp;");
    text += QString::fromStdString(address_);
    const char* words = TileStateText(state_);
    if (*words != 0)
        text += QStringLiteral("&nbsp;&nbsp;<span style='color:#ffc040'>") +
                QString::fromUtf8(words) + QStringLiteral("</span>");
    caption_->setText(text);
    setAccessibleDescription(QString::fromUtf8(words));
}

QSize TileView::pictureSize() const {
    return QSize(width() - 4, height() - 4 - caption_->sizeHint().height());
}

// A tile that grew or shrank much (the window was maximised) asks for frames of its new size:
// the player starts again once the resizing has settled.
void TileView::resizeEvent(QResizeEvent* event) {
    QFrame::resizeEvent(event);
    if (player_ == nullptr || playerSize_.isEmpty()) return;
    const QSize now = pictureSize();
    const double ratio = static_cast<double>(now.width()) / std::max(1, playerSize_.width());
    if (ratio < 1.25 && ratio > 0.8) return;
    resizeTimer_->start(300);
}

void TileView::mouseDoubleClickEvent(QMouseEvent*) {
    emit openRequested(QString::fromStdString(address_));
}

void TileView::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        emit openRequested(QString::fromStdString(address_));
        return;
    }
    QFrame::keyPressEvent(event);
}

void TileView::focusInEvent(QFocusEvent* event) {
    setStyleSheet(QStringLiteral("TileView{background:black;border:2px solid #3080ff;}"));
    QFrame::focusInEvent(event);
}

void TileView::focusOutEvent(QFocusEvent* event) {
    setStyleSheet(QStringLiteral("TileView{background:black;border:2px solid #202020;}"));
    QFrame::focusOutEvent(event);
}

}  // namespace tavrin::patrol

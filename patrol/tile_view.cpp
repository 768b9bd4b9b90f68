#include "patrol/tile_view.h"

#include <vlc/vlc.h>

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>

#include "patrol/elided_label.h"
#include "patrol/tile_picture.h"
#include "protocol/host_text.h"
#include "protocol/host_vocabulary.h"
#include "protocol/preview_address.h"
#include "protocol/request_forms.h"
#include "ui/ui_thread.h"

namespace tavrin::patrol {

namespace {

// A value's first line, as tavrinctl reads the title.
std::string FirstLine(const std::string& value) {
    return value.substr(0, value.find_first_of("\r\n"));
}

constexpr char kCaptionStyle[] = "background:#181818;color:white;padding:2px;";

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
    // Under it the address, in a field of its own that nothing a host says can move, cover or
    // look like: first, whole, left to right, in its own colours. Then the host's title (plain
    // text, cut to what fits), then the recording mark and the state.
    addressLabel_ = new QLabel(QString::fromStdString(address_), this);
    addressLabel_->setObjectName(QStringLiteral("address"));
    addressLabel_->setTextFormat(Qt::PlainText);
    addressLabel_->setLayoutDirection(Qt::LeftToRight);
    addressLabel_->setStyleSheet(
        QStringLiteral("background:#28406a;color:white;font-weight:bold;padding:2px 4px;"));
    addressLabel_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    titleLabel_ = new ElidedLabel(this);
    titleLabel_->setObjectName(QStringLiteral("title"));
    titleLabel_->setTextFormat(Qt::PlainText);
    titleLabel_->setStyleSheet(QString::fromLatin1(kCaptionStyle));
    titleLabel_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    caption_ = new ElidedLabel(this);  // the tile's own words only
    caption_->setObjectName(QStringLiteral("caption"));
    caption_->setTextFormat(Qt::RichText);
    caption_->setStyleSheet(QString::fromLatin1(kCaptionStyle));
    caption_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    layout->addWidget(video_, 1);
    auto* captionRow = new QHBoxLayout;
    captionRow->setSpacing(0);
    captionRow->addWidget(addressLabel_, 0);
    captionRow->addWidget(titleLabel_, 1);
    captionRow->addWidget(caption_, 0);
    layout->addLayout(captionRow, 0);

    // The wall's one instance; frames at the size the tile shows (its size is set also while
    // its page waits hidden), through the stream output with key frames only.
    preview::LivePreview::Settings playing;
    playing.instance = settings_.vlc;
    playing.log = settings_.log;
    playing.address = PreviewAddress(address_);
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
                        const std::string shown = HostTextForOutput(FirstLine(title));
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
    title_ = ReplaceControls(utf8);
    updateCaption();
}

void TileView::setRecording(bool recording) {
    recording_ = recording;
    updateCaption();
}

void TileView::updateCaption() {
    titleLabel_->setText(QString::fromStdString(title_));
    QString text;
    if (recording_) text += QStringLiteral("<span style='color:#ff3030'>● REC</span>");
    const char* words = TileStateText(state_);
    if (*words != 0) {
        if (!text.isEmpty()) text += QStringLiteral("&nbsp;&nbsp;");
        text += QStringLiteral("<span style='color:#ffc040'>") + QString::fromUtf8(words) +
                QStringLiteral("</span>");
    }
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

#include "patrol/tile_view.h"

#include <malloc.h>
#include <vlc/vlc.h>

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>

#include "patrol/elided_label.h"
#include "patrol/tile_picture.h"
#include "preview/preview_address.h"
#include "protocol/host_text.h"
#include "protocol/host_vocabulary.h"
#include "protocol/request_forms.h"
#include "ui/due_timer.h"
#include "ui/ui_thread.h"

namespace tavrin::patrol {

using preview::ReconnectSchedule;

namespace {

constexpr libvlc_event_type_t kPlayerEvents[] = {libvlc_MediaPlayerEndReached,
                                                 libvlc_MediaPlayerEncounteredError};

// libvlc's track codecs, as VLC's headers (not libvlc's) spell them.
constexpr std::uint32_t FourCc(char a, char b, char c, char d) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(a)) |
           static_cast<std::uint32_t>(static_cast<unsigned char>(b)) << 8 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(c)) << 16 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(d)) << 24;
}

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
      retryTimer_(new ui::DueTimer(this, [this] { retryDue(); })),
      pictureTimer_(new QTimer(this)),
      resizeTimer_(new QTimer(this)) {
    pictureTimer_->setSingleShot(true);
    connect(pictureTimer_, &QTimer::timeout, this, [this] { pictureOverdue(playerGeneration_); });
    // A tile that grew or shrank much plays again at its new size once the resizing settled.
    resizeTimer_->setSingleShot(true);
    connect(resizeTimer_, &QTimer::timeout, this, [this] {
        if (!started_ || player_ == nullptr) return;
        releasePlayer();
        openPlayer();
    });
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
    // The picture is back once its first frame shows.
    connect(video_, &TilePicture::firstFrame, this, [this] { pictureBack(playerGeneration_); });
    layout->addWidget(video_, 1);
    auto* captionRow = new QHBoxLayout;
    captionRow->setSpacing(0);
    captionRow->addWidget(addressLabel_, 0);
    captionRow->addWidget(titleLabel_, 1);
    captionRow->addWidget(caption_, 0);
    layout->addLayout(captionRow, 0);

    hasLogin_ = !login.userName.empty();
    login.hostAddress = address_;
    host_.credentials.Set(std::move(login));
    updateCaption();
}

TileView::~TileView() { Stop(); }

void TileView::Start() {
    if (started_) return;
    started_ = true;
    setState(everPlayed_ ? TileState::Reconnecting : TileState::Connecting);
    openPlayer();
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
    if (!started_) return;
    started_ = false;
    if (poller_) poller_->Stop();
    poller_.reset();
    retryTimer_->Stop();
    pictureTimer_->stop();
    reconnect_.Reset();
    releasePlayer();
    setState(TileState::Idle);
}

void TileView::NoteFailure(TileState reason) {
    if (started_) failure_ = reason;
}

void TileView::PlayerEvents::OnEvent(const libvlc_event_t*, void* data) {
    const auto* link = static_cast<const PlayerEvents*>(data);
    TileView* tile = link->tile;
    const unsigned generation = link->generation;
    // libvlc's thread: the tile detaches before its player goes, so tile is alive here. Both
    // events end the stream; the picture's return is told by its first frame.
    ui::Post(tile, [tile, generation] { tile->lost(generation); });
}

// The console's start sequence, on the wall's one instance.
void TileView::openPlayer() {
    if (settings_.vlc == nullptr) return;
    const std::string address = preview::PreviewAddress(address_);
    libvlc_media_t* media = libvlc_media_new_location(settings_.vlc, address.c_str());
    if (media == nullptr) return;
    // Frames at the size the tile shows (its size is set also while its page waits hidden).
    playerSize_ = pictureSize();
    if (settings_.keyframes) {
        libvlc_media_add_option(media, ":tavrin-rtsp-keyframes");
        video_->AttachKeyFrames(media, playerSize_);
    }
    libvlc_media_player_t* player = libvlc_media_player_new_from_media(media);
    libvlc_media_release(media);
    if (player == nullptr) return;
    player_.reset(player);
    failure_ = TileState::Idle;
    playerEvents_ = std::make_unique<PlayerEvents>(PlayerEvents{this, ++playerGeneration_});
    libvlc_event_manager_t* events = libvlc_media_player_event_manager(player);
    for (libvlc_event_type_t type : kPlayerEvents)
        libvlc_event_attach(events, type, &PlayerEvents::OnEvent, playerEvents_.get());
    if (!settings_.keyframes) video_->Attach(player, playerSize_);
    libvlc_media_player_play(player);
    pictureTimer_->start(settings_.pictureDeadline);
}

void TileView::releasePlayer() {
    if (player_ == nullptr) return;
    // Detached first: no event callback runs once detach has returned.
    libvlc_event_manager_t* events = libvlc_media_player_event_manager(player_);
    for (libvlc_event_type_t type : kPlayerEvents)
        libvlc_event_detach(events, type, &PlayerEvents::OnEvent, playerEvents_.get());
    player_.reset();
    playerEvents_.reset();
    video_->Clear();
    // The player's threads leave their freed memory in glibc's per-thread arenas.
    malloc_trim(0);
}

void TileView::lost(unsigned generation) {
    if (generation != playerGeneration_ || !started_) return;
    releasePlayer();
    const auto now = ReconnectSchedule::Clock::now();
    const auto due = reconnect_.Lost(now);
    if (failure_ == TileState::NoVideo)
        setState(TileState::NoVideo);
    else if (!everPlayed_ || failure_ == TileState::Offline)
        setState(TileState::Offline);
    else
        setState(TileState::Reconnecting);
    retryTimer_->ArmAt(due);
}

void TileView::pictureBack(unsigned generation) {
    if (generation != playerGeneration_ || !started_) return;
    everPlayed_ = true;
    reconnect_.Reset();
    retryTimer_->Stop();
    pictureTimer_->stop();
    setState(TileState::Playing);
}

// A stream that plays video this machine has no decoder for shows nothing and never ends.
void TileView::pictureOverdue(unsigned generation) {
    if (generation != playerGeneration_ || !started_ || state_ == TileState::Playing ||
        player_ == nullptr)
        return;
    if (video_->hasPicture()) return;
    libvlc_media_t* media = libvlc_media_player_get_media(player_);
    if (media == nullptr) return;
    libvlc_media_track_t** tracks = nullptr;
    const unsigned count = libvlc_media_tracks_get(media, &tracks);
    bool video = false, hevc = false;
    for (unsigned i = 0; i < count; ++i) {
        if (tracks[i]->i_type != libvlc_track_video) continue;
        video = true;
        hevc = hevc || tracks[i]->i_codec == FourCc('h', 'e', 'v', 'c');
    }
    libvlc_media_tracks_release(tracks, count);
    libvlc_media_release(media);
    if (!video || libvlc_media_player_get_state(player_) != libvlc_Playing) return;
    releasePlayer();
    setState(hevc ? TileState::NoHevcDecoder : TileState::NoDecoder);
    // Nothing changes that soon: looked at again at the schedule's slow pace.
    retryTimer_->ArmAt(ReconnectSchedule::Clock::now() + ReconnectSchedule::kLatePeriod);
}

void TileView::retryDue() {
    if (!started_) return;
    // An attempt that has brought no picture by now is given up: one in flight at most.
    releasePlayer();
    const auto now = ReconnectSchedule::Clock::now();
    openPlayer();
    retryTimer_->ArmAt(reconnect_.AttemptStarted(now));
    // Away longer than the first minute: the host counts as off line.
    if (state_ == TileState::Reconnecting &&
        now - reconnect_.outageStart().value_or(now) > ReconnectSchedule::kEarlyPhase)
        setState(TileState::Offline);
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

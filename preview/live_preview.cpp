#include "preview/live_preview.h"

#include <malloc.h>
#include <vlc/vlc.h>

#include <QTimer>

#include "preview/preview_log.h"
#include "ui/due_timer.h"
#include "ui/ui_thread.h"

namespace tavrin::preview {

namespace {

constexpr libvlc_event_type_t kPlayerEvents[] = {libvlc_MediaPlayerEndReached,
                                                 libvlc_MediaPlayerEncounteredError,
                                                 libvlc_MediaPlayerVout, libvlc_MediaPlayerPlaying};

// The host of "rtsp://HOST:PORT/..." (or of another scheme's address), or empty.
std::string HostOfAddress(const std::string& address) {
    const std::size_t scheme = address.find("://");
    if (scheme == std::string::npos) return {};
    const std::size_t start = scheme + 3;
    const std::size_t end = address.find_first_of(":/?", start);
    return address.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

std::string FourCcText(std::uint32_t codec) {
    std::string text(4, ' ');
    for (int i = 0; i < 4; ++i) text[i] = static_cast<char>((codec >> (8 * i)) & 0xFF);
    return text;
}

}  // namespace

LivePreview::LivePreview(QObject* parent, VlcPlayer& player, Settings settings, Output output,
                         StateFn onState)
    : QObject(parent),
      player_(player),
      settings_(std::move(settings)),
      output_(std::move(output)),
      onState_(std::move(onState)),
      host_(HostOfAddress(settings_.address)),
      retryTimer_(new ui::DueTimer(this, [this] { retryDue(); })),
      noPictureTimer_(new QTimer(this)) {
    noPictureTimer_->setSingleShot(true);
    connect(noPictureTimer_, &QTimer::timeout, this, [this] { noPictureDue(); });
}

LivePreview::~LivePreview() {
    onState_ = nullptr;  // the owner is on its way down
    Stop();
}

PreviewProblem LivePreview::moduleProblem() const {
    if (settings_.log == nullptr) return PreviewProblem::None;
    if (output_.xwindow && settings_.log->WindowOutputMissing())
        return PreviewProblem::NoVideoOutput;
    if (!videoCodec_.empty() && settings_.log->DecoderMissing(videoCodec_))
        return PreviewProblem::NoDecoder;
    return PreviewProblem::None;
}

bool LivePreview::Start() {
    if (started_) return true;
    started_ = true;
    if (settings_.log != nullptr) settings_.log->Add(this);
    const bool made = settings_.instance == nullptr || openPlayer();
    update();
    return made;
}

void LivePreview::Stop() {
    if (!started_) return;
    retryTimer_->Stop();
    noPictureTimer_->stop();
    schedule_.Reset();
    releasePlayer();
    if (settings_.log != nullptr) settings_.log->Remove(this);
    started_ = false;
    offline_ = noVideo_ = withoutPicture_ = undecodable_ = false;
    if (!settings_.resumeReconnecting) reached_ = false;
    update();
}

void LivePreview::SetAddress(std::string address) {
    if (started_) return;
    settings_.address = std::move(address);
    host_ = HostOfAddress(settings_.address);
}

void LivePreview::Reopen() {
    if (!started_ || player_ == nullptr) return;
    releasePlayer();
    openPlayer();
}

void LivePreview::PictureShown() { pictureBack(playerGeneration_); }

// libvlc's threads: the preview detaches before its player goes, so it is alive here.
void LivePreview::PlayerEvents::OnEvent(const libvlc_event_t* event, void* data) {
    const auto* link = static_cast<const PlayerEvents*>(data);
    LivePreview* preview = link->preview;
    const unsigned generation = link->generation;
    if (event->type == libvlc_MediaPlayerVout) {
        if (event->u.media_player_vout.new_count > 0 && !preview->output_.ownerSeesPicture)
            ui::Post(preview, [preview, generation] { preview->pictureBack(generation); });
    } else if (event->type == libvlc_MediaPlayerPlaying) {
        ui::Post(preview, [preview, generation] { preview->streamOpened(generation); });
    } else {
        ui::Post(preview, [preview, generation] { preview->lost(generation); });
    }
}

// The start sequence: media, player from it, media released, output, play.
bool LivePreview::openPlayer() {
    if (settings_.instance == nullptr) return false;
    libvlc_media_t* media =
        libvlc_media_new_location(settings_.instance, settings_.address.c_str());
    if (media == nullptr) return false;
    if (output_.prepare) output_.prepare(media);
    libvlc_media_player_t* player = libvlc_media_player_new_from_media(media);
    libvlc_media_release(media);
    if (player == nullptr) return false;
    player_.reset(player);
    playerEvents_ = std::make_unique<PlayerEvents>(PlayerEvents{this, ++playerGeneration_});
    generation_ = playerGeneration_;
    opened_ = hostAway_ = false;
    libvlc_event_manager_t* events = libvlc_media_player_event_manager(player);
    for (libvlc_event_type_t type : kPlayerEvents)
        libvlc_event_attach(events, type, &PlayerEvents::OnEvent, playerEvents_.get());
    if (output_.xwindow) libvlc_media_player_set_xwindow(player, output_.xwindow());
    if (output_.attach) output_.attach(player);
    libvlc_media_player_play(player);
    return true;
}

void LivePreview::releasePlayer() {
    if (player_ == nullptr) return;
    // Detached first: no event callback runs once detach has returned.
    libvlc_event_manager_t* events = libvlc_media_player_event_manager(player_);
    for (libvlc_event_type_t type : kPlayerEvents)
        libvlc_event_detach(events, type, &PlayerEvents::OnEvent, playerEvents_.get());
    player_.reset();
    playerEvents_.reset();
    picture_ = false;
    opened_ = false;
    if (output_.detach) output_.detach();
    // What a player's threads freed stays in glibc's arenas unless given back (the arenas
    // themselves are few: NewVlcInstance).
    malloc_trim(0);
}

void LivePreview::lost(unsigned generation) {
    // A player ends with both its end and its error: the second finds it gone.
    if (generation != playerGeneration_ || !started_ || player_ == nullptr) return;
    // A stream that never opened says nothing of the picture: the host is away.
    if (!opened_) withoutPicture_ = undecodable_ = noVideo_ = false;
    releasePlayer();
    const auto now = ReconnectSchedule::Clock::now();
    const auto due = schedule_.Lost(now);
    // Never reached since the start: off line once an attempt has failed. A host that was
    // there is the reconnecting for the outage's first minute, whatever its attempts heard.
    if (!reached_) offline_ = true;
    offlineIfLong(now);
    retryTimer_->ArmAt(due);
    update();
}

void LivePreview::pictureBack(unsigned generation) {
    if (generation != playerGeneration_ || !started_ || player_ == nullptr) return;
    schedule_.Reset();
    retryTimer_->Stop();
    noPictureTimer_->stop();
    picture_ = reached_ = true;
    offline_ = noVideo_ = withoutPicture_ = undecodable_ = false;
    update();
}

void LivePreview::streamOpened(unsigned generation) {
    // A stream the host did not answer plays its failure: it opened nothing.
    if (generation != playerGeneration_ || !started_ || picture_ || hostAway_) return;
    opened_ = true;
    // Counted from the first opening of an outage: attempts given up before then keep it.
    if (!noPictureTimer_->isActive() && !withoutPicture_)
        noPictureTimer_->start(settings_.noPictureAfter);
}

// The stream opened some seconds ago and shows nothing: a decoder missing for its video, a
// picture that cannot be decoded, or no picture coming.
void LivePreview::noPictureDue() {
    if (!started_ || picture_) return;
    const bool videoTrack = readVideoCodec();
    NoPictureFacts facts;
    facts.videoTrack = videoTrack;
    facts.hevc = videoCodec_ == "hevc";
    facts.decoderMissing = moduleProblem() == PreviewProblem::NoDecoder;
    if (videoTrack) {
        // Sent to the decoders: the stream's packets (the session description's parameters
        // are no packets).
        libvlc_media_t* media = libvlc_media_player_get_media(player_);
        libvlc_media_stats_t stats{};
        if (media != nullptr && libvlc_media_get_stats(media, &stats))
            facts.videoDataCame = stats.i_demux_read_bytes > 0;
        if (media != nullptr) libvlc_media_release(media);
    }
    const PreviewState found = NoPictureState(facts);
    if (found != PreviewState::NoPicture &&
        libvlc_media_player_get_state(player_) == libvlc_Playing) {
        undecodable_ = found == PreviewState::Undecodable;
        // Nothing changes that soon: looked at again at the schedule's slow pace.
        releasePlayer();
        retryTimer_->ArmAt(ReconnectSchedule::Clock::now() + ReconnectSchedule::kLatePeriod);
    } else if (found == PreviewState::NoPicture) {
        withoutPicture_ = true;
    }
    update();
}

bool LivePreview::readVideoCodec() {
    if (player_ == nullptr) return false;
    libvlc_media_t* media = libvlc_media_player_get_media(player_);
    if (media == nullptr) return false;
    libvlc_media_track_t** tracks = nullptr;
    const unsigned count = libvlc_media_tracks_get(media, &tracks);
    bool video = false;
    for (unsigned i = 0; i < count; ++i)
        if (tracks[i]->i_type == libvlc_track_video) {
            video = true;
            videoCodec_ = FourCcText(tracks[i]->i_codec);
        }
    libvlc_media_tracks_release(tracks, count);
    libvlc_media_release(media);
    return video;
}

void LivePreview::retryDue() {
    if (!started_) return;
    // An attempt that has brought no picture by now is given up: one in flight at most.
    releasePlayer();
    const auto now = ReconnectSchedule::Clock::now();
    openPlayer();
    retryTimer_->ArmAt(schedule_.AttemptStarted(now));
    offlineIfLong(now);
    update();
}

// Away longer than the first minute: the host counts as off line.
void LivePreview::offlineIfLong(ReconnectSchedule::Clock::time_point now) {
    if (now - schedule_.outageStart().value_or(now) > ReconnectSchedule::kEarlyPhase)
        offline_ = true;
}

void LivePreview::noticed(unsigned generation, const VlcNotice& notice) {
    if (!started_) return;
    if (notice.host.empty()) {
        // The instance's modules: any preview whose stream it concerns says so now.
        readVideoCodec();
        update();
        return;
    }
    if (generation != playerGeneration_) return;
    switch (notice.problem) {
        case PreviewProblem::HostAway:
            // Nobody answered the plugin: the attempt says nothing of the picture.
            hostAway_ = true;
            opened_ = false;
            noPictureTimer_->stop();
            break;
        case PreviewProblem::NoVideo:
            // The host answered: no need to wait for the picture that cannot come.
            opened_ = true;
            noVideo_ = true;
            break;
        default:  // a host that answered with nothing that opens: as any ending
            break;
    }
    update();
}

PreviewState LivePreview::computeState() const {
    if (!started_) return PreviewState::Idle;
    if (picture_) return PreviewState::Playing;
    switch (moduleProblem()) {
        case PreviewProblem::NoVideoOutput:
            return PreviewState::NoVideoOutputModule;
        case PreviewProblem::NoDecoder:
            return videoCodec_ == "hevc" ? PreviewState::NoHevcDecoder : PreviewState::NoDecoder;
        default:
            break;
    }
    if (undecodable_) return PreviewState::Undecodable;
    if (noVideo_) return PreviewState::NoVideo;
    if (withoutPicture_) return PreviewState::NoPicture;
    if (offline_) return PreviewState::Offline;
    if (schedule_.inOutage() || (reached_ && settings_.resumeReconnecting))
        return PreviewState::Reconnecting;
    return PreviewState::Connecting;
}

void LivePreview::update() {
    const PreviewState now = computeState();
    if (now == state_) return;
    state_ = now;
    if (onState_) onState_(now);
}

}  // namespace tavrin::preview

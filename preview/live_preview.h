#pragma once
// One host's live preview, reconnecting by itself: the console's video area and every wall
// tile play through it. It makes and releases the libvlc player (into the owner's holder),
// hears its events (tagged with the player's generation: a late event of an older player is
// ignored), tries again on the reconnect schedule, looks at a stream that brings no picture,
// and tells its owner the state (PreviewState) on the UI thread. Where the picture goes is
// the owner's (Output). UI thread only, but the libvlc callbacks inside.

#include <QObject>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "preview/preview_notice.h"
#include "preview/reconnect_schedule.h"
#include "preview/vlc_handle.h"

class QTimer;
struct libvlc_event_t;
struct libvlc_instance_t;
struct libvlc_media_t;

namespace tavrin::ui {
class DueTimer;
}

namespace tavrin::preview {

class PreviewLog;

class LivePreview : public QObject {
    Q_OBJECT
  public:
    // Where the picture goes: a native window libvlc draws into, or the owner's own sink.
    struct Output {
        std::function<std::uint32_t()> xwindow;  // read at each player's start
        // Before the player is made from the media (options, a stream output).
        std::function<void(libvlc_media_t*)> prepare;
        // Before the player plays (libvlc's memory output).
        std::function<void(libvlc_media_player_t*)> attach;
        // After the player has gone.
        std::function<void()> detach;
        // The owner calls PictureShown() at its first frame; else libvlc's video output says so.
        bool ownerSeesPicture = false;
    };
    struct Settings {
        libvlc_instance_t* instance = nullptr;  // no instance: the preview never plays
        PreviewLog* log = nullptr;              // the instance's
        std::string address;                    // what libvlc plays (PreviewAddress)
        // How long an opened stream may go without a picture before it is looked at.
        std::chrono::milliseconds noPictureAfter{4000};
        // A preview started again after a picture counts as reconnecting (the wall's pages).
        bool resumeReconnecting = false;
    };
    using StateFn = std::function<void(PreviewState state)>;

    // player: where the owner keeps the current player (null while there is none).
    LivePreview(QObject* parent, VlcPlayer& player, Settings settings, Output output,
                StateFn onState);
    ~LivePreview() override;

    // Start returns whether a player could be made (it is started all the same when there
    // is no instance, and is not when the instance would not make one). Stop releases the
    // player at once and forgets the outage.
    bool Start();
    void Stop();
    // Another address, for the next start (while stopped).
    void SetAddress(std::string address);
    // The picture in a new player, as if it had been lost (its output changed size).
    void Reopen();
    // The owner's sink shows its first frame (Output::ownerSeesPicture).
    void PictureShown();

    PreviewState state() const { return state_; }
    bool started() const { return started_; }
    bool reconnecting() const { return schedule_.inOutage(); }
    int attempts() const { return schedule_.attempts(); }
    // A module missing that no retry mends (NoDecoder, NoVideoOutput) or None.
    PreviewProblem moduleProblem() const;
    const std::string& host() const { return host_; }

  private:
    friend class PreviewLog;
    struct PlayerEvents {
        static void OnEvent(const libvlc_event_t* event, void* data);
        LivePreview* preview;
        unsigned generation;
    };

    bool openPlayer();
    void releasePlayer();
    void lost(unsigned generation);
    void pictureBack(unsigned generation);
    void streamOpened(unsigned generation);
    void noPictureDue();
    void retryDue();
    void noticed(unsigned generation, const VlcNotice& notice);  // from the log
    bool readVideoCodec();  // whether the stream has video (its codec kept)
    void offlineIfLong(ReconnectSchedule::Clock::time_point now);
    void update();
    PreviewState computeState() const;

    VlcPlayer& player_;
    Settings settings_;
    Output output_;
    StateFn onState_;
    std::string host_;
    ui::DueTimer* retryTimer_;  // children of the preview
    QTimer* noPictureTimer_;
    ReconnectSchedule schedule_;
    std::unique_ptr<PlayerEvents> playerEvents_;
    unsigned playerGeneration_ = 0;
    std::atomic<unsigned> generation_{0};  // read by the log's callback

    PreviewState state_ = PreviewState::Idle;
    bool started_ = false;
    bool picture_ = false;
    bool reached_ = false;   // a picture has shown since the start
    bool opened_ = false;    // the current player's stream opened
    bool hostAway_ = false;  // nobody answered the current player
    bool offline_ = false;
    bool noVideo_ = false;         // the host offers no video
    bool withoutPicture_ = false;  // opened, and the wait went by without a picture
    bool undecodable_ = false;     // video data came, no picture
    std::string videoCodec_;       // the stream's video, as VLC's four letters, once known
};

}  // namespace tavrin::preview

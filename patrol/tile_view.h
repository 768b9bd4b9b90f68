#pragma once
// One tile of the wall: a host's live picture with its address, title, recording mark and
// state under it. It plays through the wall's libvlc instance into its video area, heals
// with the preview's reconnect schedule, and polls the recording state as the console does
// when a login for the host is known. Everything here runs on the UI thread but the poller.

#include <QFrame>
#include <chrono>
#include <memory>
#include <string>

#include "preview/live_preview.h"
#include "preview/preview_notice.h"
#include "preview/vlc_handle.h"
#include "protocol/http_get.h"
#include "recording/polled_host.h"
#include "recording/recording_poller.h"

class QLabel;
class QTimer;
struct libvlc_instance_t;

namespace tavrin::preview {
class PreviewLog;
}

namespace tavrin::patrol {

class TilePicture;

// A tile's state: the preview's, in the same words as the console's.
using TileState = preview::PreviewState;

inline const char* TileStateText(TileState state) { return preview::PreviewStateText(state); }

// What every tile shares, owned by the wall and outliving its tiles.
struct TileSettings {
    libvlc_instance_t* vlc = nullptr;
    preview::PreviewLog* log = nullptr;  // the instance's, telling a tile why it has no picture
    bool keyframes = false;
    int httpPort = kHttpPort;
    int pollIntervalMs = recording::kPollIntervalMs;
    // A picture that is not there this long after the stream opened is looked at: a stream
    // that plays but cannot be decoded shows nothing and never ends by itself.
    std::chrono::milliseconds pictureDeadline{4000};
};

class TileView : public QFrame {
    Q_OBJECT
  public:
    // login: the host's remembered login (user name and password), or empty: then neither
    // title nor recording state is asked (it would need one), the picture plays all the same.
    TileView(std::string address, const TileSettings& settings, DeviceCredentials login,
             QWidget* parent);
    ~TileView() override;

    const std::string& address() const { return address_; }
    TileState state() const { return preview_->state(); }
    bool recording() const { return recording_; }
    bool started() const { return preview_->started(); }

    // Plays and polls / stops both. Stop releases the player at once.
    void Start();
    void Stop();

  signals:
    void openRequested(const QString& address);

  protected:
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    QSize pictureSize() const;  // the frames' size for the tile's size now
    void setState(TileState state);
    void setTitle(const std::string& utf8);
    void setRecording(bool recording);
    void updateCaption();

    std::string address_;
    const TileSettings& settings_;
    std::string title_;
    TileState state_ = TileState::Idle;  // what the caption says
    bool recording_ = false;
    bool hasLogin_ = false;

    TilePicture* video_ = nullptr;
    QLabel* addressLabel_ = nullptr;
    QLabel* titleLabel_ = nullptr;  // the host's title, cleaned (title_)
    QLabel* caption_ = nullptr;     // the recording mark and the state's words
    QTimer* resizeTimer_;           // a child of the tile
    QSize playerSize_;              // what the player's frames were asked for
    recording::PolledHost host_;    // the host's login and recording state
    preview::VlcPlayer player_;
    std::unique_ptr<preview::LivePreview> preview_;  // plays into player_ and video_
    std::unique_ptr<recording::RecordingPoller> poller_;
};

}  // namespace tavrin::patrol

#pragma once
// A tile's picture, at the size the tile shows: libvlc scales each frame and hands it over
// into this object's memory, and Qt paints it. No video output window and no OpenGL context
// per tile.
//
// Two ways in. Live, through libvlc's memory output (Attach): VLC's converter scales every
// frame shown to I420 at the tile's size, and a frame that differs from the last one is turned
// into RGB here. With key frames only, that output would show the still picture again every
// 80 ms, each repeat through the scaler again; there the frames come from the stream output
// instead (AttachKeyFrames): decoded, scaled and turned into RGB by VLC, once per frame.

#include <QImage>
#include <QLabel>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

struct libvlc_media_player_t;
struct libvlc_media_t;

namespace tavrin::patrol {

// I420 planes of width x height (even, rows without padding) as RGB, BT.601 limited range.
QImage I420ToRgb(const unsigned char* planes, int width, int height);

// The frames' width for a tile area of `most` with key frames only: the stream output keeps
// the picture's aspect from the width alone, so the width is that of a 16:9 picture that fits
// (even, at least 16).
int KeyFrameWidth(QSize most);

class TilePicture : public QLabel {
    Q_OBJECT
    // The size of the frames shown (empty while there is none): what the tile decodes at.
    Q_PROPERTY(QSize frameSize READ frameSize)
  public:
    explicit TilePicture(QWidget* parent);
    ~TilePicture() override;

    // UI thread: the player draws its frames here from now on (callbacks on libvlc's
    // threads, at most the size the area has now). Set before the player plays.
    void Attach(libvlc_media_player_t* player, QSize most);
    // UI thread: the media's frames come here through the stream output, scaled to fit
    // `most`; for media that is played with key frames only. Before the player is made.
    void AttachKeyFrames(libvlc_media_t* media, QSize most);
    // UI thread, after the player has stopped: the last frame goes, the words show again.
    void Clear();
    bool hasPicture() const { return !shown_.isNull(); }
    QSize frameSize() const { return shown_.size(); }

  signals:
    // The first frame since Attach or Clear is on the screen.
    void firstFrame();

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    // libvlc's threads: the memory output.
    static unsigned Setup(void** opaque, char* chroma, unsigned* width, unsigned* height,
                          unsigned* pitches, unsigned* lines);
    static void Cleanup(void* opaque);
    static void* Lock(void* opaque, void** planes);
    static void Unlock(void* opaque, void* picture, void* const* planes);
    static void Display(void* opaque, void* picture);
    // libvlc's threads: the stream output.
    static void KeyFrameBuffer(void* opaque, std::uint8_t** buffer, std::size_t size);
    static void KeyFrameReady(void* opaque, std::uint8_t* buffer, int width, int height,
                              int bitsPerPixel, std::size_t size, std::int64_t pts);

    void takeFrame();  // UI thread: the newest converted frame, for painting
    // libvlc's thread: whether the I420 frame in pixels_ is new, and if so its RGB form.
    bool convertIfNew();

    // Written and read by libvlc's threads (one player at a time) while it plays.
    std::vector<unsigned char> pixels_;            // the frame as libvlc writes it: I420, or RGB
    unsigned sourceWidth_ = 0, sourceHeight_ = 0;  // of the I420 frame
    std::uint64_t lastSample_ = 0;
    std::atomic<int> wantWidth_{0}, wantHeight_{0};

    std::mutex mutex_;  // guards what follows
    QImage converted_;  // the newest new frame at the tile's size
    unsigned frames_ = 0;

    unsigned taken_ = 0;  // UI thread
    QImage shown_;
};

}  // namespace tavrin::patrol

#pragma once
// A tile's picture: libvlc hands each frame as decoded (I420, the stream's size) into this
// object's memory, and only a frame that differs from the last one is scaled to the tile's
// size, turned into RGB and painted with Qt. No video output window and no OpenGL context per
// tile; VLC's output shows a still picture again several times a second (key frames only),
// and those repeats cost a copy, not a conversion or a paint.

#include <QImage>
#include <QLabel>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

struct libvlc_media_player_t;

namespace tavrin::patrol {

class TilePicture : public QLabel {
    Q_OBJECT
  public:
    explicit TilePicture(QWidget* parent);
    ~TilePicture() override;

    // UI thread: the player draws its frames here from now on (callbacks on libvlc's
    // threads, at most the size the area has now). Set before the player plays.
    void Attach(libvlc_media_player_t* player, QSize most);
    // UI thread, after the player has stopped: the last frame goes, the words show again.
    void Clear();
    bool hasPicture() const { return !shown_.isNull(); }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    // libvlc's threads.
    static unsigned Setup(void** opaque, char* chroma, unsigned* width, unsigned* height,
                          unsigned* pitches, unsigned* lines);
    static void Cleanup(void* opaque);
    static void* Lock(void* opaque, void** planes);
    static void Unlock(void* opaque, void* picture, void* const* planes);
    static void Display(void* opaque, void* picture);

    void takeFrame();  // UI thread: the newest converted frame, for painting
    // libvlc's thread: whether the frame in planes_ is new, and if so its RGB form.
    bool convertIfNew();

    // Written and read by libvlc's threads (one player at a time), between Setup and Cleanup.
    std::vector<unsigned char> planes_;  // Y, U, V of the stream's size
    unsigned sourceWidth_ = 0, sourceHeight_ = 0;
    std::uint64_t lastSample_ = 0;
    std::atomic<int> wantWidth_{0}, wantHeight_{0};

    std::mutex mutex_;  // guards what follows
    QImage converted_;  // the newest new frame at the tile's size
    unsigned frames_ = 0;

    unsigned taken_ = 0;  // UI thread
    QImage shown_;
};

}  // namespace tavrin::patrol

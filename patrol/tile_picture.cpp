#include "patrol/tile_picture.h"

#include <vlc/vlc.h>

#include <QPainter>
#include <algorithm>
#include <cstring>
#include <string>

#include "ui/ui_thread.h"

namespace tavrin::patrol {

TilePicture::TilePicture(QWidget* parent) : QLabel(parent) {}

TilePicture::~TilePicture() = default;

void TilePicture::Attach(libvlc_media_player_t* player, QSize most) {
    wantWidth_ = std::max(16, most.width());
    wantHeight_ = std::max(16, most.height());
    libvlc_video_set_format_callbacks(player, &TilePicture::Setup, &TilePicture::Cleanup);
    libvlc_video_set_callbacks(player, &TilePicture::Lock, &TilePicture::Unlock,
                               &TilePicture::Display, this);
}

int KeyFrameWidth(QSize most) {
    const int fit = std::min(most.width(), most.height() * 16 / 9);
    return std::max(16, fit & ~1);
}

// The stream output decodes, scales (keeping the aspect) and packs each frame as RGB; its
// memory module calls back with it, once per frame. Callbacks and data are given as numbers
// in the chain; no sound or subtitles go that way.
void TilePicture::AttachKeyFrames(libvlc_media_t* media, QSize most) {
    const auto number = [](auto pointer) {
        return std::to_string(reinterpret_cast<std::intptr_t>(pointer));
    };
    const std::string chain =
        ":sout=#transcode{vcodec=RV32,width=" + std::to_string(KeyFrameWidth(most)) +
        "}:smem{video-prerender-callback=" + number(&TilePicture::KeyFrameBuffer) +
        ",video-postrender-callback=" + number(&TilePicture::KeyFrameReady) +
        ",video-data=" + number(this) + "}";
    libvlc_media_add_option(media, chain.c_str());
    libvlc_media_add_option(media, ":no-sout-audio");
    libvlc_media_add_option(media, ":no-sout-spu");
}

void TilePicture::KeyFrameBuffer(void* opaque, std::uint8_t** buffer, std::size_t size) {
    auto* self = static_cast<TilePicture*>(opaque);
    // A frame is far below this; anything bigger is not one.
    if (size == 0 || size > std::size_t{64} << 20) {
        *buffer = nullptr;
        return;
    }
    self->pixels_.resize(size);
    *buffer = self->pixels_.data();
}

void TilePicture::KeyFrameReady(void* opaque, std::uint8_t*, int width, int height,
                                int bitsPerPixel, std::size_t size, std::int64_t) {
    auto* self = static_cast<TilePicture*>(opaque);
    // The output's format may count padding rows that the packed frame does not have: the
    // frame's height follows from its size.
    if (bitsPerPixel != 32 || width < 1 || height < 1) return;
    const std::size_t row = static_cast<std::size_t>(width) * 4;
    const std::size_t rows = size / row;
    if (rows * row != size || rows == 0 || rows > static_cast<std::size_t>(height) ||
        size > self->pixels_.size())
        return;
    // Each frame here is a new one: no repeats to tell apart.
    QImage frame = QImage(self->pixels_.data(), width, static_cast<int>(rows),
                          static_cast<qsizetype>(row), QImage::Format_RGB32)
                       .copy();
    {
        std::lock_guard lock(self->mutex_);
        self->converted_ = std::move(frame);
        ++self->frames_;
    }
    ui::Post(self, [self] { self->takeFrame(); });
}

void TilePicture::Clear() {
    {
        std::lock_guard lock(mutex_);
        converted_ = QImage();
        taken_ = frames_;
    }
    shown_ = QImage();
    update();
}

// I420 at the size the tile shows (aspect kept): VLC's converter scales each frame (it runs
// for every frame shown, repeats too, since the decoder's pictures are padded), the colours
// are turned into RGB here, for new frames only.
unsigned TilePicture::Setup(void** opaque, char* chroma, unsigned* width, unsigned* height,
                            unsigned* pitches, unsigned* lines) {
    auto* self = static_cast<TilePicture*>(*opaque);
    const double sw = *width, sh = *height;
    const double scale =
        std::min(1.0, std::min(self->wantWidth_.load() / sw, self->wantHeight_.load() / sh));
    const unsigned w = std::max(2u, static_cast<unsigned>(sw * scale) & ~1u);
    const unsigned h = std::max(2u, static_cast<unsigned>(sh * scale) & ~1u);
    std::memcpy(chroma, "I420", 4);  // NOLINT(bugprone-not-null-terminated-result): a FourCC
    *width = w;
    *height = h;
    pitches[0] = w;
    pitches[1] = pitches[2] = w / 2;
    lines[0] = h;
    lines[1] = lines[2] = h / 2;
    self->sourceWidth_ = w;
    self->sourceHeight_ = h;
    self->pixels_.assign(static_cast<std::size_t>(w) * h * 3 / 2, 0);
    self->lastSample_ = 0;
    return 1;
}

void TilePicture::Cleanup(void*) {}

void* TilePicture::Lock(void* opaque, void** planes) {
    auto* self = static_cast<TilePicture*>(opaque);
    unsigned char* y = self->pixels_.data();
    const std::size_t luma = static_cast<std::size_t>(self->sourceWidth_) * self->sourceHeight_;
    planes[0] = y;
    planes[1] = y + luma;
    planes[2] = y + luma + luma / 4;
    return nullptr;
}

void TilePicture::Unlock(void*, void*, void* const*) {}

void TilePicture::Display(void* opaque, void*) {
    auto* self = static_cast<TilePicture*>(opaque);
    // The tile stops its player (which ends these calls) before it goes.
    if (self->convertIfNew()) ui::Post(self, [self] { self->takeFrame(); });
}

namespace {

unsigned char Clamp(int v) { return static_cast<unsigned char>(v < 0 ? 0 : v > 255 ? 255 : v); }

}  // namespace

QImage I420ToRgb(const unsigned char* planes, int width, int height) {
    QImage out(width, height, QImage::Format_RGB32);
    const auto w = static_cast<std::size_t>(width);
    const unsigned char* yp = planes;
    const unsigned char* up = yp + w * static_cast<std::size_t>(height);
    const unsigned char* vp = up + w / 2 * static_cast<std::size_t>(height / 2);
    // BT.601 limited range in integers.
    for (int row = 0; row < height; ++row) {
        const unsigned char* yr = yp + static_cast<std::size_t>(row) * w;
        const unsigned char* ur = up + static_cast<std::size_t>(row / 2) * (w / 2);
        const unsigned char* vr = vp + static_cast<std::size_t>(row / 2) * (w / 2);
        auto* line = reinterpret_cast<QRgb*>(out.scanLine(row));
        for (int x = 0; x < width; ++x) {
            const int c = 298 * (yr[x] - 16);
            const int d = ur[x / 2] - 128, e = vr[x / 2] - 128;
            line[x] =
                qRgb(Clamp((c + 409 * e + 128) >> 8), Clamp((c - 100 * d - 208 * e + 128) >> 8),
                     Clamp((c + 516 * d + 128) >> 8));
        }
    }
    return out;
}

bool TilePicture::convertIfNew() {
    const unsigned sw = sourceWidth_, sh = sourceHeight_;
    const std::size_t luma = static_cast<std::size_t>(sw) * sh;
    if (sw == 0 || pixels_.size() < luma * 3 / 2) return false;
    // A repeat of the last frame is told by a sample of its luma (every 61st byte).
    std::uint64_t sample = 1469598103934665603ull;
    for (std::size_t i = 0; i < luma; i += 61) sample = (sample ^ pixels_[i]) * 1099511628211ull;
    if (sample == lastSample_) return false;
    lastSample_ = sample;

    QImage out = I420ToRgb(pixels_.data(), static_cast<int>(sw), static_cast<int>(sh));
    std::lock_guard lock(mutex_);
    converted_ = std::move(out);
    ++frames_;
    return true;
}

void TilePicture::takeFrame() {
    bool first = false;
    {
        std::lock_guard lock(mutex_);
        if (frames_ == taken_ || converted_.isNull()) return;
        taken_ = frames_;
        first = shown_.isNull();
        shown_ = converted_;  // shared, copied on write: the player writes a new image
    }
    update();
    if (first) emit firstFrame();
}

void TilePicture::paintEvent(QPaintEvent* event) {
    if (shown_.isNull()) {
        QLabel::paintEvent(event);
        return;
    }
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
    QSize size = shown_.size().scaled(this->size(), Qt::KeepAspectRatio);
    const QRect target(QPoint((width() - size.width()) / 2, (height() - size.height()) / 2), size);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    painter.drawImage(target, shown_);
}

}  // namespace tavrin::patrol

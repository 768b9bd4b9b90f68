/*
 * Scales a decoded picture, encodes it as a single JPEG in memory and stores such bytes as a file.
 * EncodeSnapshot takes its dimensions from SnapshotSize, converts with libswscale and runs one
 * frame through the MJPEG encoder. WriteSnapshot is independent of both and takes any bytes. No
 * state is kept between calls.
 */
#include "picture/snapshot.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libswscale/swscale.h>
}

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

namespace tavrin::picture {
namespace {

// The encoder's quantiser (2 best .. 31 worst): a 320 px picture of a classroom in about 10 KB.
constexpr int kJpegQuality = 6;

int Even(double v) { return std::max(2, static_cast<int>(std::lround(v / 2.0)) * 2); }

}  // namespace

PictureSize SnapshotSize(int width, int height, int sarNum, int sarDen, int wanted) {
    if (width <= 0 || height <= 0 || wanted <= 0) return {};
    const double sar = sarNum > 0 && sarDen > 0 ? static_cast<double>(sarNum) / sarDen : 1.0;
    // The height is scaled against the displayed width: 704x576 with 12:11 pixels shows 768 wide,
    // so wanted = 320 gives 320 * 576 / 768 = 240.
    const double shownWidth = width * sar;
    const double w = std::min<double>(wanted, shownWidth);
    return {Even(w), Even(w * height / shownWidth)};
}

std::vector<std::uint8_t> EncodeSnapshot(const AVFrame& picture, int wanted) {
    const PictureSize size =
        SnapshotSize(picture.width, picture.height, picture.sample_aspect_ratio.num,
                     picture.sample_aspect_ratio.den, wanted);
    // Testing the width is enough, as SnapshotSize returns either two zeros or two values of at
    // least 2.
    if (size.width == 0) return {};
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_MJPEG);
    if (!codec) return {};
    // libav's free functions take the address of a pointer, hence the wrappers; with them every
    // early return releases what was allocated.
    const auto freeCodec = [](AVCodecContext* c) { avcodec_free_context(&c); };
    std::unique_ptr<AVCodecContext, decltype(freeCodec)> enc(avcodec_alloc_context3(codec),
                                                             freeCodec);
    const auto freeFrame = [](AVFrame* f) { av_frame_free(&f); };
    std::unique_ptr<AVFrame, decltype(freeFrame)> scaled(av_frame_alloc(), freeFrame);
    const auto freePacket = [](AVPacket* p) { av_packet_free(&p); };
    std::unique_ptr<AVPacket, decltype(freePacket)> pkt(av_packet_alloc(), freePacket);
    if (!enc || !scaled || !pkt) return {};

    // Full-range 4:2:0, as JPEG has it; libswscale converts the range on the way.
    scaled->format = AV_PIX_FMT_YUVJ420P;
    scaled->width = size.width;
    scaled->height = size.height;
    // Format and dimensions must be set before this call, which sizes the planes from them.
    if (av_frame_get_buffer(scaled.get(), 0) < 0) return {};
    const auto freeScaler = [](SwsContext* s) { sws_freeContext(s); };
    std::unique_ptr<SwsContext, decltype(freeScaler)> sws(
        sws_getContext(picture.width, picture.height, static_cast<AVPixelFormat>(picture.format),
                       size.width, size.height, AV_PIX_FMT_YUVJ420P, SWS_AREA, nullptr, nullptr,
                       nullptr),
        freeScaler);
    if (!sws) return {};
    sws_scale(sws.get(), picture.data, picture.linesize, 0, picture.height, scaled->data,
              scaled->linesize);

    enc->width = size.width;
    enc->height = size.height;
    enc->pix_fmt = AV_PIX_FMT_YUVJ420P;
    // The encoder wants a time base even though a single picture has no timing.
    enc->time_base = {1, 25};
    // This flag selects a fixed quantiser, given in lambda units; the frame carries the same value
    // further down.
    enc->flags |= AV_CODEC_FLAG_QSCALE;
    enc->global_quality = FF_QP2LAMBDA * kJpegQuality;
    if (avcodec_open2(enc.get(), codec, nullptr) < 0) return {};
    scaled->quality = enc->global_quality;
    scaled->pts = 0;
    // MJPEG codes each frame by itself, so one frame in gives one packet out without flushing.
    if (avcodec_send_frame(enc.get(), scaled.get()) < 0 ||
        avcodec_receive_packet(enc.get(), pkt.get()) < 0)
        return {};
    // Copies the bytes, as the packet is freed on return.
    return {pkt->data, pkt->data + pkt->size};
}

std::string WriteSnapshot(const std::string& dir, const std::string& name,
                          const std::vector<std::uint8_t>& jpeg, std::string& error) {
    std::string path = dir + "/" + name + ".jpg";
    // In the same directory as the target, because rename cannot cross file systems.
    const std::string temporary = dir + "/." + name + ".jpg.part";
    // O_TRUNC clears what an interrupted run left behind, and O_NOFOLLOW makes the open fail if
    // the temporary name is a symbolic link.
    const int fd =
        ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0) {
        error = "cannot write " + temporary + ": " + std::strerror(errno);
        return "";
    }
    std::size_t written = 0;
    // write may take only part of the data, so the loop continues from where it stopped; a real
    // error leaves written short.
    while (written < jpeg.size()) {
        const ssize_t n = ::write(fd, jpeg.data() + written, jpeg.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        written += static_cast<std::size_t>(n);
    }
    // Closed whatever the outcome of the loop, and its result counts because some file systems
    // report write errors only here.
    const bool closed = ::close(fd) == 0;
    const bool ok = written == jpeg.size() && closed;
    // The rename is tried only after a complete write, so on failure an earlier snapshot at path
    // stays as it was.
    if (!ok || std::rename(temporary.c_str(), path.c_str()) != 0) {
        error = "cannot write " + path + ": " + std::strerror(errno);
        std::remove(temporary.c_str());
        return "";
    }
    return path;
}

}  // namespace tavrin::picture

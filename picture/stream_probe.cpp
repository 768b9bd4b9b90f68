#include "picture/stream_probe.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include <arpa/inet.h>
#include <dirent.h>
#include <linux/tcp.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <vector>

namespace tavrin::picture {
namespace {

using Clock = std::chrono::steady_clock;

// libavformat's protocols an RTSP session over TCP uses, also for what it opens by itself.
constexpr const char* kProtocols = "rtsp,rtp,tcp";
// Key frames closer than this to the last one decoded are not decoded: an intra-only stream
// costs no more than one with a group of pictures, and samples this far apart carry a live
// camera's own noise.
constexpr double kMinSampleGap = 0.5;
// The bytes of a session's connection beyond its video: the RTSP answers, RTCP, the sound.
constexpr std::int64_t kConnectionSlack = 1024 * 1024;

struct FormatCloser {
    void operator()(AVFormatContext* c) const { avformat_close_input(&c); }
};
struct CodecCloser {
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct PacketFreer {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct ScalerFreer {
    void operator()(SwsContext* s) const { sws_freeContext(s); }
};

// "host:port" of an rtsp:// address; 554 when it names no port.
std::string Endpoint(const char* url) {
    char host[256] = {};
    int port = -1;
    av_url_split(nullptr, 0, nullptr, 0, host, sizeof host, &port, nullptr, 0, url);
    for (char* c = host; *c; ++c) *c = static_cast<char>(tolower(static_cast<unsigned char>(*c)));
    return std::string(host) + ":" + std::to_string(port < 0 ? 554 : port);
}

// The RTSP session's TCP connection of one check, found among the process's sockets once the
// stream is open: its bytes count against the check's bound while libavformat's parser
// gathers a frame, which no packet shows until it ends. Checks beside it in the process each
// claim their own; two checks of the same host and port at once may each count the other's
// connection, which is bounded as well.
class Connection {
  public:
    Connection(const std::string& host, int port, ConnectionClaims* claims) : claims_(claims) {
        const int wanted = port < 0 ? 554 : port;
        DIR* dir = ::opendir("/proc/self/fd");
        if (!dir) return;
        while (const dirent* e = ::readdir(dir)) {
            char* end = nullptr;
            const long fd = std::strtol(e->d_name, &end, 10);
            struct stat st {};
            if (*end != '\0' || end == e->d_name || ::fstat(static_cast<int>(fd), &st) != 0 ||
                !S_ISSOCK(st.st_mode))
                continue;
            sockaddr_storage peer{};
            socklen_t size = sizeof peer;
            int protocol = 0;
            socklen_t protocolSize = sizeof protocol;
            if (::getsockopt(static_cast<int>(fd), SOL_SOCKET, SO_PROTOCOL, &protocol,
                             &protocolSize) != 0 ||
                protocol != IPPROTO_TCP ||
                ::getpeername(static_cast<int>(fd), reinterpret_cast<sockaddr*>(&peer), &size) !=
                    0 ||
                !Matches(peer, host, wanted) || (claims_ && !claims_->Claim(st.st_ino)))
                continue;
            fd_ = static_cast<int>(fd);
            inode_ = st.st_ino;
            break;
        }
        ::closedir(dir);
    }
    ~Connection() {
        if (fd_ >= 0 && claims_) claims_->Release(inode_);
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Bytes received on it so far; -1 when it was not found.
    std::int64_t Received() const {
        tcp_info info{};
        socklen_t size = sizeof info;
        if (fd_ < 0 || ::getsockopt(fd_, IPPROTO_TCP, TCP_INFO, &info, &size) != 0) return -1;
        return static_cast<std::int64_t>(info.tcpi_bytes_received);
    }

  private:
    // The host's port, and its address when the host is one (a name matches any).
    static bool Matches(const sockaddr_storage& peer, const std::string& host, int port) {
        char text[INET6_ADDRSTRLEN] = {};
        int peerPort = -1;
        if (peer.ss_family == AF_INET) {
            const auto& a = reinterpret_cast<const sockaddr_in&>(peer);
            peerPort = ntohs(a.sin_port);
            ::inet_ntop(AF_INET, &a.sin_addr, text, sizeof text);
        } else if (peer.ss_family == AF_INET6) {
            const auto& a = reinterpret_cast<const sockaddr_in6&>(peer);
            peerPort = ntohs(a.sin6_port);
            ::inet_ntop(AF_INET6, &a.sin6_addr, text, sizeof text);
        }
        if (peerPort != port) return false;
        in6_addr any{};
        const bool literal = ::inet_pton(AF_INET, host.c_str(), &any) == 1 ||
                             ::inet_pton(AF_INET6, host.c_str(), &any) == 1;
        return !literal || host == text;
    }

    ConnectionClaims* const claims_;
    int fd_ = -1;
    ino_t inode_ = 0;
};

// What the interrupt callback sees: the deadline of the current step and, while opening, the
// address asked for (libavformat follows a redirect by rewriting the context's address); once
// open, the connection and the bytes it may bring.
struct Watch {
    Clock::time_point deadline;
    const AVFormatContext* opening = nullptr;
    std::string askedEndpoint;
    std::string checkedUrl;
    bool redirected = false;
    bool timedOut = false;
    const Connection* connection = nullptr;
    std::int64_t maxReceived = 0;
    bool overBytes = false;
};

int Interrupt(void* opaque) {
    auto* w = static_cast<Watch*>(opaque);
    if (w->redirected || w->overBytes) return 1;
    if (w->connection && w->connection->Received() > w->maxReceived) {
        w->overBytes = true;
        return 1;
    }
    if (w->opening && w->opening->url && w->checkedUrl != w->opening->url) {
        w->checkedUrl = w->opening->url;
        w->redirected = Endpoint(w->checkedUrl.c_str()) != w->askedEndpoint;
        if (w->redirected) return 1;
    }
    if (Clock::now() >= w->deadline) {
        w->timedOut = true;
        return 1;
    }
    return 0;
}

std::string AvError(int err) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(err, text, sizeof text);
    return text;
}

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// The luma plane of a decoded picture: its own first plane when that is 8-bit luma, else a
// grey copy made by libswscale into `grey`.
bool LumaOf(const AVFrame* f, std::vector<std::uint8_t>& grey, LumaPlane& plane) {
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(f->format));
    if (!d || f->width <= 0 || f->height <= 0) return false;
    const bool fullRange = f->color_range == AVCOL_RANGE_JPEG || f->format == AV_PIX_FMT_YUVJ420P ||
                           f->format == AV_PIX_FMT_YUVJ422P || f->format == AV_PIX_FMT_YUVJ444P;
    if ((d->flags & AV_PIX_FMT_FLAG_RGB) == 0 && d->comp[0].plane == 0 && d->comp[0].step == 1 &&
        d->comp[0].depth == 8 && d->comp[0].shift == 0) {
        plane = {f->width, f->height, f->linesize[0], f->data[0], fullRange};
        return true;
    }
    std::unique_ptr<SwsContext, ScalerFreer> sws(
        sws_getContext(f->width, f->height, static_cast<AVPixelFormat>(f->format), f->width,
                       f->height, AV_PIX_FMT_GRAY8, SWS_POINT, nullptr, nullptr, nullptr));
    if (!sws) return false;
    grey.resize(static_cast<std::size_t>(f->width) * static_cast<std::size_t>(f->height));
    std::uint8_t* dst[4] = {grey.data(), nullptr, nullptr, nullptr};
    int dstStride[4] = {f->width, 0, 0, 0};
    sws_scale(sws.get(), f->data, f->linesize, 0, f->height, dst, dstStride);
    plane = {f->width, f->height, f->width, grey.data(), true};  // GRAY8 is full range
    return true;
}

// The measures of the video packets read. libavformat moves an RTP stream's timestamps once the
// first RTCP report arrives, so the rate comes from the median step between frames, not from
// the span of all of them, and the key-frame interval is counted in frames.
struct StreamMeasure {
    static constexpr std::size_t kMaxSteps = 4096;
    std::int64_t packets = 0;
    std::int64_t bytes = 0;
    double lastAt = -1;
    std::vector<double> steps;
    std::int64_t keys = 0;
    std::int64_t firstKeyPacket = -1, lastKeyPacket = -1;

    void Count(double at, int size, bool key) {
        if (packets > 0 && at > lastAt && steps.size() < kMaxSteps) steps.push_back(at - lastAt);
        if (packets == 0 || at > lastAt) lastAt = at;
        bytes += size;
        if (key) {
            if (keys++ == 0) firstKeyPacket = packets;
            lastKeyPacket = packets;
        }
        ++packets;
    }
    void Fill(PictureReport& r) {
        if (steps.empty()) return;
        std::nth_element(steps.begin(),
                         steps.begin() + static_cast<std::ptrdiff_t>(steps.size() / 2),
                         steps.end());
        const double frame = steps[steps.size() / 2];
        r.frameRate = 1.0 / frame;
        r.bitRate = static_cast<double>(bytes) * 8.0 / (static_cast<double>(packets) * frame);
        if (keys >= 2)
            r.keyFrameInterval = static_cast<double>(lastKeyPacket - firstKeyPacket) /
                                 static_cast<double>(keys - 1) * frame;
    }
};

ProbeResult Failed(PictureState state, std::string detail) {
    ProbeResult r;
    r.report.state = state;
    r.report.detail = std::move(detail);
    return r;
}

}  // namespace

bool ConnectionClaims::Claim(ino_t socket) {
    const std::lock_guard lock(mutex_);
    return claimed_.insert(socket).second;
}

void ConnectionClaims::Release(ino_t socket) {
    const std::lock_guard lock(mutex_);
    claimed_.erase(socket);
}

ProbeResult ProbeStream(const ProbeSettings& s) {
    const Clock::time_point start = Clock::now();
    const Clock::time_point end = start + std::chrono::duration_cast<Clock::duration>(
                                              std::chrono::duration<double>(s.seconds));
    const auto took = [&] { return Seconds(Clock::now() - start); };

    Watch watch;
    watch.deadline = std::min(end, start + std::chrono::duration_cast<Clock::duration>(
                                               std::chrono::duration<double>(s.openSeconds)));
    watch.askedEndpoint = Endpoint(s.url.c_str());

    AVFormatContext* raw = avformat_alloc_context();
    if (!raw) return Failed(PictureState::kNotChecked, "out of memory");
    raw->interrupt_callback = {&Interrupt, &watch};
    watch.opening = raw;
    AVDictionary* opts = nullptr;
    // TCP: one connection a check, no UDP ports to open or firewalls to pass, and reads in
    // bulk instead of a wake-up for every datagram.
    av_dict_set(&opts, "rtsp_transport", "tcp", 0);
    av_dict_set(&opts, "rtsp_flags", "prefer_tcp", 0);
    av_dict_set_int(&opts, "timeout", static_cast<std::int64_t>(s.openSeconds * 1e6), 0);
    av_dict_set(&opts, "protocol_whitelist", kProtocols, 0);
    int ret = avformat_open_input(&raw, s.url.c_str(), nullptr, &opts);
    av_dict_free(&opts);
    watch.opening = nullptr;
    if (ret < 0) {  // libavformat has freed the context
        ProbeResult r = Failed(PictureState::kUnreachable,
                               watch.redirected ? "redirected to another host or port; refused"
                               : watch.timedOut ? "no answer within the time-out"
                                                : AvError(ret));
        r.report.seconds = took();
        return r;
    }
    std::unique_ptr<AVFormatContext, FormatCloser> ctx(raw);
    char host[256] = {};
    int port = -1;
    av_url_split(nullptr, 0, nullptr, 0, host, sizeof host, &port, nullptr, 0, s.url.c_str());
    // Declared after the context: given up before the context closes its socket.
    const Connection connection(host, port, s.claims);
    watch.maxReceived = s.maxBytes + kConnectionSlack;
    watch.connection = &connection;

    const int index = av_find_best_stream(ctx.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (index < 0) {
        ProbeResult r = Failed(PictureState::kNoVideo, "the stream holds no video");
        r.report.seconds = took();
        return r;
    }
    AVStream* stream = ctx->streams[index];
    for (unsigned i = 0; i < ctx->nb_streams; ++i)
        if (static_cast<int>(i) != index) ctx->streams[i]->discard = AVDISCARD_ALL;
    const AVCodecParameters* par = stream->codecpar;

    ProbeResult result;
    PictureReport& report = result.report;
    const auto finish = [&](PictureState state, std::string detail) {
        report.state = state;
        report.detail = std::move(detail);
        report.seconds = took();
        return std::move(result);
    };
    if (par->codec_id != AV_CODEC_ID_NONE) report.codec = avcodec_get_name(par->codec_id);
    if (par->width > 0 && par->height > 0) {
        report.width = par->width;
        report.height = par->height;
        if (static_cast<std::int64_t>(par->width) * par->height > s.maxPixels)
            return finish(PictureState::kUndecodable, "a picture of " + std::to_string(par->width) +
                                                          "x" + std::to_string(par->height) +
                                                          " is larger than allowed");
    }
    const AVCodec* codec = avcodec_find_decoder(par->codec_id);
    if (!codec)
        return finish(PictureState::kUndecodable,
                      "no decoder for " + (report.codec.empty() ? "this codec" : report.codec));
    std::unique_ptr<AVCodecContext, CodecCloser> dec(avcodec_alloc_context3(codec));
    if (!dec || avcodec_parameters_to_context(dec.get(), par) < 0)
        return finish(PictureState::kNotChecked, "out of memory");
    dec->thread_count = 1;
    dec->skip_frame = AVDISCARD_NONKEY;
    dec->flags |= AV_CODEC_FLAG_LOW_DELAY;
    dec->max_pixels = s.maxPixels;
    if ((ret = avcodec_open2(dec.get(), codec, nullptr)) < 0)
        return finish(PictureState::kUndecodable, "the decoder refused it: " + AvError(ret));

    std::unique_ptr<AVPacket, PacketFreer> pkt(av_packet_alloc());
    FramePtr frame(av_frame_alloc());
    result.lastPicture.reset(av_frame_alloc());
    if (!pkt || !frame || !result.lastPicture)
        return finish(PictureState::kNotChecked, "out of memory");

    watch.deadline = end;
    PictureJudge judge(s.judge);
    StreamMeasure measure;
    std::vector<std::uint8_t> grey;
    const double needed = std::max(s.judge.blackSeconds, s.judge.freezeSeconds);
    std::int64_t keysSent = 0;
    double lastSampleAt = -1e9;
    std::string decodeError;
    bool ended = false;
    const double timeBase = av_q2d(stream->time_base);
    while (true) {
        ret = av_read_frame(ctx.get(), pkt.get());
        if (ret == AVERROR(EAGAIN)) continue;
        if (ret < 0) {
            ended = !watch.timedOut && !watch.overBytes;
            break;
        }
        if (pkt->stream_index != index || pkt->size <= 0) {
            av_packet_unref(pkt.get());
            continue;
        }
        if (pkt->size > s.maxPacketBytes) {
            av_packet_unref(pkt.get());
            return finish(PictureState::kUndecodable,
                          "a frame larger than " + std::to_string(s.maxPacketBytes) + " bytes");
        }
        const bool key = (pkt->flags & AV_PKT_FLAG_KEY) != 0;
        const double at =
            pkt->pts != AV_NOPTS_VALUE ? static_cast<double>(pkt->pts) * timeBase : took();
        measure.Count(at, pkt->size, key);
        if (key && at - lastSampleAt >= kMinSampleGap) {
            ++keysSent;
            ret = avcodec_send_packet(dec.get(), pkt.get());
            if (ret < 0 && ret != AVERROR(EAGAIN)) decodeError = AvError(ret);
            while (avcodec_receive_frame(dec.get(), frame.get()) == 0) {
                LumaPlane plane;
                if (LumaOf(frame.get(), grey, plane)) {
                    judge.Add(at, plane);
                    lastSampleAt = at;
                    report.width = frame->width;
                    report.height = frame->height;
                    av_frame_unref(result.lastPicture.get());
                    av_frame_ref(result.lastPicture.get(), frame.get());
                }
                av_frame_unref(frame.get());
            }
        }
        av_packet_unref(pkt.get());
        if (measure.bytes > s.maxBytes) break;
        // Enough for a verdict: a picture that changed and is not black, or the whole span.
        if (judge.live()) break;
        if (judge.span() >= needed) break;
    }
    measure.Fill(report);
    if (judge.samples() > 0) {
        switch (judge.judgement()) {
            case Judgement::kBlack:
                return finish(
                    PictureState::kBlack,
                    "black for " + std::to_string(static_cast<int>(judge.blackFor())) + " s");
            case Judgement::kFrozen:
                return finish(
                    PictureState::kFrozen,
                    "unchanged for " + std::to_string(static_cast<int>(judge.frozenFor())) + " s");
            case Judgement::kOk:
                return finish(PictureState::kOk, "");
        }
    }
    result.lastPicture.reset();
    if (watch.overBytes)
        return finish(PictureState::kUndecodable,
                      "more than " + std::to_string(s.maxBytes) + " bytes and no whole picture");
    if (keysSent > 0)
        return finish(PictureState::kUndecodable,
                      std::to_string(keysSent) + " key frames, none decoded" +
                          (decodeError.empty() ? "" : ": " + decodeError));
    if (measure.packets > 0)
        return finish(PictureState::kNoVideo, "video but no key frame within the time");
    return finish(PictureState::kNoVideo,
                  ended ? "the stream ended before a picture" : "no video within the time");
}

}  // namespace tavrin::picture

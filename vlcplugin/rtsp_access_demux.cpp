// VLC 3.0 access_demux module for rtsp:// on libavformat's RTSP client.
//
// Debian's VLC comes without an RTSP module; this one opens the address with libavformat and
// hands the elementary streams (H.264 from the recording host) to VLC's decoders. All of it runs
// on VLC's input thread: Open, Demux, Control, Close and libavformat's interrupt callback.

#include <vlc_common.h>
#include <vlc_demux.h>
#include <vlc_es.h>
#include <vlc_input.h>
#include <vlc_interrupt.h>
#include <vlc_plugin.h>

#include <algorithm>
#include <cctype>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#define N_(text) text  // the module's texts are not translated

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/log.h>
#include <libavutil/mathematics.h>
}

#include "vlcplugin/plugin_messages.h"

// The preview knows the plugin's messages by this module name.
static_assert(std::string_view(MODULE_STRING) == TAVRIN_RTSP_MODULE);

namespace {

// Below this buffering the decoder's frame threading (one frame of delay per thread) no longer
// fits into the buffer and the picture freezes; a single decoding thread keeps up easily with
// the host's stream.
constexpr int64_t kFrameThreadingMinDelayMs = 1000;
// TEARDOWN is a single write on the control connection; this bounds it for a host that stopped
// reading.
constexpr vlc_tick_t kTeardownBudget = VLC_TICK_FROM_MS(500);
// libavformat's protocols an RTSP session uses: the control connection, RTP and RTCP over UDP,
// RTP interleaved over TCP.
constexpr const char* kProtocols = "rtsp,rtp,udp,tcp";
// VLC's video outputs that draw into a given X window, in VLC's own order of preference.
constexpr const char* kWindowOutputs = "gl,gles2,xcb_xv,xcb_x11";

struct Track {
    es_out_id_t* es = nullptr;
    vlc_tick_t lastDts = VLC_TICK_INVALID;
};

}  // namespace

// libav's log is one for the whole process: every libvlc instance in it, every thread, VLC's
// own decoders (libavcodec) as well as this module. By default it writes to stderr, and a host
// that sends noise makes the decoders write a few lines a picture there (about half a megabyte
// a minute per host). Once this module has opened an input, libav's messages go into VLC's log
// instead, on an open input of this module (the one they are about when libavformat says,
// else the newest), as Warning (libav's errors) or Debug: at most kBurst in kWindow, the rest
// counted in one line (when the next window begins, or an input closes). With VLC_VERBOSE at 1 or
// more every message within libav's level goes there. The module is never unloaded (linked -z
// nodelete), so the callback stays valid for the process's life; with no input open a message goes
// nowhere.
class LibavLog {
  public:
    static constexpr vlc_tick_t kWindow = VLC_TICK_FROM_SEC(10);
    static constexpr unsigned kBurst = 5;

    // Any thread; the first call installs the callback, the others do nothing.
    static LibavLog& Installed() {
        static LibavLog* const log = [] {
            auto* made = new LibavLog;  // never freed: libav may log until the process ends
            av_log_set_callback(&LibavLog::OnMessage);
            return made;
        }();
        return *log;
    }

    // An input of this module and the libavformat context it reads (not dereferenced here).
    void Add(demux_t* demux, const void* context) {
        std::lock_guard<std::mutex> lock(mutex_);
        inputs_.push_back({demux, context});
    }
    // Before the input goes (saying how many were not shown): no message is logged on it once
    // this has returned.
    void Remove(demux_t* demux) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (suppressed_ > 0) Summarise(demux);
        std::erase_if(inputs_, [demux](const Input& i) { return i.demux == demux; });
    }

  private:
    struct Input {
        demux_t* demux;
        const void* context;
    };

    LibavLog() {
        const char* verbose = std::getenv("VLC_VERBOSE");
        verbose_ = verbose != nullptr && std::atoi(verbose) > 0;
    }

    static void OnMessage(void* avcl, int level, const char* format, va_list args) {
        LibavLog& self = Installed();
        level &= 0xff;  // without a colour of the terminal's
        if (level > av_log_get_level() || (!self.verbose_ && level > AV_LOG_WARNING)) return;
        char line[512];
        int prefix = 1;
        av_log_format_line2(avcl, level, format, args, line, sizeof line, &prefix);
        self.Forward(avcl, level, line);
    }

    void Forward(const void* avcl, int level, char* line) {
        // One line, without the host's terminal controls.
        std::size_t length = std::strlen(line);
        while (length > 0 && (line[length - 1] == '\n' || line[length - 1] == '\r')) --length;
        line[length] = '\0';
        if (length == 0) return;
        for (char* c = line; *c; ++c)
            if (static_cast<unsigned char>(*c) < 0x20 || *c == 0x7f) *c = '?';
        std::lock_guard<std::mutex> lock(mutex_);
        if (inputs_.empty()) return;
        demux_t* on = inputs_.back().demux;
        for (const Input& i : inputs_)
            if (i.context == avcl) on = i.demux;
        const vlc_tick_t now = mdate();
        if (now - windowStart_ >= kWindow) {
            if (suppressed_ > 0) Summarise(on);
            windowStart_ = now;
            shown_ = 0;
        }
        if (!verbose_ && shown_ >= kBurst) {
            ++suppressed_;
            return;
        }
        ++shown_;
        msg_Generic(on, level <= AV_LOG_ERROR ? VLC_MSG_WARN : VLC_MSG_DBG, "libav: %s", line);
    }

    void Summarise(demux_t* on) {  // under mutex_
        msg_Warn(on,
                 "libav: %u more messages not shown (at most %u in %" PRId64
                 " s; VLC_VERBOSE=1 shows them all)",
                 suppressed_, kBurst, SEC_FROM_VLC_TICK(kWindow));
        suppressed_ = 0;
    }

    std::mutex mutex_;
    std::vector<Input> inputs_;
    vlc_tick_t windowStart_ = 0;
    unsigned shown_ = 0;
    unsigned suppressed_ = 0;
    bool verbose_ = false;
};

struct demux_sys_t {
    ~demux_sys_t() { av_packet_free(&pkt); }
    AVFormatContext* ctx = nullptr;
    // While opening: libavformat follows an RTSP redirect by rewriting the context's address.
    // The interrupt callback compares it with the address asked for and ends the open when
    // the host or port changed, before any request goes to the new place.
    AVFormatContext* opening = nullptr;
    std::string askedEndpoint;  // "host:port" of the address asked for
    std::string checkedUrl;     // the context's address when last compared
    bool redirected = false;
    AVPacket* pkt = nullptr;    // reused for every read
    std::vector<Track> tracks;  // by libavformat stream index
    int64_t originUs = AV_NOPTS_VALUE;
    vlc_tick_t ptsDelay = 0;
    // Watchdog: libavformat's own time-outs do not end every frozen stream.
    vlc_tick_t stallTimeout = 0;
    vlc_tick_t lastData = 0;
    bool stalled = false;
    bool closing = false;
    vlc_tick_t closeDeadline = 0;
    // Only key frames reach the decoder: a small tile of a wall then decodes one picture per
    // group of pictures instead of every one.
    bool keyframesOnly = false;
    uint64_t dropped = 0;
    bool caughtUp = false;  // the last read waited for the network
};

namespace {

// "host:port" of an rtsp:// address; the port is 554 when the address names none.
std::string Endpoint(const char* url) {
    char host[256] = {};
    int port = -1;
    av_url_split(nullptr, 0, nullptr, 0, host, sizeof host, &port, nullptr, 0, url);
    for (char* c = host; *c; ++c) *c = static_cast<char>(tolower(static_cast<unsigned char>(*c)));
    return std::string(host) + ":" + std::to_string(port < 0 ? 554 : port);
}

bool RedirectedElsewhere(demux_sys_t* sys) {
    if (sys->redirected) return true;
    const AVFormatContext* ctx = sys->opening;
    if (!ctx || !ctx->url || sys->checkedUrl == ctx->url) return false;
    sys->checkedUrl = ctx->url;
    sys->redirected = Endpoint(ctx->url) != sys->askedEndpoint;
    return sys->redirected;
}

int InterruptCallback(void* opaque) {
    auto* sys = static_cast<demux_sys_t*>(opaque);
    const vlc_tick_t now = mdate();
    if (sys->closing)  // let the close's TEARDOWN out, but not for ever
        return now > sys->closeDeadline;
    if (vlc_killed()) return 1;
    if (RedirectedElsewhere(sys)) return 1;
    if (now - sys->lastData > sys->stallTimeout) {
        sys->stalled = true;
        return 1;
    }
    return 0;
}

std::string AvError(int err) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(err, text, sizeof text);
    return text;
}

// The address as it may appear in the log: without a user name or password.
std::string LoggableUrl(const std::string& url) {
    const size_t hostStart = url.find("://");
    if (hostStart == std::string::npos) return url;
    const size_t at = url.find('@', hostStart + 3);
    const size_t slash = url.find('/', hostStart + 3);
    if (at == std::string::npos || (slash != std::string::npos && at > slash)) return url;
    return url.substr(0, hostStart + 3) + url.substr(at + 1);
}

// Only the video a recording host sends is handed to VLC's decoders; any other stream of the
// session is skipped.
vlc_fourcc_t FourccFor(AVCodecID id) {
    switch (id) {
        case AV_CODEC_ID_H264:
            return VLC_CODEC_H264;
        case AV_CODEC_ID_HEVC:  // the hosts' newer models send H.265 on the same address
            return VLC_CODEC_HEVC;
        default:
            return 0;
    }
}

// The SDP usually carries everything a decoder needs (codec, sprop-parameter-sets); probing the
// stream then only costs start-up time.
bool NeedsStreamInfo(const AVFormatContext* ctx) {
    for (unsigned i = 0; i < ctx->nb_streams; ++i) {
        const AVCodecParameters* par = ctx->streams[i]->codecpar;
        if (par->codec_id == AV_CODEC_ID_NONE) return true;
        if (par->codec_type == AVMEDIA_TYPE_VIDEO && FourccFor(par->codec_id) != 0 &&
            par->extradata_size <= 0)
            return true;
    }
    return false;
}

es_out_id_t* AddTrack(demux_t* demux, const AVStream* st) {
    const AVCodecParameters* par = st->codecpar;
    const vlc_fourcc_t fourcc = FourccFor(par->codec_id);
    if (fourcc == 0) {
        msg_Dbg(demux, "stream %d: codec %s not handled, skipped", st->index,
                avcodec_get_name(par->codec_id));
        return nullptr;
    }
    if (par->codec_type != AVMEDIA_TYPE_VIDEO) return nullptr;
    es_format_t fmt;
    es_format_Init(&fmt, VIDEO_ES, fourcc);
    fmt.i_id = st->index;
    fmt.b_packetized = false;
    if (par->extradata_size > 0) {
        fmt.p_extra = malloc(par->extradata_size);
        if (fmt.p_extra) {
            memcpy(fmt.p_extra, par->extradata, par->extradata_size);
            fmt.i_extra = par->extradata_size;
        }
    }
    fmt.video.i_width = fmt.video.i_visible_width = par->width;
    fmt.video.i_height = fmt.video.i_visible_height = par->height;
    const AVRational rate = st->avg_frame_rate.num ? st->avg_frame_rate : st->r_frame_rate;
    if (rate.num > 0 && rate.den > 0) {
        fmt.video.i_frame_rate = rate.num;
        fmt.video.i_frame_rate_base = rate.den;
    }
    if (par->sample_aspect_ratio.num > 0 && par->sample_aspect_ratio.den > 0) {
        fmt.video.i_sar_num = par->sample_aspect_ratio.num;
        fmt.video.i_sar_den = par->sample_aspect_ratio.den;
    }
    msg_Dbg(demux, "stream %d: %s %dx%d, %d bytes of parameter sets", st->index,
            avcodec_get_name(par->codec_id), par->width, par->height, par->extradata_size);
    es_out_id_t* es = es_out_Add(demux->out, &fmt);
    es_format_Clean(&fmt);
    return es;
}

// libavformat time base -> VLC ticks, counted from the first timestamp of the session.
vlc_tick_t ToTick(demux_sys_t* sys, int64_t ts, AVRational timeBase) {
    if (ts == AV_NOPTS_VALUE) return VLC_TICK_INVALID;
    const int64_t us = av_rescale_q(ts, timeBase, AVRational{1, CLOCK_FREQ});
    if (sys->originUs == AV_NOPTS_VALUE) sys->originUs = us;
    const int64_t tick = us - sys->originUs + VLC_TICK_0;
    return tick < VLC_TICK_0 ? VLC_TICK_0 : tick;
}

void SetPcr(demux_t* demux) {
    demux_sys_t* sys = demux->p_sys;
    vlc_tick_t pcr = VLC_TICK_INVALID;
    for (const Track& t : sys->tracks)
        if (t.es && t.lastDts != VLC_TICK_INVALID && (pcr == VLC_TICK_INVALID || t.lastDts < pcr))
            pcr = t.lastDts;
    if (pcr != VLC_TICK_INVALID) es_out_SetPCR(demux->out, pcr);
}

// Key frames only: a reader that keeps up with the stream wakes for nearly every UDP packet,
// and those wake-ups are most of what such a stream costs. Once it has caught up it waits this
// long, so that the packets queue in the socket's buffer and are read in one go; a picture is
// then at most this much later, which a still picture a second does not show.
constexpr vlc_tick_t kKeyFrameBatch = VLC_TICK_FROM_MS(100);
constexpr vlc_tick_t kCaughtUp = VLC_TICK_FROM_MS(2);  // a read that took longer has waited

int Demux(demux_t* demux) {
    demux_sys_t* sys = demux->p_sys;
    AVPacket* pkt = sys->pkt;
    if (sys->caughtUp) {
        sys->caughtUp = false;
        if (vlc_mwait_i11e(mdate() + kKeyFrameBatch) != 0) return VLC_DEMUXER_SUCCESS;
    }
    const vlc_tick_t before = mdate();
    const int ret = av_read_frame(sys->ctx, pkt);
    sys->caughtUp = sys->keyframesOnly && mdate() - before > kCaughtUp;
    if (ret == AVERROR(EAGAIN)) {
        av_packet_unref(pkt);
        return VLC_DEMUXER_SUCCESS;
    }
    if (ret < 0) {
        av_packet_unref(pkt);
        if (sys->stalled)
            msg_Warn(demux, "no data for %" PRId64 " ms, ending the stream",
                     MS_FROM_VLC_TICK(sys->stallTimeout));
        else if (ret != AVERROR_EXIT)
            msg_Dbg(demux, "stream ended: %s", AvError(ret).c_str());
        return VLC_DEMUXER_EOF;
    }
    sys->lastData = mdate();

    if (pkt->stream_index < 0 || static_cast<size_t>(pkt->stream_index) >= sys->tracks.size() ||
        !sys->tracks[pkt->stream_index].es || pkt->size <= 0) {
        av_packet_unref(pkt);
        return VLC_DEMUXER_SUCCESS;
    }
    Track& track = sys->tracks[pkt->stream_index];
    const AVRational tb = sys->ctx->streams[pkt->stream_index]->time_base;
    vlc_tick_t pts = ToTick(sys, pkt->pts, tb);
    vlc_tick_t dts = ToTick(sys, pkt->dts, tb);
    if (dts == VLC_TICK_INVALID) dts = pts;  // RTP carries presentation times only
    if (dts == VLC_TICK_INVALID)
        dts = track.lastDts != VLC_TICK_INVALID ? track.lastDts : VLC_TICK_0;
    // libavformat's parser marks each whole frame that starts a group of pictures. A dropped
    // frame still moves the clock on, so the kept ones are shown on time.
    if (sys->keyframesOnly && !(pkt->flags & AV_PKT_FLAG_KEY)) {
        av_packet_unref(pkt);
        if (sys->dropped++ == 0) msg_Dbg(demux, "key frames only: dropping the other frames");
        track.lastDts = dts;
        SetPcr(demux);
        return VLC_DEMUXER_SUCCESS;
    }

    block_t* block = block_Alloc(pkt->size);
    if (!block) {
        av_packet_unref(pkt);
        return VLC_DEMUXER_EGENERIC;
    }
    memcpy(block->p_buffer, pkt->data, pkt->size);
    block->i_pts = pts;
    block->i_dts = dts;
    if (pkt->flags & AV_PKT_FLAG_CORRUPT) block->i_flags |= BLOCK_FLAG_CORRUPTED;
    av_packet_unref(pkt);

    track.lastDts = dts;
    SetPcr(demux);
    es_out_Send(demux->out, track.es, block);
    return VLC_DEMUXER_SUCCESS;
}

int DemuxFailed(demux_t*) { return VLC_DEMUXER_EGENERIC; }

int Control(demux_t* demux, int query, va_list args) {
    demux_sys_t* sys = demux->p_sys;
    switch (query) {
        case DEMUX_CAN_SEEK:
        case DEMUX_CAN_PAUSE:
        case DEMUX_CAN_CONTROL_PACE:
            *va_arg(args, bool*) = false;
            return VLC_SUCCESS;
        case DEMUX_GET_PTS_DELAY:
            *va_arg(args, int64_t*) = sys->ptsDelay;
            return VLC_SUCCESS;
        default:
            return VLC_EGENERIC;
    }
}

void CloseContext(demux_sys_t* sys) {
    if (!sys->ctx) return;
    sys->closing = true;
    sys->closeDeadline = mdate() + kTeardownBudget;
    avformat_close_input(&sys->ctx);
}

// A failed open keeps the address and the input ends in error: other modules for rtsp://
// would only fail the same way, and some of them wait on a silent host without a way out.
int KeepFailed(demux_t* demux, demux_sys_t* sys) {
    demux->p_sys = sys;
    demux->pf_demux = DemuxFailed;
    demux->pf_control = Control;
    return VLC_SUCCESS;
}

// Whether the user chose "network-caching": as a media or input option (a variable on this
// object or one of its parents), or on the command line or in vlcrc (a configured value other
// than VLC's default). A value set equal to VLC's default cannot be told from none.
bool NetworkCachingChosen(vlc_object_t* obj) {
    for (vlc_object_t* o = obj; o != nullptr; o = o->obj.parent)
        if (var_Type(o, "network-caching") != 0) return true;
    const module_config_t* item = config_FindConfig("network-caching");
    return item != nullptr && item->value.i != item->orig.i;
}

// A player given an X window to draw into (libvlc_media_player_set_xwindow, as the console
// does) shows the stream there or nowhere. libvlc lets VLC fall back to any output when that
// window cannot be had for a moment: a window of VLC's own, the text output on the terminal,
// the frame buffer, Wayland. The text output's library even unloads VLC's OpenGL output on its
// way (it opens its own "gl" driver by a name that VLC's plugin answers to), and the next
// start that tries that output crashes. Without a picture the player's owner tries again.
void KeepVideoInTheGivenWindow(demux_t* demux) {
    if (!demux->p_input) return;
    vlc_object_t* player = VLC_OBJECT(demux->p_input)->obj.parent;  // owns the video outputs
    if (!player || var_Type(player, "drawable-xid") == 0 ||
        var_GetInteger(player, "drawable-xid") == 0)
        return;
    char* window = var_GetString(player, "window");
    char* outputs = var_GetString(player, "vout");
    // Only libvlc's own choices are narrowed; what someone chose stays.
    if (window && strcmp(window, "embed-xid,any") == 0)
        var_SetString(player, "window", "embed-xid");
    if (outputs && (!*outputs || strcmp(outputs, "any") == 0))
        var_SetString(player, "vout", kWindowOutputs);
    free(window);
    free(outputs);
}

// libavformat prints its own messages to stderr (a refused connection, each retry): as loud
// as VLC's own, by its "quiet" and "verbose", as VLC's avcodec module has it.
void SetLibavLogLevel(vlc_object_t* obj) {
    int level = AV_LOG_QUIET;
    if (!var_InheritBool(obj, "quiet")) {
        const int64_t verbose = var_InheritInteger(obj, "verbose");
        level = verbose < 0    ? AV_LOG_QUIET
                : verbose == 0 ? AV_LOG_ERROR
                : verbose == 1 ? AV_LOG_WARNING
                               : AV_LOG_DEBUG;
    }
    av_log_set_level(level);
}

int Open(vlc_object_t* obj) {
    demux_t* demux = reinterpret_cast<demux_t*>(obj);
    SetLibavLogLevel(obj);
    if (!demux->psz_location || !*demux->psz_location) return VLC_EGENERIC;
    const std::string url = std::string("rtsp://") + demux->psz_location;

    LibavLog& libavLog = LibavLog::Installed();
    auto* sys = new (std::nothrow) demux_sys_t;
    if (!sys) return VLC_ENOMEM;
    // The plugin's own buffering unless the user chose VLC's: the preview is watched live, and
    // VLC's default (1000 ms) puts the picture a second behind the room.
    const bool chosen = NetworkCachingChosen(obj);
    const int64_t cachingMs = std::max<int64_t>(
        0, var_InheritInteger(demux, chosen ? "network-caching" : "tavrin-rtsp-caching"));
    sys->ptsDelay = VLC_TICK_FROM_MS(cachingMs);
    msg_Dbg(demux, "buffering %" PRId64 " ms (%s)", cachingMs,
            chosen ? "network-caching" : "tavrin-rtsp-caching");
    sys->stallTimeout =
        VLC_TICK_FROM_MS(std::max<int64_t>(100, var_InheritInteger(demux, "tavrin-rtsp-timeout")));
    sys->lastData = mdate();
    sys->keyframesOnly = var_InheritBool(demux, "tavrin-rtsp-keyframes");

    sys->pkt = av_packet_alloc();
    AVFormatContext* ctx = sys->pkt ? avformat_alloc_context() : nullptr;
    if (!ctx) {
        delete sys;
        return VLC_ENOMEM;
    }
    ctx->interrupt_callback.callback = InterruptCallback;
    ctx->interrupt_callback.opaque = sys;
    libavLog.Add(demux, ctx);

    const bool tcp = var_InheritBool(demux, "rtsp-tcp");
    AVDictionary* opts = nullptr;
    // Without a choice libavformat tries UDP first and falls back to TCP when the host refuses
    // UDP or no UDP packet arrives within half the stall time-out.
    if (tcp) av_dict_set(&opts, "rtsp_transport", "tcp", 0);
    av_dict_set_int(&opts, "timeout", sys->stallTimeout / 2, 0);  // microseconds
    av_dict_set_int(&opts, "buffer_size", 2 * 1024 * 1024, 0);    // a key frame in UDP packets
    // What an RTSP session needs and nothing else (no file, http, pipe, ...), also for the
    // connections libavformat opens by itself.
    av_dict_set(&opts, "protocol_whitelist", kProtocols, 0);
    sys->opening = ctx;
    sys->askedEndpoint = Endpoint(url.c_str());

    msg_Dbg(demux, "opening %s over %s", LoggableUrl(url).c_str(), tcp ? "TCP" : "UDP or TCP");
    int ret = avformat_open_input(&ctx, url.c_str(), nullptr, &opts);
    av_dict_free(&opts);
    sys->opening = nullptr;
    if (ret < 0) {  // libavformat has freed ctx
        if (sys->redirected)
            msg_Err(demux, "%s redirects to another host or port (%s); redirect refused",
                    LoggableUrl(url).c_str(),
                    sys->checkedUrl.empty() ? "?" : LoggableUrl(sys->checkedUrl).c_str());
        else if (vlc_killed())
            msg_Dbg(demux, "stopped while opening");
        else
            msg_Err(demux, TAVRIN_RTSP_CANNOT_OPEN "%s: %s", LoggableUrl(url).c_str(),
                    sys->stalled ? TAVRIN_RTSP_NO_ANSWER : AvError(ret).c_str());
        return KeepFailed(demux, sys);
    }
    sys->ctx = ctx;

    if (NeedsStreamInfo(ctx)) {
        msg_Dbg(demux, "the session description lacks codec parameters, probing the stream");
        ret = avformat_find_stream_info(ctx, nullptr);
        if (ret < 0 && (vlc_killed() || sys->stalled)) {
            CloseContext(sys);
            return KeepFailed(demux, sys);
        }
    }

    bool playable = false;
    for (unsigned i = 0; i < ctx->nb_streams; ++i)
        playable = playable || FourccFor(ctx->streams[i]->codecpar->codec_id) != 0;
    if (!playable) {  // nothing a recording host sends: ends here, like a failed open
        msg_Err(demux, "%s" TAVRIN_RTSP_NO_VIDEO, LoggableUrl(url).c_str());
        CloseContext(sys);
        return KeepFailed(demux, sys);
    }

    // Frame threading delays each picture by one frame per decoding thread; with a small buffer
    // that delay no longer fits and the picture freezes. The decoder inherits the variable from
    // the input, so set it there before the tracks (and so the decoders) exist. An explicit
    // setting of the user is kept.
    if (demux->p_input && MS_FROM_VLC_TICK(sys->ptsDelay) < kFrameThreadingMinDelayMs &&
        var_InheritInteger(demux, "avcodec-threads") == 0) {
        vlc_object_t* input = VLC_OBJECT(demux->p_input);
        var_Create(input, "avcodec-threads", VLC_VAR_INTEGER);
        var_SetInteger(input, "avcodec-threads", 1);
        msg_Dbg(demux, "%" PRId64 " ms of buffering: single-threaded decoding",
                MS_FROM_VLC_TICK(sys->ptsDelay));
    }

    KeepVideoInTheGivenWindow(demux);  // before the tracks, whose decoders ask for the output
    sys->tracks.resize(ctx->nb_streams);
    for (unsigned i = 0; i < ctx->nb_streams; ++i)
        sys->tracks[i].es = AddTrack(demux, ctx->streams[i]);
    msg_Dbg(demux, "RTSP session open, %u streams%s", ctx->nb_streams,
            sys->keyframesOnly ? ", key frames only" : "");

    sys->lastData = mdate();
    demux->p_sys = sys;
    demux->pf_demux = Demux;
    demux->pf_control = Control;
    return VLC_SUCCESS;
}

void Close(vlc_object_t* obj) {
    demux_t* demux = reinterpret_cast<demux_t*>(obj);
    demux_sys_t* sys = demux->p_sys;
    CloseContext(sys);  // the ES are deleted by the input
    LibavLog::Installed().Remove(demux);
    delete sys;
}

}  // namespace

// clang-format off
vlc_module_begin()
    set_shortname("Tavrin RTSP")
    set_description(N_("RTSP input through libavformat"))
    set_category(CAT_INPUT)
    set_subcategory(SUBCAT_INPUT_ACCESS)
    // Below VLC's own RTSP module (priority 50), so a VLC that has one keeps using it.
    set_capability("access_demux", 10)
    add_shortcut("rtsp")
    set_callbacks(Open, Close)
    // Same name as the usual RTSP module's option, so existing command lines keep working.
    add_bool("rtsp-tcp", false, N_("Use RTP over RTSP (TCP)"),
             N_("Receive the stream interleaved on the RTSP connection instead of over UDP."),
             true)
    add_integer("tavrin-rtsp-caching", 200, N_("Buffering (ms)"),
                N_("How much of the stream is buffered before it is shown, unless "
                   "network-caching is set (command line, media option or vlcrc)."),
                true)
    add_integer("tavrin-rtsp-timeout", 5000, N_("Stall time-out (ms)"),
                N_("A stream that brings no media for this long (also while opening) is "
                   "ended; a silent connection already after half of it."),
                true)
    add_bool("tavrin-rtsp-keyframes", false, N_("Key frames only"),
             N_("Hand only the key frames to the decoder: one new picture per group of "
                "pictures, at a fraction of the decoding cost."),
             true)
vlc_module_end()
    // clang-format on

#include "hostsim/rtsp_service.h"

#include <sys/time.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <vector>

namespace tavrin::hostsim {
namespace {

// The path a request names, without its query: "/a/b?query" is "/a/b", and
// "/a/b?query/stream=0" (a client that appends a control path to the whole address) is
// "/a/b/stream=0". Every request (DESCRIBE, SETUP, PLAY, TEARDOWN) is matched by it.
std::string PathWithoutQuery(const GstRTSPUrl* url) {
    std::string path = url->abspath != nullptr && url->abspath[0] != '\0' ? url->abspath : "/";
    if (url->query != nullptr) {
        const std::string query = url->query;
        if (const auto slash = query.find('/'); slash != std::string::npos) {
            if (path.back() == '/') path.pop_back();
            path += query.substr(slash);
        }
    }
    return path;
}

struct QueryFreeClient {
    GstRTSPClient parent;
};
struct QueryFreeClientClass {
    GstRTSPClientClass parent_class;
};

G_DEFINE_TYPE(QueryFreeClient, query_free_client, GST_TYPE_RTSP_CLIENT)

gchar* ClientMakePath(GstRTSPClient*, const GstRTSPUrl* url) {
    return g_strdup(PathWithoutQuery(url).c_str());
}

void query_free_client_class_init(QueryFreeClientClass* klass) {
    GST_RTSP_CLIENT_CLASS(klass)->make_path_from_uri = ClientMakePath;
}

void query_free_client_init(QueryFreeClient*) {}

// A server whose clients are QueryFreeClients, set up as the default ones are.
struct HostRtspServer {
    GstRTSPServer parent;
};
struct HostRtspServerClass {
    GstRTSPServerClass parent_class;
};

G_DEFINE_TYPE(HostRtspServer, host_rtsp_server, GST_TYPE_RTSP_SERVER)

GstRTSPClient* CreateClient(GstRTSPServer* server) {
    auto* client = GST_RTSP_CLIENT(g_object_new(query_free_client_get_type(), nullptr));
    GstRTSPSessionPool* pool = gst_rtsp_server_get_session_pool(server);
    gst_rtsp_client_set_session_pool(client, pool);
    g_object_unref(pool);
    GstRTSPMountPoints* mounts = gst_rtsp_server_get_mount_points(server);
    gst_rtsp_client_set_mount_points(client, mounts);
    g_object_unref(mounts);
    gst_rtsp_client_set_content_length_limit(client,
                                             gst_rtsp_server_get_content_length_limit(server));
    if (GstRTSPAuth* auth = gst_rtsp_server_get_auth(server)) {
        gst_rtsp_client_set_auth(client, auth);
        g_object_unref(auth);
    }
    GstRTSPThreadPool* threads = gst_rtsp_server_get_thread_pool(server);
    gst_rtsp_client_set_thread_pool(client, threads);
    g_object_unref(threads);
    return client;
}

void host_rtsp_server_class_init(HostRtspServerClass* klass) {
    GST_RTSP_SERVER_CLASS(klass)->create_client = CreateClient;
}

void host_rtsp_server_init(HostRtspServer*) {}

// Writes the wall-clock time with milliseconds into the overlay for every frame, so a
// viewer's screenshot next to the clock shows the latency.
GstPadProbeReturn StampWallClock(GstPad*, GstPadProbeInfo*, gpointer overlay) {
    timeval now{};
    gettimeofday(&now, nullptr);
    tm local{};
    localtime_r(&now.tv_sec, &local);
    char text[32];
    std::strftime(text, sizeof text, "%H:%M:%S", &local);
    char stamped[48];
    g_snprintf(stamped, sizeof stamped, "%s.%03ld", text, static_cast<long>(now.tv_usec / 1000));
    g_object_set(overlay, "text", stamped, nullptr);
    return GST_PAD_PROBE_OK;
}

// The parser of an elementary stream counts decoding times on across the loop, but leaves
// the presentation times open; in a stream without B-frames they are the same.
GstPadProbeReturn StampPresentation(GstPad*, GstPadProbeInfo* info, gpointer) {
    GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
    if (!GST_BUFFER_PTS_IS_VALID(buffer) && GST_BUFFER_DTS_IS_VALID(buffer)) {
        buffer = gst_buffer_make_writable(buffer);
        GST_BUFFER_PTS(buffer) = GST_BUFFER_DTS(buffer);
        GST_PAD_PROBE_INFO_DATA(info) = buffer;
    }
    return GST_PAD_PROBE_OK;
}

constexpr int kWidth = 640;
constexpr int kHeight = 360;

struct Pane {
    int x, y, w, h;
};

// The panes a host's composite shows besides the main picture, per display_mode.
std::vector<Pane> PanesOf(int mode) {
    switch (mode) {
        case 1:  // 画中画1: one picture inside, bottom right
            return {{400, 200, 220, 140}};
        case 2:  // 四画面: four quarters
            return {{320, 0, 320, 180}, {0, 180, 320, 180}, {320, 180, 320, 180}};
        case 3:  // 双画面: two side by side
            return {{320, 0, 320, 360}};
        case 4:  // 画外画2: main on the left, two beside it
            return {{440, 0, 200, 180}, {440, 180, 200, 180}};
        case 5:  // 画外画1: main on the left, one beside it
            return {{480, 90, 160, 180}};
        case 6:  // 画外画3: main on the left, three beside it
            return {{440, 0, 200, 120}, {440, 120, 200, 120}, {440, 240, 200, 120}};
        default:  // 单画面: the one channel
            return {};
    }
}

// Fills a rectangle of an I420 frame (640x360, tightly packed planes) with one colour.
void FillRect(guint8* frame, int x, int y, int w, int h, guint8 luma, guint8 u, guint8 v) {
    x = std::clamp(x, 0, kWidth), y = std::clamp(y, 0, kHeight);
    w = std::min(w, kWidth - x), h = std::min(h, kHeight - y);
    guint8* yPlane = frame;
    guint8* uPlane = frame + kWidth * kHeight;
    guint8* vPlane = uPlane + (kWidth / 2) * (kHeight / 2);
    for (int row = y; row < y + h; ++row) std::memset(yPlane + row * kWidth + x, luma, w);
    for (int row = y / 2; row < (y + h) / 2; ++row) {
        std::memset(uPlane + row * (kWidth / 2) + x / 2, u, w / 2);
        std::memset(vPlane + row * (kWidth / 2) + x / 2, v, w / 2);
    }
}

int PackSize(int width, int height) { return width * 65536 + height; }

// The caps the picture is scaled to: that size, square pixels (stretched, as a host's scaler does).
GstCaps* SizeCaps(int packed) {
    return gst_caps_new_simple("video/x-raw", "width", G_TYPE_INT, packed / 65536, "height",
                               G_TYPE_INT, packed % 65536, "pixel-aspect-ratio", GST_TYPE_FRACTION,
                               1, 1, nullptr);
}

// The element of that name in the bin holding pad's element, with a reference, or null.
GstElement* Sibling(GstPad* pad, const char* name) {
    GstElement* element = gst_pad_get_parent_element(pad);
    if (element == nullptr) return nullptr;
    GstElement* found = nullptr;
    if (GstObject* bin = gst_object_get_parent(GST_OBJECT(element))) {
        found = gst_bin_get_by_name(GST_BIN(bin), name);
        gst_object_unref(bin);
    }
    gst_object_unref(element);
    return found;
}

// The raw test picture up to its scaling to the size sent: drawn at 640x360, the layout (its
// marker, its text), the wall clock and the running time, then held (black, frozen) by the
// probe on "hold".
std::string RawPicture(const VideoSettings& video, const std::string& source) {
    return source + " pattern=" + video.pattern +
           " ! video/x-raw,format=I420,width=640,height=360,framerate=25/1 "
           "! identity name=layout "
           "! textoverlay name=layouttext valignment=bottom halignment=center "
           "font-desc=\"Sans 14\" "
           "! textoverlay name=wallclock valignment=top halignment=left font-desc=\"Sans 24\" "
           "! timeoverlay valignment=top halignment=right font-desc=\"Sans 16\" "
           "time-mode=elapsed-running-time ! identity name=hold ! videoconvert ! videoscale "
           "! capsfilter name=size caps=\"video/x-raw,width=" +
           std::to_string(video.width) + ",height=" + std::to_string(video.height) +
           ",pixel-aspect-ratio=1/1\" ";
}

}  // namespace

void RtspService::SetLayout(int displayMode, int channelId) {
    picture_->layout = std::clamp(displayMode, 0, 6) * 16 + std::clamp(channelId, 0, 3);
}

bool RtspService::SetPicture(PictureMode mode) {
    if (video_.codec == "none") return false;
    if (!video_.encodedFile.empty() && mode != PictureMode::Live && mode != PictureMode::Absent)
        return false;
    picture_->mode = mode;
    return true;
}

bool RtspService::SetSize(int width, int height) {
    if (video_.codec == "none" || !video_.encodedFile.empty()) return false;
    picture_->size = PackSize(width, height);
    return true;
}

// Draws the current layout into each raw frame, and its text into the bottom overlay.
GstPadProbeReturn RtspService::DrawLayout(GstPad* pad, GstPadProbeInfo* info, gpointer slot) {
    const int layout = (*static_cast<PictureSlot*>(slot))->layout.load();
    const int mode = layout / 16, channel = layout % 16;
    GstBuffer* buffer = gst_buffer_make_writable(GST_PAD_PROBE_INFO_BUFFER(info));
    GST_PAD_PROBE_INFO_DATA(info) = buffer;
    GstMapInfo map;
    if (gst_buffer_map(buffer, &map, GST_MAP_WRITE)) {
        if (map.size >= static_cast<gsize>(kWidth * kHeight * 3 / 2)) {
            int index = 0;
            for (const Pane& p : PanesOf(mode)) {
                FillRect(map.data, p.x, p.y, p.w, p.h, 235, 128, 128);  // frame
                FillRect(map.data, p.x + 4, p.y + 4, p.w - 8, p.h - 8,
                         static_cast<guint8>(60 + 40 * index), static_cast<guint8>(90 + 30 * index),
                         static_cast<guint8>(170 - 30 * index));
                ++index;
            }
            FillRect(map.data, kMarkerX, kMarkerY, kMarkerSize, kMarkerSize,
                     static_cast<guint8>(LayoutMarkerLuma(mode)), 128, 128);
        }
        gst_buffer_unmap(buffer, &map);
    }
    if (GstElement* text = Sibling(pad, "layouttext")) {
        char caption[64];
        g_snprintf(caption, sizeof caption, "display_mode=%d channel_id=%d", mode, channel);
        g_object_set(text, "text", caption, nullptr);
        gst_object_unref(text);
    }
    return GST_PAD_PROBE_OK;
}

RtspService::ViewerPicture::~ViewerPicture() { Release(); }

void RtspService::ViewerPicture::Release() {
    if (held != nullptr) gst_buffer_unref(held);
    held = nullptr;
}

// Gives each finished raw frame the picture mode of the moment, and the stream the size.
GstPadProbeReturn RtspService::HoldPicture(GstPad* pad, GstPadProbeInfo* info, gpointer data) {
    auto* viewer = static_cast<ViewerPicture*>(data);
    if (const int size = viewer->control->size.load(); size != viewer->size) {
        // The scaler and the encoder renegotiate with this buffer: a key frame of the new size.
        if (GstElement* filter = Sibling(pad, "size")) {
            GstCaps* caps = SizeCaps(size);
            g_object_set(filter, "caps", caps, nullptr);
            gst_caps_unref(caps);
            gst_object_unref(filter);
        }
        viewer->size = size;
    }
    const PictureMode mode = viewer->control->mode.load();
    if (mode != PictureMode::Frozen) viewer->Release();
    GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
    if (mode == PictureMode::Black) {
        buffer = gst_buffer_make_writable(buffer);
        GST_PAD_PROBE_INFO_DATA(info) = buffer;
        GstMapInfo map;
        if (gst_buffer_map(buffer, &map, GST_MAP_WRITE)) {
            if (map.size >= static_cast<gsize>(kWidth * kHeight * 3 / 2))
                FillRect(map.data, 0, 0, kWidth, kHeight, 16, 128, 128);
            gst_buffer_unmap(buffer, &map);
        }
    } else if (mode == PictureMode::Frozen) {
        if (viewer->held == nullptr) {
            viewer->held = gst_buffer_ref(buffer);  // this frame, from now on
        } else {
            // The held frame's pixels (shared, not copied) at this frame's time.
            GstBuffer* repeated = gst_buffer_copy(viewer->held);
            gst_buffer_copy_into(repeated, buffer, GST_BUFFER_COPY_TIMESTAMPS, 0, -1);
            gst_buffer_unref(buffer);
            GST_PAD_PROBE_INFO_DATA(info) = repeated;
        }
    }
    return GST_PAD_PROBE_OK;
}

// Drops the stream's packets before they are sent while the picture is absent.
GstPadProbeReturn RtspService::DropWhenAbsent(GstPad*, GstPadProbeInfo*, gpointer slot) {
    return (*static_cast<PictureSlot*>(slot))->mode.load() == PictureMode::Absent
               ? GST_PAD_PROBE_DROP
               : GST_PAD_PROBE_OK;
}

namespace {

// The pad the first stream's packets leave the server's RTP session by (its rtpbin's
// "send_rtp_src_0", in the pipeline that holds the media's bin), with a reference, or null.
GstPad* RtpSessionOutput(GstElement* bin) {
    GstObject* pipeline = gst_object_get_parent(GST_OBJECT(bin));
    if (pipeline == nullptr) return nullptr;
    GstPad* after = nullptr;
    GstIterator* it = gst_bin_iterate_all_by_element_factory_name(GST_BIN(pipeline), "rtpbin");
    GValue item = G_VALUE_INIT;
    if (it != nullptr && gst_iterator_next(it, &item) == GST_ITERATOR_OK) {
        auto* rtpbin = GST_ELEMENT(g_value_get_object(&item));
        after = gst_element_get_static_pad(rtpbin, "send_rtp_src_0");
        g_value_unset(&item);
    }
    if (it != nullptr) gst_iterator_free(it);
    gst_object_unref(pipeline);
    return after;
}

}  // namespace

// Once the media is prepared its stream runs through the server's RTP session. The server
// holds the first packet (it waits for one before it answers DESCRIBE) with a blocking probe
// on the session's output until PLAY; the drop is the probe after it there, so an absent
// picture sends nothing at all, not even that packet.
void RtspService::OnMediaPrepared(GstRTSPMedia* media, gpointer slot) {
    GstElement* bin = gst_rtsp_media_get_element(media);
    GstPad* after = RtpSessionOutput(bin);
    gst_object_unref(bin);
    if (after == nullptr) return;
    if (g_object_get_data(G_OBJECT(after), "tavrin-absent") == nullptr) {  // once a pad
        g_object_set_data(G_OBJECT(after), "tavrin-absent", after);
        gst_pad_add_probe(after,
                          static_cast<GstPadProbeType>(GST_PAD_PROBE_TYPE_BUFFER |
                                                       GST_PAD_PROBE_TYPE_BUFFER_LIST),
                          &RtspService::DropWhenAbsent,
                          new PictureSlot(*static_cast<PictureSlot*>(slot)),
                          [](gpointer s) { delete static_cast<PictureSlot*>(s); });
    }
    gst_object_unref(after);
}

void RtspService::OnMediaConfigure(GstRTSPMediaFactory*, GstRTSPMedia* media, gpointer self) {
    auto* service = static_cast<RtspService*>(self);
    GstElement* bin = gst_rtsp_media_get_element(media);
    if (GstElement* layout = gst_bin_get_by_name(GST_BIN(bin), "layout")) {
        GstPad* src = gst_element_get_static_pad(layout, "src");
        if (src != nullptr) {
            // The probe holds its own reference to the control, dropped with the pad.
            gst_pad_add_probe(src, GST_PAD_PROBE_TYPE_BUFFER, &RtspService::DrawLayout,
                              new PictureSlot(service->picture_),
                              [](gpointer slot) { delete static_cast<PictureSlot*>(slot); });
            gst_object_unref(src);
        }
        gst_object_unref(layout);
    }
    if (GstElement* overlay = gst_bin_get_by_name(GST_BIN(bin), "wallclock")) {
        GstPad* sink = gst_element_get_static_pad(overlay, "video_sink");
        if (sink != nullptr) {
            gst_pad_add_probe(sink, GST_PAD_PROBE_TYPE_BUFFER, &StampWallClock, overlay, nullptr);
            gst_object_unref(sink);
        }
        gst_object_unref(overlay);
    }
    if (GstElement* hold = gst_bin_get_by_name(GST_BIN(bin), "hold")) {
        if (GstPad* src = gst_element_get_static_pad(hold, "src")) {
            auto* viewer = new ViewerPicture{
                service->picture_, PackSize(service->video_.width, service->video_.height)};
            gst_pad_add_probe(src, GST_PAD_PROBE_TYPE_BUFFER, &RtspService::HoldPicture, viewer,
                              [](gpointer v) { delete static_cast<ViewerPicture*>(v); });
            gst_object_unref(src);
        }
        gst_object_unref(hold);
    }
    if (GstElement* file = gst_bin_get_by_name(GST_BIN(bin), "encoded")) {
        // multifilesrc takes a printf pattern: a '%' of the name is written "%%".
        std::string pattern;
        for (const char c : service->video_.encodedFile)
            pattern += c == '%' ? "%%" : std::string(1, c);
        g_object_set(file, "location", pattern.c_str(), nullptr);
        gst_object_unref(file);
    }
    if (GstElement* parse = gst_bin_get_by_name(GST_BIN(bin), "parse")) {
        if (GstPad* src = gst_element_get_static_pad(parse, "src")) {
            gst_pad_add_probe(src, GST_PAD_PROBE_TYPE_BUFFER, &StampPresentation, nullptr, nullptr);
            gst_object_unref(src);
        }
        gst_object_unref(parse);
    }
    if (service->video_.codec != "none")
        g_signal_connect_data(
            media, "prepared", G_CALLBACK(&RtspService::OnMediaPrepared),
            new PictureSlot(service->picture_),
            [](gpointer slot, GClosure*) { delete static_cast<PictureSlot*>(slot); },
            GConnectFlags(0));
    gst_object_unref(bin);
}

std::string RtspService::PipelineDescription(const VideoSettings& video) {
    if (video.codec == "none")  // a session without video: sound only
        return "( audiotestsrc is-live=true ! audioconvert ! alawenc "
               "! rtppcmapay name=pay0 pt=8 )";
    if (!video.encodedFile.empty())  // its location is set when a viewer's media is made
        return "( multifilesrc name=encoded loop=true ! h264parse name=parse "
               "! rtph264pay name=pay0 pt=96 config-interval=1 )";
    const bool h265 = video.codec == "h265";
    return "( " + RawPicture(video, "videotestsrc is-live=true") +
           (h265 ? "! x265enc tune=zerolatency speed-preset=ultrafast key-int-max=25 "
                   "! video/x-h265 ! rtph265pay name=pay0 pt=96 config-interval=1 )"
                 : "! x264enc tune=zerolatency speed-preset=ultrafast key-int-max=25 bframes=0 "
                   "! video/x-h264,profile=baseline "
                   "! rtph264pay name=pay0 pt=96 config-interval=1 )");
}

bool RtspService::MakeEncodedPicture(const VideoSettings& video, const std::string& file,
                                     std::string& error) {
    // A large running clock in the middle, so every key frame differs from the one before.
    const std::string description =
        "videotestsrc num-buffers=250 pattern=" + video.pattern +
        " ! video/x-raw,format=I420,width=640,height=360,framerate=25/1 "
        "! timeoverlay valignment=center halignment=center font-desc=\"Sans 48\" "
        "! videoconvert ! videoscale ! video/x-raw,width=" +
        std::to_string(video.width) + ",height=" + std::to_string(video.height) +
        ",pixel-aspect-ratio=1/1 "
        "! x264enc speed-preset=veryfast key-int-max=25 bframes=0 "
        "! video/x-h264,profile=baseline,stream-format=byte-stream ! filesink name=out";
    GError* e = nullptr;
    GstElement* pipeline = gst_parse_launch(description.c_str(), &e);
    if (e != nullptr) {
        error = e->message;
        g_error_free(e);
        if (pipeline != nullptr) gst_object_unref(pipeline);
        return false;
    }
    GstElement* out = gst_bin_get_by_name(GST_BIN(pipeline), "out");
    g_object_set(out, "location", file.c_str(), nullptr);
    gst_object_unref(out);
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    GstBus* bus = gst_element_get_bus(pipeline);
    GstMessage* message = gst_bus_timed_pop_filtered(
        bus, 300 * GST_SECOND, static_cast<GstMessageType>(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
    const bool done = message != nullptr && GST_MESSAGE_TYPE(message) == GST_MESSAGE_EOS;
    if (message == nullptr) {
        error = "not done within 300 s";
    } else if (!done) {
        gst_message_parse_error(message, &e, nullptr);
        error = e != nullptr ? e->message : "failed";
        if (e != nullptr) g_error_free(e);
    }
    if (message != nullptr) gst_message_unref(message);
    gst_object_unref(bus);
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(pipeline);
    return done;
}

RtspService::RtspService(const VideoSettings& video) : video_(video) {
    picture_->mode = video.picture;
    picture_->size = PackSize(video.width, video.height);
    mounts_.reset(gst_rtsp_mount_points_new());
    GstRTSPMediaFactory* factory = gst_rtsp_media_factory_new();
    gst_rtsp_media_factory_set_launch(factory, PipelineDescription(video).c_str());
    // A pipeline per viewer: each starts with a key frame, and a viewer that stops while
    // another starts never meets a pipeline being torn down (a shared one answers 503 then).
    gst_rtsp_media_factory_set_shared(factory, FALSE);
    gst_rtsp_media_factory_set_protocols(
        factory,
        static_cast<GstRTSPLowerTrans>(GST_RTSP_LOWER_TRANS_TCP | GST_RTSP_LOWER_TRANS_UDP));
    g_signal_connect(factory, "media-configure", G_CALLBACK(&RtspService::OnMediaConfigure), this);
    gst_rtsp_mount_points_add_factory(mounts_.get(), kRtspPath, factory);  // takes the factory
}

RtspService::~RtspService() {
    Stop();
    SetObserver(nullptr);
}

void RtspService::SetObserver(Observer f) {
    std::lock_guard<std::mutex> lock(observer_->mutex);
    observer_->observer = std::move(f);
}

void RtspService::ObserverSlot::Notify(const std::string& event, const std::string& peer) {
    std::lock_guard<std::mutex> lock(mutex);
    if (observer) observer(event, peer);
}

int RtspService::Start(const std::string& address, int port, std::string& error) {
    GObjectPtr<GstRTSPServer> server(
        GST_RTSP_SERVER(g_object_new(host_rtsp_server_get_type(), nullptr)));
    gst_rtsp_server_set_address(server.get(), address.c_str());
    gst_rtsp_server_set_service(server.get(), std::to_string(port).c_str());
    gst_rtsp_server_set_mount_points(server.get(), mounts_.get());
    g_signal_connect(server.get(), "client-connected", G_CALLBACK(&RtspService::OnClientConnected),
                     this);
    GError* e = nullptr;
    GSource* source = gst_rtsp_server_create_source(server.get(), nullptr, &e);
    if (source == nullptr) {
        error = "RTSP " + address + ":" + std::to_string(port) + ": " +
                (e ? e->message : "cannot listen");
        if (e) g_error_free(e);
        return -1;
    }
    const guint id = g_source_attach(source, nullptr);
    g_source_unref(source);
    Stop();
    server_ = std::move(server);
    source_.Reset(id);
    return gst_rtsp_server_get_bound_port(server_.get());
}

void RtspService::Stop() {
    source_.Reset();
    server_.reset();
}

void RtspService::Shutdown() {
    if (server_) {
        gst_rtsp_server_client_filter(
            server_.get(),
            [](GstRTSPServer*, GstRTSPClient*, gpointer) { return GST_RTSP_FILTER_REMOVE; },
            nullptr);
        // Sessions over UDP outlive their control connection: end them too.
        if (GstRTSPSessionPool* pool = gst_rtsp_server_get_session_pool(server_.get())) {
            GList* removed = gst_rtsp_session_pool_filter(
                pool,
                [](GstRTSPSessionPool*, GstRTSPSession*, gpointer) {
                    return GST_RTSP_FILTER_REMOVE;
                },
                nullptr);
            g_list_free_full(removed, g_object_unref);
            g_object_unref(pool);
        }
    }
    Stop();
}

void RtspService::OnClientConnected(GstRTSPServer*, GstRTSPClient* client, gpointer self) {
    auto* service = static_cast<RtspService*>(self);
    std::string peer = "?";
    if (GstRTSPConnection* connection = gst_rtsp_client_get_connection(client))
        if (const gchar* ip = gst_rtsp_connection_get_ip(connection)) peer = ip;
    service->observer_->Notify("rtsp-client", peer);
    g_signal_connect_data(
        client, "closed", G_CALLBACK(+[](GstRTSPClient*, gpointer data) {
            if (auto slot = static_cast<std::weak_ptr<ObserverSlot>*>(data)->lock())
                slot->Notify("rtsp-closed", "");
        }),
        new std::weak_ptr<ObserverSlot>(service->observer_),
        [](gpointer data, GClosure*) { delete static_cast<std::weak_ptr<ObserverSlot>*>(data); },
        GConnectFlags(0));
}

}  // namespace tavrin::hostsim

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

}  // namespace

void RtspService::SetLayout(int displayMode, int channelId) {
    *layout_ = std::clamp(displayMode, 0, 6) * 16 + std::clamp(channelId, 0, 3);
}

// Draws the current layout into each raw frame, and its text into the bottom overlay.
GstPadProbeReturn RtspService::DrawLayout(GstPad* pad, GstPadProbeInfo* info, gpointer slot) {
    const int layout = (*static_cast<LayoutSlot*>(slot))->load();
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
    GstElement* parent = gst_pad_get_parent_element(pad);
    if (parent != nullptr) {
        GstObject* bin = gst_object_get_parent(GST_OBJECT(parent));
        if (bin != nullptr) {
            if (GstElement* text = gst_bin_get_by_name(GST_BIN(bin), "layouttext")) {
                char caption[64];
                g_snprintf(caption, sizeof caption, "display_mode=%d channel_id=%d", mode, channel);
                g_object_set(text, "text", caption, nullptr);
                gst_object_unref(text);
            }
            gst_object_unref(bin);
        }
        gst_object_unref(parent);
    }
    return GST_PAD_PROBE_OK;
}

void RtspService::OnMediaConfigure(GstRTSPMediaFactory*, GstRTSPMedia* media, gpointer self) {
    GstElement* bin = gst_rtsp_media_get_element(media);
    if (GstElement* layout = gst_bin_get_by_name(GST_BIN(bin), "layout")) {
        GstPad* src = gst_element_get_static_pad(layout, "src");
        if (src != nullptr) {
            // The probe holds its own reference to the layout, dropped with the pad.
            gst_pad_add_probe(src, GST_PAD_PROBE_TYPE_BUFFER, &RtspService::DrawLayout,
                              new LayoutSlot(static_cast<RtspService*>(self)->layout_),
                              [](gpointer slot) { delete static_cast<LayoutSlot*>(slot); });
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
    gst_object_unref(bin);
}

std::string RtspService::PipelineDescription(const VideoSettings& video) {
    if (video.codec == "none")  // a session without video: sound only
        return "( audiotestsrc is-live=true ! audioconvert ! alawenc "
               "! rtppcmapay name=pay0 pt=8 )";
    const bool h265 = video.codec == "h265";
    const bool scaled = video.width != kWidth || video.height != kHeight;
    return "( videotestsrc is-live=true pattern=" + video.pattern +
           " ! video/x-raw,format=I420,width=640,height=360,framerate=25/1 "
           "! identity name=layout "
           "! textoverlay name=layouttext valignment=bottom halignment=center "
           "font-desc=\"Sans 14\" "
           "! textoverlay name=wallclock valignment=top halignment=left font-desc=\"Sans 24\" "
           "! timeoverlay valignment=top halignment=right font-desc=\"Sans 16\" "
           "time-mode=elapsed-running-time ! videoconvert " +
           (scaled ? "! videoscale ! video/x-raw,width=" + std::to_string(video.width) +
                         ",height=" + std::to_string(video.height) + " "
                   : std::string()) +
           (h265 ? "! x265enc tune=zerolatency speed-preset=ultrafast key-int-max=25 "
                   "! video/x-h265 ! rtph265pay name=pay0 pt=96 config-interval=1 )"
                 : "! x264enc tune=zerolatency speed-preset=ultrafast key-int-max=25 bframes=0 "
                   "! video/x-h264,profile=baseline "
                   "! rtph264pay name=pay0 pt=96 config-interval=1 )");
}

RtspService::RtspService(const VideoSettings& video) {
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

#include "rtsp_service.h"

#include <sys/time.h>

#include <ctime>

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

}  // namespace

void RtspService::OnMediaConfigure(GstRTSPMediaFactory*, GstRTSPMedia* media, gpointer) {
    GstElement* bin = gst_rtsp_media_get_element(media);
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

std::string RtspService::PipelineDescription() {
    return "( videotestsrc is-live=true pattern=smpte "
           "! video/x-raw,width=640,height=360,framerate=25/1 "
           "! textoverlay name=wallclock valignment=top halignment=left font-desc=\"Sans 24\" "
           "! timeoverlay valignment=top halignment=right font-desc=\"Sans 16\" "
           "time-mode=elapsed-running-time "
           "! videoconvert ! x264enc tune=zerolatency speed-preset=ultrafast key-int-max=25 "
           "bframes=0 "
           "! video/x-h264,profile=baseline "
           "! rtph264pay name=pay0 pt=96 config-interval=1 )";
}

RtspService::RtspService() {
    mounts_.reset(gst_rtsp_mount_points_new());
    GstRTSPMediaFactory* factory = gst_rtsp_media_factory_new();
    gst_rtsp_media_factory_set_launch(factory, PipelineDescription().c_str());
    // A pipeline per viewer: each starts with a key frame, and a viewer that stops while
    // another starts never meets a pipeline being torn down (a shared one answers 503 then).
    gst_rtsp_media_factory_set_shared(factory, FALSE);
    gst_rtsp_media_factory_set_protocols(
        factory,
        static_cast<GstRTSPLowerTrans>(GST_RTSP_LOWER_TRANS_TCP | GST_RTSP_LOWER_TRANS_UDP));
    g_signal_connect(factory, "media-configure", G_CALLBACK(&RtspService::OnMediaConfigure),
                     nullptr);
    gst_rtsp_mount_points_add_factory(mounts_.get(), kRtspPath, factory);  // takes the factory
}

RtspService::~RtspService() { Stop(); }

int RtspService::Start(const std::string& address, int port, std::string& error) {
    GObjectPtr<GstRTSPServer> server(
        GST_RTSP_SERVER(g_object_new(host_rtsp_server_get_type(), nullptr)));
    gst_rtsp_server_set_address(server.get(), address.c_str());
    gst_rtsp_server_set_service(server.get(), std::to_string(port).c_str());
    gst_rtsp_server_set_mount_points(server.get(), mounts_.get());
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

}  // namespace tavrin::hostsim

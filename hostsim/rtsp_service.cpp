#include "rtsp_service.h"

#include <sys/time.h>

#include <ctime>

namespace tavrin::hostsim {
namespace {

// Mount points that match by path alone: "/a/b?query" and "/a/b?query/stream=0" (a client
// that appends the control path to the whole address) both map to "/a/b" and "/a/b/stream=0".
struct QueryFreeMounts {
    GstRTSPMountPoints parent;
};
struct QueryFreeMountsClass {
    GstRTSPMountPointsClass parent_class;
};

G_DEFINE_TYPE(QueryFreeMounts, query_free_mounts, GST_TYPE_RTSP_MOUNT_POINTS)

gchar* QueryFreeMakePath(GstRTSPMountPoints*, const GstRTSPUrl* url) {
    std::string path = url->abspath != nullptr && url->abspath[0] != '\0' ? url->abspath : "/";
    if (url->query != nullptr) {
        const std::string query = url->query;
        if (const auto slash = query.find('/'); slash != std::string::npos) {
            if (path.back() == '/') path.pop_back();
            path += query.substr(slash);
        }
    }
    return g_strdup(path.c_str());
}

void query_free_mounts_class_init(QueryFreeMountsClass* klass) {
    GST_RTSP_MOUNT_POINTS_CLASS(klass)->make_path = QueryFreeMakePath;
}

void query_free_mounts_init(QueryFreeMounts*) {}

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

void OnMediaConfigure(GstRTSPMediaFactory*, GstRTSPMedia* media, gpointer) {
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

}  // namespace

std::string RtspService::PipelineDescription() {
    return "( videotestsrc is-live=true pattern=smpte "
           "! video/x-raw,width=640,height=360,framerate=25/1 "
           "! textoverlay name=wallclock valignment=top halignment=left font-desc=\"Sans 24\" "
           "! timeoverlay valignment=top halignment=right font-desc=\"Sans 16\" time-mode=elapsed-running-time "
           "! videoconvert ! x264enc tune=zerolatency speed-preset=ultrafast key-int-max=25 bframes=0 "
           "! video/x-h264,profile=baseline "
           "! rtph264pay name=pay0 pt=96 config-interval=1 )";
}

RtspService::RtspService() {
    mounts_.reset(GST_RTSP_MOUNT_POINTS(g_object_new(query_free_mounts_get_type(), nullptr)));
    GstRTSPMediaFactory* factory = gst_rtsp_media_factory_new();
    gst_rtsp_media_factory_set_launch(factory, PipelineDescription().c_str());
    gst_rtsp_media_factory_set_shared(factory, TRUE);
    gst_rtsp_media_factory_set_protocols(
        factory, static_cast<GstRTSPLowerTrans>(GST_RTSP_LOWER_TRANS_TCP | GST_RTSP_LOWER_TRANS_UDP));
    g_signal_connect(factory, "media-configure", G_CALLBACK(OnMediaConfigure), nullptr);
    gst_rtsp_mount_points_add_factory(mounts_.get(), kRtspPath, factory);  // takes the factory
}

RtspService::~RtspService() { Stop(); }

int RtspService::Start(const std::string& address, int port, std::string& error) {
    GObjectPtr<GstRTSPServer> server(gst_rtsp_server_new());
    gst_rtsp_server_set_address(server.get(), address.c_str());
    gst_rtsp_server_set_service(server.get(), std::to_string(port).c_str());
    gst_rtsp_server_set_mount_points(server.get(), mounts_.get());
    GError* e = nullptr;
    GSource* source = gst_rtsp_server_create_source(server.get(), nullptr, &e);
    if (source == nullptr) {
        error = "RTSP " + address + ":" + std::to_string(port) + ": " + (e ? e->message : "cannot listen");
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

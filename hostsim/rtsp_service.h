#pragma once
// The live H.264 test picture over RTSP (GStreamer's RTSP server), mounted at
// "/PSIA/Streaming/channels/2". A query after the path ("?videoCodecType=H.264") is ignored,
// also when a client puts a stream's control path after it.

#include <gst/rtsp-server/rtsp-server.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "hostsim/glib_handles.h"
#include "hostsim/host_options.h"

namespace tavrin::hostsim {

inline constexpr const char* kRtspPath = "/PSIA/Streaming/channels/2";

class RtspService {
  public:
    explicit RtspService(const VideoSettings& video = {});
    ~RtspService();
    RtspService(const RtspService&) = delete;
    RtspService& operator=(const RtspService&) = delete;

    // Serves on address:port (0: any free port); returns the bound port or -1 and error.
    // Called again (after a move) it replaces the listener; viewers keep their streams.
    int Start(const std::string& address, int port, std::string& error);
    void Stop();
    // Stops serving and ends every viewer's connection and session, as a service that goes
    // away does.
    void Shutdown();

    // The layout the picture shows from the next frame on: display_mode 0..6 (the panes of
    // that composite) and channel_id, as text at the bottom and as the grey level of a marker
    // square at the bottom left (LayoutMarkerLuma).
    void SetLayout(int displayMode, int channelId);
    static int LayoutMarkerLuma(int displayMode) { return 30 + 30 * displayMode; }
    // Marker square in picture coordinates (640x360).
    static constexpr int kMarkerX = 8, kMarkerY = 312, kMarkerSize = 40;

    // Told of every viewer connection ("rtsp-client" with the peer address) and its end
    // ("rtsp-closed").
    using Observer = std::function<void(const std::string& event, const std::string& peer)>;
    void SetObserver(Observer f);

    // The launch description of the picture (a clock with milliseconds, a frame counter).
    static std::string PipelineDescription(const VideoSettings& video = {});

  private:
    static void OnMediaConfigure(GstRTSPMediaFactory* factory, GstRTSPMedia* media, gpointer self);
    static void OnClientConnected(GstRTSPServer* server, GstRTSPClient* client, gpointer self);
    static GstPadProbeReturn DrawLayout(GstPad* pad, GstPadProbeInfo* info, gpointer slot);

    // The observer, shared with each viewer's "closed" handler: the server's client threads
    // are not joined, so a handler may run while this object goes or after. Calls and the
    // clearing in the destructor take the lock, so none runs once the destructor has returned.
    struct ObserverSlot {
        std::mutex mutex;
        Observer observer;
        void Notify(const std::string& event, const std::string& peer);
    };

    // displayMode * 16 + channelId, shared with each viewer's pipeline: its streaming thread is
    // GStreamer's and may still draw a frame while this object goes.
    using LayoutSlot = std::shared_ptr<std::atomic<int>>;
    LayoutSlot layout_ = std::make_shared<std::atomic<int>>(0);
    std::shared_ptr<ObserverSlot> observer_ = std::make_shared<ObserverSlot>();

    GObjectPtr<GstRTSPMountPoints> mounts_;
    GObjectPtr<GstRTSPServer> server_;
    SourceId source_;
};

}  // namespace tavrin::hostsim

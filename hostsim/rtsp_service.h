#pragma once
// The live H.264 test picture over RTSP (GStreamer's RTSP server), mounted at
// "/PSIA/Streaming/channels/2". A query after the path ("?videoCodecType=H.264") is ignored,
// also when a client puts a stream's control path after it. Or a pre-encoded H.264 stream sent
// in a loop as it is (VideoSettings::encodedFile), which costs no encoder.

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

    // What every viewer is sent from the next frame on, without reconnecting. A size change
    // renegotiates each viewer's stream: the encoder starts again with a key frame and new
    // parameter sets of that size. False (nothing changes) where the picture cannot follow:
    // black, frozen and another size need the encoded test picture; a session without video
    // has no picture at all.
    bool SetPicture(PictureMode mode);
    bool SetSize(int width, int height);

    // Writes 10 s of the test picture (video's pattern and size, 25 fps, a key frame every
    // second, a running clock so no two key frames are alike) as an H.264 elementary stream
    // for VideoSettings::encodedFile. Runs to its end on the calling thread.
    static bool MakeEncodedPicture(const VideoSettings& video, const std::string& file,
                                   std::string& error);

    // Told of every viewer connection ("rtsp-client" with the peer address) and its end
    // ("rtsp-closed").
    using Observer = std::function<void(const std::string& event, const std::string& peer)>;
    void SetObserver(Observer f);

    // The launch description of the picture (a clock with milliseconds, a frame counter).
    static std::string PipelineDescription(const VideoSettings& video = {});

  private:
    static void OnMediaConfigure(GstRTSPMediaFactory* factory, GstRTSPMedia* media, gpointer self);
    static void OnMediaPrepared(GstRTSPMedia* media, gpointer slot);
    static void OnClientConnected(GstRTSPServer* server, GstRTSPClient* client, gpointer self);
    static GstPadProbeReturn DrawLayout(GstPad* pad, GstPadProbeInfo* info, gpointer slot);
    static GstPadProbeReturn HoldPicture(GstPad* pad, GstPadProbeInfo* info, gpointer viewer);
    static GstPadProbeReturn DropWhenAbsent(GstPad* pad, GstPadProbeInfo* info, gpointer slot);

    // The observer, shared with each viewer's "closed" handler: the server's client threads
    // are not joined, so a handler may run while this object goes or after. Calls and the
    // clearing in the destructor take the lock, so none runs once the destructor has returned.
    struct ObserverSlot {
        std::mutex mutex;
        Observer observer;
        void Notify(const std::string& event, const std::string& peer);
    };

    // What the picture shows, shared with each viewer's pipeline: its streaming thread is
    // GStreamer's and may still draw a frame while this object goes.
    struct PictureControl {
        std::atomic<int> layout{0};  // displayMode * 16 + channelId
        std::atomic<PictureMode> mode{PictureMode::Live};
        std::atomic<int> size{0};  // width * 65536 + height
    };
    using PictureSlot = std::shared_ptr<PictureControl>;
    // One viewer's hold on its picture: the size its stream was last given, the frame a
    // frozen picture repeats. Owned by the probe that uses it, on the streaming thread.
    struct ViewerPicture {
        PictureSlot control;
        int size = 0;
        GstBuffer* held = nullptr;
        ~ViewerPicture();
        void Release();
    };

    VideoSettings video_;
    PictureSlot picture_ = std::make_shared<PictureControl>();
    std::shared_ptr<ObserverSlot> observer_ = std::make_shared<ObserverSlot>();

    GObjectPtr<GstRTSPMountPoints> mounts_;
    GObjectPtr<GstRTSPServer> server_;
    SourceId source_;
};

}  // namespace tavrin::hostsim

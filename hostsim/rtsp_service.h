#pragma once
// The live H.264 test picture over RTSP (GStreamer's RTSP server), mounted at
// "/PSIA/Streaming/channels/2". A query after the path ("?videoCodecType=H.264") is ignored,
// also when a client puts a stream's control path after it.

#include <gst/rtsp-server/rtsp-server.h>

#include <string>

#include "glib_handles.h"

namespace tavrin::hostsim {

inline constexpr const char* kRtspPath = "/PSIA/Streaming/channels/2";

class RtspService {
  public:
    RtspService();
    ~RtspService();
    RtspService(const RtspService&) = delete;
    RtspService& operator=(const RtspService&) = delete;

    // Serves on address:port (0: any free port); returns the bound port or -1 and error.
    // Called again (after a move) it replaces the listener; viewers keep their streams.
    int Start(const std::string& address, int port, std::string& error);
    void Stop();

    // The launch description of the picture (a clock with milliseconds, a frame counter).
    static std::string PipelineDescription();

  private:
    static void OnMediaConfigure(GstRTSPMediaFactory* factory, GstRTSPMedia* media, gpointer self);

    GObjectPtr<GstRTSPMountPoints> mounts_;
    GObjectPtr<GstRTSPServer> server_;
    SourceId source_;
};

}  // namespace tavrin::hostsim

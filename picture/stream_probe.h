#pragma once
// One picture check: opens a host's preview stream with libavformat (RTSP over TCP, no login),
// reads it for a bounded time, decodes key frames only, judges the picture and measures the
// stream. Every wait is bounded by the check's deadline through libavformat's interrupt
// callback; a redirect to another host or port is refused before anything goes there; a
// picture larger than maxPixels, a frame larger than maxPacketBytes and more than maxBytes of
// video end the check, the last also counted on the session's connection while a frame is
// gathered. Runs on the calling thread; checks on several threads at once are independent.

extern "C" {
#include <libavutil/frame.h>
}

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "picture/picture_judge.h"
#include "picture/picture_report.h"

namespace tavrin::picture {

struct FrameDeleter {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
using FramePtr = std::unique_ptr<AVFrame, FrameDeleter>;

// The TCP connections that checks running at once in one process have taken as theirs:
// libavformat does not show a session's socket, so each check finds its own among the
// process's sockets and claims it here. One for all the checks of a process, held by
// whoever runs them.
class ConnectionClaims {
  public:
    bool Claim(ino_t socket);  // false: another check has it
    void Release(ino_t socket);

  private:
    std::mutex mutex_;
    std::set<ino_t> claimed_;
};

struct ProbeSettings {
    std::string url;                           // rtsp://host:port/...
    double seconds = 6.0;                      // the whole check at most, opening included
    double openSeconds = 3.0;                  // connecting and the RTSP exchange at most
    std::int64_t maxPixels = 4096 * 2304;      // width * height
    int maxPacketBytes = 4 * 1024 * 1024;      // one frame
    std::int64_t maxBytes = 16 * 1024 * 1024;  // all video read
    JudgeSettings judge;
    ConnectionClaims* claims = nullptr;  // the other checks' of the process, if any run beside
};

struct ProbeResult {
    PictureReport report;  // address and snapshot left to the caller
    FramePtr lastPicture;  // the last key frame decoded, if any
};

// Enough samples for a verdict end the check early: two that differ and are not black (ok),
// or samples over the longer of the black and frozen durations.
ProbeResult ProbeStream(const ProbeSettings& settings);

}  // namespace tavrin::picture

#pragma once
// Where a host's live picture is: the one RTSP address the console, the wall and the picture
// checks play.

#include <string>

namespace tavrin {

inline constexpr int kPreviewRtspPort = 8557;

// "rtsp://<host>:<port>/PSIA/Streaming/channels/2?videoCodecType=H.264" (port 8557 unless a
// test's stand-in listens elsewhere)
std::string PreviewAddress(const std::string& hostAddress, int port = kPreviewRtspPort);

}  // namespace tavrin

#pragma once
// Where a host's live picture is: the one RTSP address the console and the wall play.

#include <string>

namespace tavrin::preview {

// "rtsp://<host>:8557/PSIA/Streaming/channels/2?videoCodecType=H.264"
std::string PreviewAddress(const std::string& hostAddress);

}  // namespace tavrin::preview

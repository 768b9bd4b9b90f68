/*
 * Builds the RTSP address of a host's stream by plain concatenation, unescaped.
 */
#include "preview/preview_address.h"

namespace tavrin::preview {

std::string PreviewAddress(const std::string& hostAddress) {
    return "rtsp://" + hostAddress + ":8557/PSIA/Streaming/channels/2?videoCodecType=H.264";
}

}  // namespace tavrin::preview

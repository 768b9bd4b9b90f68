#include "console/preview_address.h"

namespace tavrin::console {

std::string PreviewAddress(const std::string& hostAddress) {
    return "rtsp://" + hostAddress + ":8557/PSIA/Streaming/channels/2?videoCodecType=H.264";
}

}  // namespace tavrin::console

#include "protocol/preview_address.h"

namespace tavrin {

std::string PreviewAddress(const std::string& hostAddress, int port) {
    return "rtsp://" + hostAddress + ":" + std::to_string(port) +
           "/PSIA/Streaming/channels/2?videoCodecType=H.264";
}

}  // namespace tavrin

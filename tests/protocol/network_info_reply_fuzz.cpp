// NetworkInfoReply::Decode on arbitrary datagrams; what decodes must encode to the same fields.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "protocol/udp_messages.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view datagram(reinterpret_cast<const char*>(data), size);
    const auto reply = tavrin::NetworkInfoReply::Decode(datagram);
    if (reply.has_value() != (size == tavrin::kNetworkInfoReplySize)) std::abort();
    if (!reply) return 0;
    if (reply->text.size() > 36) std::abort();

    const auto bytes = reply->Encode();
    const std::string_view encoded(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    const auto again = tavrin::NetworkInfoReply::Decode(encoded);
    if (!again || again->text != reply->text || again->address != reply->address ||
        again->identifier != reply->identifier || again->hostAddress != reply->hostAddress ||
        again->address24 != reply->address24 || again->address28 != reply->address28 ||
        again->value17 != reply->value17 || again->value84 != reply->value84)
        std::abort();
    for (std::size_t offset : {0u,  1u,  2u,  3u,  6u,  7u,  8u,  9u,  10u, 11u, 17u, 20u,
                               21u, 22u, 23u, 24u, 25u, 26u, 27u, 28u, 29u, 30u, 31u, 84u})
        if (encoded[offset] != datagram[offset]) std::abort();
    return 0;
}

#include "protocol/udp_messages.h"

#include <algorithm>
#include <cstring>

namespace tavrin {
namespace {

constexpr std::size_t kTextOffset = 48;
constexpr std::size_t kTextWidth = 36;

template <std::size_t N>
void Put(std::array<std::uint8_t, kNetworkInfoReplySize>& out, std::size_t offset,
         const std::array<std::uint8_t, N>& field) {
    std::copy(field.begin(), field.end(), out.begin() + offset);
}

template <std::size_t N>
void Get(std::string_view in, std::size_t offset, std::array<std::uint8_t, N>& field) {
    std::memcpy(field.data(), in.data() + offset, N);
}

}  // namespace

// The probe goes with its terminating zero.
// NOLINTNEXTLINE(bugprone-string-constructor)
std::string DiscoveryProbe() { return std::string("vostrami:get network info", 26); }

std::string LivenessQuestion(std::string_view hostAddress) {
    std::string text(hostAddress);
    text.append(",are you alive?");
    text.push_back('\0');
    return text;
}

std::string LivenessAnswer(std::string_view hostAddress) {
    return std::string(hostAddress) + ":YES";
}

std::optional<std::string> CommandDatagram(std::string_view hostAddress, std::string_view word) {
    std::string datagram(hostAddress);
    datagram.append(1, ',').append(word);
    if (datagram.size() + 1 > kCommandDatagramSize) return std::nullopt;
    datagram.resize(kCommandDatagramSize, '\0');
    return datagram;
}

std::string CommandDone(std::string_view hostAddress) { return std::string(hostAddress) + ":Done"; }

std::string_view ReplyText(std::string_view datagram) {
    return datagram.substr(0, datagram.find('\0'));
}

bool ReplyTextEquals(std::string_view datagram, std::string_view expected) {
    return ReplyText(datagram) == expected;
}

std::array<std::uint8_t, kNetworkInfoReplySize> NetworkInfoReply::Encode() const {
    std::array<std::uint8_t, kNetworkInfoReplySize> out{};
    Put(out, 0, address);
    Put(out, 6, identifier);
    out[17] = value17;
    Put(out, 20, hostAddress);
    Put(out, 24, address24);
    Put(out, 28, address28);
    const std::size_t n = std::min(ReplyText(text).size(), kTextWidth);
    std::memcpy(out.data() + kTextOffset, text.data(), n);
    out[84] = value84;
    return out;
}

std::optional<NetworkInfoReply> NetworkInfoReply::Decode(std::string_view datagram) {
    if (!IsNetworkInfoReply(datagram.size())) return std::nullopt;
    NetworkInfoReply reply;
    Get(datagram, 0, reply.address);
    Get(datagram, 6, reply.identifier);
    reply.value17 = static_cast<std::uint8_t>(datagram[17]);
    Get(datagram, 20, reply.hostAddress);
    Get(datagram, 24, reply.address24);
    Get(datagram, 28, reply.address28);
    reply.text = std::string(ReplyText(datagram.substr(kTextOffset, kTextWidth)));
    reply.value84 = static_cast<std::uint8_t>(datagram[84]);
    return reply;
}

namespace {

// Four decimal numbers 0..255 separated by dots, nothing else.
std::optional<std::array<int, 4>> DecimalQuad(std::string_view text) {
    std::array<int, 4> parts{};
    std::size_t i = 0;
    for (int part = 0; part < 4; ++part) {
        if (part > 0) {
            if (i >= text.size() || text[i] != '.') return std::nullopt;
            ++i;
        }
        const std::size_t digits = i;
        int value = 0;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9' && i - digits < 3) {
            value = value * 10 + (text[i] - '0');
            ++i;
        }
        if (i == digits || value > 255) return std::nullopt;
        parts[static_cast<std::size_t>(part)] = value;
    }
    if (i != text.size()) return std::nullopt;
    return parts;
}

}  // namespace

bool IsSenderOf(std::string_view sender, std::string_view hostAddress) {
    const auto a = DecimalQuad(sender);
    const auto b = DecimalQuad(hostAddress);
    return a && b && *a == *b;
}

}  // namespace tavrin

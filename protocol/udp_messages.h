#pragma once
// The datagrams of port 8992: discovery probe, liveness question, commands, and the
// 88-byte NetworkInfoReply.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tavrin {

inline constexpr std::uint16_t kUdpPort = 8992;
inline constexpr const char* kBroadcastAddress = "255.255.255.255";
inline constexpr int kUdpTimeoutMs = 3000;
inline constexpr std::size_t kNetworkInfoReplySize = 88;
inline constexpr std::size_t kCommandDatagramSize = 200;
inline constexpr std::size_t kMaxReplyRead = 200;  // SendUdpCommand's receive buffer

// "vostrami:get network info" and one zero byte: 26 bytes.
std::string DiscoveryProbe();
// "<host>,are you alive?" and one zero byte.
std::string LivenessQuestion(std::string_view hostAddress);
// "<host>:YES" (no zero byte).
std::string LivenessAnswer(std::string_view hostAddress);
// "<host>,<word>", zero-padded to exactly 200 bytes; nullopt when it does not fit (199 max).
std::optional<std::string> CommandDatagram(std::string_view hostAddress, std::string_view word);
// "<host>:Done" (no zero byte).
std::string CommandDone(std::string_view hostAddress);

// A discovery reply counts only at exactly 88 bytes.
inline bool IsNetworkInfoReply(std::size_t length) { return length == kNetworkInfoReplySize; }
// The datagram's text up to its first zero byte (or its end) equals expected, byte for byte.
bool ReplyTextEquals(std::string_view datagram, std::string_view expected);
// The datagram's text up to its first zero byte.
std::string_view ReplyText(std::string_view datagram);

// Whether a datagram from `sender` (dotted quad as the socket layer writes it) comes from the
// host known as hostAddress: the text read as four decimal numbers 0..255 (leading zeros
// allowed, as in 192.168.001.010) names the same address. Any other text names no sender.
bool IsSenderOf(std::string_view sender, std::string_view hostAddress);

// Layout of the 88-byte discovery reply; addresses in network order.
struct NetworkInfoReply {
    std::array<std::uint8_t, 4> address{};      // offset 0
    std::array<std::uint8_t, 6> identifier{};   // offset 6
    std::uint8_t value17 = 0;                   // offset 17
    std::array<std::uint8_t, 4> hostAddress{};  // offset 20: the replying host
    std::array<std::uint8_t, 4> address24{};    // offset 24
    std::array<std::uint8_t, 4> address28{};    // offset 28
    std::string text;                           // offset 48, up to 36 bytes, zero-terminated
    std::uint8_t value84 = 0;                   // offset 84

    std::array<std::uint8_t, kNetworkInfoReplySize> Encode() const;
    static std::optional<NetworkInfoReply> Decode(std::string_view datagram);  // needs 88 bytes
};

}  // namespace tavrin

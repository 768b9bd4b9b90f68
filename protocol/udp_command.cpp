#include "protocol/udp_command.h"

#include <chrono>

#include "protocol/udp_messages.h"

namespace tavrin {

int SendUdpCommand(std::string_view hostAddress, std::string_view word,
                   std::string_view successMessage, const ShowMessageFn& show,
                   const UdpEndpoint& to) {
    const auto outcome = [&](bool confirmed) {
        if (show) show(confirmed ? std::string(successMessage) : std::string(kUdpFailureMessage));
        return confirmed ? 0 : -1;
    };

    const std::optional<std::string> datagram = CommandDatagram(hostAddress, word);
    if (!datagram) return outcome(false);

    UdpSocket socket;
    if (!socket.valid()) return outcome(false);
    socket.EnableBroadcast();
    socket.SetSendTimeout(kUdpTimeoutMs);
    socket.SetReceiveTimeout(kUdpTimeoutMs);
    // A lost send shows up as a missing reply; with no interface to broadcast on nothing
    // can answer, so the wait is spared.
    if (socket.SendCopies(*datagram, to).interfaces == 0) return outcome(false);

    // The first datagram from the host asked decides (from the endpoint itself when one is
    // given); others' datagrams are passed over within the same wait. An over-long one is
    // judged by the bytes that fit the buffer, as the receive leaves them there.
    const bool broadcast = to.address == kBroadcastAddress;
    const auto fromHost = [&](const std::string& sender) {
        return broadcast ? IsSenderOf(sender, hostAddress) : sender == to.address;
    };
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(kUdpTimeoutMs);
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) return outcome(false);
        const UdpReceived reply = socket.ReceiveWithin(kMaxReplyRead, static_cast<int>(left));
        if (reply.length < 0 && reply.data.empty()) continue;  // nothing read yet
        if (!fromHost(reply.sender)) continue;
        return outcome(ReplyTextEquals(reply.data, CommandDone(hostAddress)));
    }
}

}  // namespace tavrin

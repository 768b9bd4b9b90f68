#include "udp_command.h"

#include "udp_messages.h"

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
    socket.SendTo(*datagram, to);  // a lost send shows up as a missing reply

    // Only the first datagram counts, whoever sent it; an over-long one is judged by the
    // bytes that fit the buffer, as the receive leaves them there.
    const UdpReceived reply = socket.Receive(kMaxReplyRead);
    return outcome(ReplyTextEquals(reply.data, CommandDone(hostAddress)));
}

}  // namespace tavrin

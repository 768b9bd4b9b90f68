#pragma once
// SendUdpCommand: one maintenance command by broadcast, confirmed by "<host>:Done".

#include <functional>
#include <string>
#include <string_view>

#include "protocol/udp_socket.h"

namespace tavrin {

inline constexpr const char* kUdpFailureMessage = "设置失败";

// How the program shows an outcome (the console passes its message-box layer).
using ShowMessageFn = std::function<void(const std::string& text)>;

// Sends "<host>,<word>" (200 bytes) to `to` (the programs pass nothing: 255.255.255.255:8992,
// through every usable interface, see udp_socket.h), and within 3000 ms compares the text of
// the first datagram from the host asked (the sender is the host address; for an explicit
// `to`, its address) with "<host>:Done". Shows successMessage and returns 0 when equal;
// shows "设置失败" and returns -1 otherwise, also when host and word do not fit the datagram
// or no interface is usable (nothing is sent then).
int SendUdpCommand(std::string_view hostAddress, std::string_view word,
                   std::string_view successMessage, const ShowMessageFn& show,
                   const UdpEndpoint& to = UdpEndpoint{});

}  // namespace tavrin

#pragma once
// The network dialog's texts to and from the host: the dotted values it reads and the
// assignment it sends. Plain C++, no Qt.

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace tavrin::console {

// The four numbers of a dotted value ("192.168.001.010" -> 192, 168, 1, 10), or nothing when
// the value does not begin with four dot-separated numbers (a host name, an empty or short
// value): the dialog then leaves those four edits empty.
std::optional<std::array<std::string, 4>> FourNumbers(std::string_view value);

// The product model as it travels in the assignment text: the bytes of its form in the
// hosts' code page, with '&', '=', '#', '%', '+', space and control bytes (0x7F included)
// written as %XX, so the text can never end its own assignment, start another or break the
// request line. Bytes above 0x7F go as they are: a host need not decode %XX.
std::string EncodeTitle(std::string_view hostBytes);

// "netip=a.b.c.d&netmask=...&gateway=...&dnsip=...&httpport=N&title=T" from the 17 numbers
// in field order and the encoded title.
std::string NetworkAssignment(const std::array<std::string, 17>& numbers,
                              std::string_view encodedTitle);

}  // namespace tavrin::console

#pragma once
// The IPv4 socket address of a listener, from the address text the host was given.

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstdint>
#include <optional>
#include <string>

namespace tavrin::hostsim {

inline std::optional<sockaddr_in> SocketAddress(const std::string& address, int port,
                                                std::string& error) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    if (inet_pton(AF_INET, address.c_str(), &a.sin_addr) != 1) {
        error = "bad address " + address;
        return std::nullopt;
    }
    return a;
}

}  // namespace tavrin::hostsim

#pragma once
// `scan`: the discovery probe by broadcast on every interface and to every address of the
// given ranges (hosts behind routers, which no broadcast reaches), answers collected for one
// window. The probe goes out several times within the window, so one lost datagram loses no
// host.

#include <cstdint>
#include <stop_token>
#include <string>
#include <vector>

namespace tavrin::ctl {

struct ScanRequest {
    bool broadcast = true;
    std::vector<std::uint32_t> unicast;  // addresses to probe one by one
    int windowMs = 3000;
    int rounds = 3;  // sends of the probe within the window
    std::uint16_t port = 8992;
};

struct Discovered {
    std::string address;     // the reply's sender
    std::string identifier;  // aa:bb:cc:dd:ee:ff
    std::string netmask;     // offset 24
    std::string gateway;     // offset 28
    std::string model;       // offset 48, as UTF-8
};

// Sorted by address, one entry per sender; takes the whole window, or ends within about
// 100 ms of a stop request with what came so far.
std::vector<Discovered> Scan(const ScanRequest& request, std::stop_token stop = {});

}  // namespace tavrin::ctl

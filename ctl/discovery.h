#pragma once
// Discovery and sweeps: the discovery probe by broadcast on every interface, and to every
// address of the given ranges one by one (hosts behind routers, which no broadcast reaches),
// answers collected for one window.
//
// What it promises for the addresses probed one by one:
// - one non-blocking socket, paced at ratePerSecond probes (a late wake-up catches up on at
//   most 5 ms' worth at once, so the rate holds over any second): a send the kernel cannot take at
//   once (a neighbour still being resolved holds the socket's buffer) is not waited for; that
//   address is simply tried in the next round;
// - an address is probed up to `unicastTries` times, a later time only while it has not
//   answered;
// - with onLinkByBroadcast, the addresses on the subnet of an interface the broadcast leaves
//   through are left to the broadcast instead (which then goes out, its answers kept only for
//   the addresses asked): probing a directly attached network address by address has the
//   kernel resolve every neighbour, an ARP storm on the whole VLAN.
// The broadcast goes out `rounds` times within the window, so one lost datagram loses no host.
// Answers are collected until the window ends, or until a third of the window after the last
// probe when the probes take longer than that.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <stop_token>
#include <string>
#include <vector>

namespace tavrin::ctl {

// Written by the scan while it runs, read by a progress display on another thread.
struct ScanProgress {
    std::atomic<std::size_t> probed{0};  // addresses probed at least once
    std::atomic<std::size_t> count{0};   // addresses to probe one by one
    std::atomic<std::size_t> found{0};   // hosts that answered
};

inline constexpr int kDefaultProbeRate = 5000;

struct ScanRequest {
    bool broadcast = true;
    std::vector<std::uint32_t> unicast;  // addresses to probe one by one
    bool onLinkByBroadcast = false;
    int windowMs = 3000;
    int rounds = 3;        // sends of the broadcast within the window
    int unicastTries = 2;  // probes of an address, while it has not answered
    int ratePerSecond = kDefaultProbeRate;
    std::uint16_t port = 8992;
    ScanProgress* progress = nullptr;
    const std::atomic<bool>* stop = nullptr;  // set: sends nothing more, returns at once
};

struct Discovered {
    std::string address;     // the reply's sender
    std::string identifier;  // aa:bb:cc:dd:ee:ff
    std::string netmask;     // offset 24
    std::string gateway;     // offset 28
    std::string model;       // offset 48, as UTF-8
    // The reply's own address of the replying host (offset 20) is its sender's: a reply sent
    // from a made-up source address rarely agrees with it.
    bool namesSender = false;
    std::size_t arrival = 0;  // the order in which the senders' first replies came, from 0
};

// Sorted by address, one entry per sender; ends within about 100 ms of a stop request (or of
// request.stop) with what came so far.
std::vector<Discovered> Scan(const ScanRequest& request, std::stop_token stop = {});

// The subnets (address and mask, host order) of the interfaces a broadcast leaves through.
struct Subnet {
    std::uint32_t network = 0;
    std::uint32_t mask = 0;
    bool Holds(std::uint32_t address) const { return (address & mask) == network; }
};
std::vector<Subnet> BroadcastSubnets();

}  // namespace tavrin::ctl

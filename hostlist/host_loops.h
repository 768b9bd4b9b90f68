#pragma once
// The three background threads of a host list (the searcher runs all three, the wall
// discovery alone). Each loop takes a stop token and sleeps on a condition variable, so its
// owner can stop and join it at once; network waits are cut into short slices for the same
// reason. Each loop has its own socket.

#include <atomic>
#include <functional>
#include <stop_token>
#include <string>

namespace tavrin::hostlist {

class DeviceList;

// The loops' periods; the defaults are the program's. Tests and benchmarks pass shorter ones.
struct LoopPeriods {
    int refreshMs = 5000;         // ListRefreshLoop: pause between fills
    int discoveryWaitMs = 3000;   // DiscoveryLoop: how long replies to one probe are read
    int discoveryPauseMs = 3000;  // DiscoveryLoop: pause after the wait
    int livenessWaitMs = 3000;    // LivenessLoop: wait for one host's answer
    int livenessPauseMs = 30000;  // LivenessLoop: pause after a pass
};

// Every refreshMs: when autoRefresh is 1, requestFill() (which hands the fill to the UI
// thread).
void ListRefreshLoop(std::stop_token stop, const std::atomic<int>& autoRefresh,
                     const std::function<void()>& requestFill, LoopPeriods periods);

// Told on the discovery loop's thread when whether its probe can go out changes: false at the
// first cycle that finds no usable interface (the first cycle of all included), true at the
// first one after that which finds one again (a cable plugged in). Nothing while it stays.
using InterfaceNotice = std::function<void(bool usable)>;

// Broadcasts the discovery probe on every usable interface; every 88-byte reply read during
// the wait adds its sender. With no usable interface it prints one line saying so per cycle
// and keeps trying; onInterfaces (when set) hears of each change.
void DiscoveryLoop(std::stop_token stop, DeviceList& list, LoopPeriods periods,
                   const InterfaceNotice& onInterfaces = {});

// Asks every listed host whether it is alive, then pauses. An answer counts only from the
// host's own address.
void LivenessLoop(std::stop_token stop, DeviceList& list, LoopPeriods periods);

// One liveness pass over the addresses listed when it starts, with a socket of its own.
// Prints one line per datagram read and, when the host's own answer did not come, one
// time-out line ("255.255.255.255", -1, empty text). Returns the hosts removed.
int LivenessPass(std::stop_token stop, DeviceList& list, int waitMs);

}  // namespace tavrin::hostlist

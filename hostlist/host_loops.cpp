#include "hostlist/host_loops.h"

#include <algorithm>
#include <chrono>

#include "hostlist/diagnostic_output.h"
#include "hostlist/host_list.h"
#include "protocol/broadcast_interfaces.h"
#include "protocol/stoppable_loop.h"
#include "protocol/udp_messages.h"
#include "protocol/udp_socket.h"

namespace tavrin::hostlist {
namespace {

using Clock = std::chrono::steady_clock;

// Network waits are read in slices this long so a stop request is seen promptly.
constexpr int kSliceMs = 50;

int MillisecondsLeft(Clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    return static_cast<int>(std::max<long long>(0, left.count()));
}

// Reads datagrams of at most maxBytes until the deadline or stop; onDatagram returns true
// to end the wait early. A slice that read nothing is not a datagram.
template <typename OnDatagram>
void ReadUntil(UdpSocket& socket, std::size_t maxBytes, Clock::time_point deadline,
               const std::stop_token& stop, OnDatagram onDatagram) {
    for (;;) {
        const int left = MillisecondsLeft(deadline);
        if (left == 0 || stop.stop_requested()) return;
        UdpReceived got = socket.ReceiveWithin(maxBytes, std::min(left, kSliceMs));
        const bool nothingRead = got.length < 0 && got.data.empty();
        if (!nothingRead && onDatagram(got)) return;
    }
}

}  // namespace

void ListRefreshLoop(std::stop_token stop, const std::atomic<int>& autoRefresh,
                     const std::function<void()>& requestFill, LoopPeriods periods) {
    while (!stop.stop_requested()) {
        if (autoRefresh.load() == 1) requestFill();
        if (!SleepUnlessStopped(stop, periods.refreshMs)) return;
    }
}

void DiscoveryLoop(std::stop_token stop, DeviceList& list, LoopPeriods periods,
                   const InterfaceNotice& onInterfaces) {
    UdpSocket socket;
    socket.EnableBroadcast();
    const UdpEndpoint to;  // 255.255.255.255:8992
    const std::string probe = DiscoveryProbe();
    bool usable = true;  // as the owner assumes until told otherwise
    while (!stop.stop_requested()) {
        // Nothing tells the operator otherwise why the list stays empty.
        const bool usableNow = socket.SendCopies(probe, to).interfaces > 0;
        if (!usableNow) Diagnostics().Write(NoBroadcastInterfaceLine() + "\n");
        if (usableNow != usable) {
            usable = usableNow;
            if (onInterfaces) onInterfaces(usable);
        }
        bool full = false;  // said once per cycle
        // Every host that answers this probe is read now: one reply per cycle would take a
        // cycle per host and let the rest overflow the socket's queue.
        ReadUntil(socket, kNetworkInfoReplySize,
                  Clock::now() + std::chrono::milliseconds(periods.discoveryWaitMs), stop,
                  [&](const UdpReceived& got) {
                      if (got.length >= 0 &&
                          IsNetworkInfoReply(static_cast<std::size_t>(got.length)) &&
                          list.AddDevice(got.sender) == AddResult::Full && !full) {
                          full = true;
                          Diagnostics().Write("Host list full (" + std::to_string(kMaxDevices) +
                                              " hosts): further hosts ignored\n");
                      }
                      return false;
                  });
        if (!SleepUnlessStopped(stop, periods.discoveryPauseMs)) return;
    }
}

namespace {

void PrepareLivenessSocket(UdpSocket& socket) {
    socket.EnableBroadcast();
    socket.SetSendTimeout(kUdpTimeoutMs);
    socket.SetReceiveTimeout(kUdpTimeoutMs);
}

int LivenessPassOn(UdpSocket& socket, const std::stop_token& stop, DeviceList& list, int waitMs) {
    const UdpEndpoint to;
    int removed = 0;
    // The addresses are copied under the lock; the questions are asked without it.
    for (const std::string& address : list.Addresses()) {
        if (stop.stop_requested()) break;
        socket.SendTo(LivenessQuestion(address), to);
        const std::string expected = LivenessAnswer(address);
        bool alive = false;
        // Answers to earlier questions (a host that answered late) may arrive first, and any
        // machine may send the expected text: only this host's own answer from its own
        // address counts, until the deadline.
        ReadUntil(socket, kNetworkInfoReplySize, Clock::now() + std::chrono::milliseconds(waitMs),
                  stop, [&](const UdpReceived& got) {
                      Diagnostics().Write("IPNCDeviceVerifyTimeouts:" + got.sender + ":" +
                                          std::to_string(got.length) + ":" +
                                          PrintableText(ReplyText(got.data)) + "\n");
                      alive = got.length >= 0 && IsSenderOf(got.sender, address) &&
                              ReplyTextEquals(got.data, expected);
                      return alive;
                  });
        if (stop.stop_requested()) break;
        if (!alive) {
            Diagnostics().Write(std::string("IPNCDeviceVerifyTimeouts:") + kBroadcastAddress +
                                ":-1:\n");
            list.RemoveDevice(address);
            ++removed;
        }
    }
    return removed;
}

}  // namespace

int LivenessPass(std::stop_token stop, DeviceList& list, int waitMs) {
    UdpSocket socket;
    PrepareLivenessSocket(socket);
    return LivenessPassOn(socket, stop, list, waitMs);
}

void LivenessLoop(std::stop_token stop, DeviceList& list, LoopPeriods periods) {
    UdpSocket socket;
    PrepareLivenessSocket(socket);
    while (!stop.stop_requested()) {
        LivenessPassOn(socket, stop, list, periods.livenessWaitMs);
        if (!SleepUnlessStopped(stop, periods.livenessPauseMs)) return;
    }
}

}  // namespace tavrin::hostlist

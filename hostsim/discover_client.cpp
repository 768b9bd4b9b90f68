// tavrin-discover: a small client of the protocol library for the LAN rig. It broadcasts,
// so it runs only inside a rig namespace: a named network namespace without a
// default route.
//
//   tavrin-discover [--wait-ms N]        discovery probe; prints "SENDER LENGTH MODEL" per
//                                        88-byte reply ("SENDER LENGTH rejected" otherwise)
//   tavrin-discover --alive ADDRESS      liveness question; prints "SENDER TEXT" per reply
//   tavrin-discover --set ADDRESS TEXT   SetParamWithReply over HTTP; prints "RESULT TAIL"
//                                        (the tail without its line end)
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "protocol/device_credentials.h"
#include "protocol/host_code_page.h"
#include "protocol/request_forms.h"
#include "protocol/udp_messages.h"
#include "protocol/udp_socket.h"

namespace {

using namespace tavrin;

// True when this process runs in a named network namespace (one of /run/netns, where the
// rig's live; the machine's own is not there) that has no default route.
bool InRigNamespace() {
    struct stat self {};
    if (stat("/proc/self/ns/net", &self) != 0) return false;
    bool named = false;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/run/netns", error)) {
        struct stat ns {};
        if (stat(entry.path().c_str(), &ns) == 0 && ns.st_dev == self.st_dev &&
            ns.st_ino == self.st_ino)
            named = true;
    }
    if (!named) return false;
    std::ifstream routes("/proc/net/route");
    std::string line;
    std::getline(routes, line);  // column names
    while (std::getline(routes, line)) {
        std::istringstream fields(line);
        std::string iface, destination;
        if (fields >> iface >> destination && destination == "00000000") return false;
    }
    return true;
}

// Sends one datagram by broadcast and hands every reply that arrives within waitMs to print.
template <typename Print>
int BroadcastAndRead(const std::string& datagram, int waitMs, Print print) {
    UdpSocket socket;
    if (!socket.valid() || !socket.EnableBroadcast()) {
        std::perror("socket");
        return 1;
    }
    if (!socket.SetSendTimeout(kUdpTimeoutMs) || !socket.SendTo(datagram, UdpEndpoint{})) {
        std::perror("send");
        return 1;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    for (int replies = 0; replies < 100000; ++replies) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              deadline - std::chrono::steady_clock::now())
                              .count();
        if (left <= 0) break;
        // Read more than 88 bytes so that longer replies are seen, and rejected, whole.
        const UdpReceived r = socket.ReceiveWithin(2048, static_cast<int>(left));
        if (r.length < 0) break;
        print(r);
    }
    std::fflush(stdout);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (!InRigNamespace()) {
        std::fputs(
            "tavrin-discover: broadcasts, so it runs only in a LAN rig namespace "
            "(scripts/lanrig)\n",
            stderr);
        return 2;
    }
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "--alive" && argc == 3) {
        return BroadcastAndRead(LivenessQuestion(argv[2]), kUdpTimeoutMs, [](const UdpReceived& r) {
            std::printf("%s %s\n", r.sender.c_str(), std::string(ReplyText(r.data)).c_str());
        });
    }
    if (mode == "--set" && argc == 4) {
        const DeviceCredentials login{"admin", "123456", argv[2]};
        std::string tail;
        const int result = SetParamWithReply(login, argv[3], tail);
        while (!tail.empty() && (tail.back() == '\n' || tail.back() == '\r')) tail.pop_back();
        std::printf("%d %s\n", result, tail.c_str());
        return 0;
    }
    int waitMs = kUdpTimeoutMs;
    if (mode == "--wait-ms" && argc == 3) {
        waitMs = std::atoi(argv[2]);
    } else if (argc != 1) {
        std::fputs("usage: tavrin-discover [--wait-ms N] | --alive ADDRESS | --set ADDRESS TEXT\n",
                   stderr);
        return 2;
    }
    return BroadcastAndRead(DiscoveryProbe(), waitMs, [](const UdpReceived& r) {
        if (const auto info = NetworkInfoReply::Decode(r.data);
            info && IsNetworkInfoReply(r.data.size())) {
            // The model is in the hosts' code page; shown in the terminal's.
            const std::string model =
                HostToLocal(info->text).value_or(HostToUtf8ForDisplay(info->text));
            std::printf("%s %zu %s\n", r.sender.c_str(), r.data.size(), model.c_str());
        } else {
            std::printf("%s %zu rejected\n", r.sender.c_str(), r.data.size());
        }
    });
}

// The searcher's host list at scale, inside a LAN rig of simulated hosts:
//   discovery: time from DiscoveryLoop's start until every host is listed, beside what
//              reading one reply per cycle needs;
//   liveness:  one LivenessPass over every host with some of them silent.
// Run (as root, from the source tree, after a build):
//   scripts/lanrig --build BUILD --hosts 100 --hostsim-args "--no-rtsp"
//       -- BUILD/bin/searcher_list_bench [--silent 10]
// The program's periods are used (3000 ms discovery wait and pause, 3000 ms per question).
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "device_list.h"
#include "device_loops.h"

using namespace tavrin::searcher;
using Clock = std::chrono::steady_clock;

namespace {

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

std::vector<std::string> RigHosts() {
    std::vector<std::string> hosts;
    const char* env = std::getenv("TAVRIN_RIG_HOSTS");
    std::istringstream in(env ? env : "");
    for (std::string h; in >> h;) hosts.push_back(h);
    return hosts;
}

bool RunControl(const std::string& args) {
    const char* ctl = std::getenv("TAVRIN_RIG_CTL");
    if (!ctl) return false;
    return std::system(("'" + std::string(ctl) + "' " + args + " >/dev/null").c_str()) == 0;
}

}  // namespace

int main(int argc, char** argv) {
    int silent = 10;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--silent") && i + 1 < argc) silent = std::atoi(argv[++i]);
    }
    const std::vector<std::string> hosts = RigHosts();
    if (hosts.empty()) {
        std::fprintf(stderr, "searcher_list_bench: run it inside scripts/lanrig\n");
        return 77;
    }
    const std::size_t n = hosts.size();
    const LoopPeriods periods;  // the program's

    // Discovery: the loop as the program runs it; its diagnostics go to /dev/null.
    std::fflush(stdout);
    const int savedStdout = ::dup(1);
    const int devNull = ::open("/dev/null", O_WRONLY);
    ::dup2(devNull, 1);
    DeviceList list;
    const auto start = Clock::now();
    Clock::duration allListed{};
    {
        std::jthread loop([&](std::stop_token stop) { DiscoveryLoop(stop, list, periods); });
        const auto give_up = start + std::chrono::seconds(60);
        while (list.size() < n && Clock::now() < give_up) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        allListed = Clock::now() - start;
    }
    const std::size_t found = list.size();

    // Liveness: the first `silent` hosts stop answering UDP.
    int restarted = 0;
    for (int i = 1; i <= silent && i <= static_cast<int>(n); ++i) {
        restarted += RunControl("stop " + std::to_string(i)) &&
                     RunControl("start " + std::to_string(i) + " --no-rtsp --udp-silent");
    }
    const auto passStart = Clock::now();
    const int removed = LivenessPass({}, list, periods.livenessWaitMs);
    const auto pass = Clock::now() - passStart;
    std::fflush(stdout);
    ::dup2(savedStdout, 1);

    // What one reply per cycle needs: the first cycle reads one reply in its wait, every
    // later cycle finds the next one queued and reads it at once, then pauses 3000 ms; the
    // last reply arrives in cycle n. Replies beyond the socket's queue are lost and need
    // further probes.
    const double pause = periods.discoveryPauseMs / 1000.0;
    const double oneReplyLow = (n - 1) * pause;
    const double oneReplyHigh = (n - 1) * (pause + periods.discoveryWaitMs / 1000.0);
    std::printf(
        "discovery: %zu hosts, %zu listed after %.3f s (first cycle ends at %.1f s)\n"
        "discovery, one reply per cycle (computed): %zu cycles, %.0f to %.0f s\n"
        "liveness: one pass over %zu hosts, %d silent (%d restarted): %.3f s, "
        "%d removed, %.1f ms per host\n",
        n, found, Seconds(allListed), periods.discoveryWaitMs / 1000.0, n, oneReplyLow,
        oneReplyHigh, n, silent, restarted, Seconds(pass), removed,
        Seconds(pass) * 1000.0 / static_cast<double>(n));
    return found == n ? 0 : 1;
}

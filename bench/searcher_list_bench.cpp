// The searcher's host list at scale, inside a LAN rig of simulated hosts:
//   discovery: time from DiscoveryLoop's start until every host is listed, beside what
//              reading one reply per cycle needs;
//   liveness:  one LivenessPass over every host with some of them silent.
// Run (as root, from the source tree, after a build):
//   scripts/lanrig --build BUILD --hosts 100 --hostsim-args "--no-rtsp"
//       -- BUILD/bin/searcher_list_bench [--silent 10]
// The program's periods are used (3000 ms discovery wait and pause, 3000 ms per question).
//
//   flood (--flood N): host 1 is replaced by udp_reply_flood, which answers the real
//              window's first probe with N valid replies from N made-up addresses within
//              2 s; printed: the list's size, the process's memory, and the longest wait of a
//              call queued to the window's thread every 20 ms while automatic refresh fills
//              the view every 5 s.
//   scripts/lanrig --build BUILD --hosts 250 --hostsim-args "--no-rtsp"
//       -- BUILD/bin/searcher_list_bench --flood 10000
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

#include <QApplication>
#include <QPushButton>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <fstream>

#include "bench/rig.h"
#include "bench/stats.h"
#include "hostlist/diagnostic_output.h"
#include "hostlist/host_list.h"
#include "hostlist/host_loops.h"
#include "protocol/stoppable_loop.h"
#include "searcher/main_window.h"
#include "tests/support/scratch.h"
#include "ui/dialog_template.h"
#include "ui/message_box.h"
#include "ui/ui_thread.h"

using namespace tavrin::searcher;
using namespace tavrin::hostlist;
using Clock = std::chrono::steady_clock;
using tavrin::SleepUnlessStopped;
using tavrin::bench::RigControl;
using tavrin::bench::RigWords;
using tavrin::bench::Seconds;

namespace {

long StatusKb(const char* field) {  // VmRSS, VmHWM of this process
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind(field, 0) == 0) return std::atol(line.c_str() + std::strlen(field) + 1);
    }
    return -1;
}

std::string OwnDirectory() {
    char path[4096] = {};
    const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
    std::string p(path, n > 0 ? static_cast<std::size_t>(n) : 0);
    return p.substr(0, p.rfind('/'));
}

std::string Flood(int& argc, char** argv, int count) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // The window's start-up boxes (no VLC here) are answered at once; its store is a scratch
    // one.
    tavrin::ui::SetBoxResponder(
        [](const tavrin::ui::BoxRequest&) { return tavrin::ui::BoxAnswer::Ok; });
    const tavrin::test::ScratchDir scratch("list-bench");
    const std::string base = scratch.str();
    ::setenv("TAVRIN_REGISTRY_ROOT", (base + "/registry").c_str(), 1);
    std::ofstream(base + "/key") << "0123456789abcdef";
    ::setenv("TAVRIN_CREDENTIAL_KEY_FILE", (base + "/key").c_str(), 1);
    if (::chdir(base.c_str()) != 0) return "flood: no scratch directory\n";
    ClearDevices();
    const char* dir = std::getenv("TAVRIN_RIG_DIR");
    const std::string floodOut = std::string(dir ? dir : "/tmp") + "/flood.out";
    RigControl("stop 1");
    const char* ctl = std::getenv("TAVRIN_RIG_CTL");
    if (ctl == nullptr) return "flood: runs inside scripts/lanrig\n";
    const std::string command = "'" + std::string(ctl) + "' exec 1 '" + OwnDirectory() +
                                "/udp_reply_flood' " + std::to_string(count) +
                                " 2 10.77.100.1 > '" + floodOut + "' 2>&1 &";
    std::system(command.c_str());
    const long rssBefore = StatusKb("VmRSS:");

    std::atomic<long long> worstUs{0};
    std::atomic<long> answered{0};
    std::size_t largest = 0;
    {
        CGuiCtrlPointDlg w{LoopPeriods{}};
        w.OnInitDialog();
        tavrin::ui::Control<QPushButton>(&w, IDC_BTN_AUTOREFRESH)->click();
        std::jthread prober([&](std::stop_token stop) {
            while (!stop.stop_requested()) {
                const auto sent = Clock::now();
                tavrin::ui::Post(&w, [sent, &worstUs, &answered] {
                    const auto us =
                        std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - sent)
                            .count();
                    long long seen = worstUs.load();
                    while (us > seen && !worstUs.compare_exchange_weak(seen, us)) {
                    }
                    ++answered;
                });
                SleepUnlessStopped(stop, 20);
            }
        });
        QTimer sample;
        QObject::connect(&sample, &QTimer::timeout,
                         [&] { largest = std::max(largest, TheDeviceList().size()); });
        sample.start(100);
        // Two discovery cycles and the flood, three fills of the view.
        QTimer::singleShot(16000, &app, &QCoreApplication::quit);
        app.exec();
        prober.request_stop();
        prober.join();
        QCoreApplication::processEvents();
        w.close();
    }
    std::string flood;
    {
        std::ifstream in(floodOut);
        std::getline(in, flood);
    }
    char report[512];
    std::snprintf(
        report, sizeof report,
        "flood: %s\n"
        "flood: list held at most %zu hosts (limit %zu); RSS %ld kB before, %ld kB after, "
        "peak %ld kB\n"
        "flood: %ld queued calls answered, the longest after %.1f ms\n",
        flood.c_str(), largest, kMaxDevices, rssBefore, StatusKb("VmRSS:"), StatusKb("VmHWM:"),
        answered.load(), worstUs.load() / 1000.0);
    return report;
}

}  // namespace

int main(int argc, char** argv) {
    int silent = 10;
    int flood = 0;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--silent") && i + 1 < argc) silent = std::atoi(argv[++i]);
        if (!std::strcmp(argv[i], "--flood") && i + 1 < argc) flood = std::atoi(argv[++i]);
    }
    const std::vector<std::string> hosts = RigWords("TAVRIN_RIG_HOSTS");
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
        restarted += RigControl("stop " + std::to_string(i)) &&
                     RigControl("start " + std::to_string(i) + " --no-rtsp --udp-silent");
    }
    const auto passStart = Clock::now();
    const int removed = LivenessPass({}, list, periods.livenessWaitMs);
    const auto pass = Clock::now() - passStart;
    Diagnostics().Flush();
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
    if (flood > 0) {
        std::fflush(stdout);
        ::dup2(devNull, 1);
        const std::string report = Flood(argc, argv, flood);
        Diagnostics().Flush();
        std::fflush(stdout);
        ::dup2(savedStdout, 1);
        std::fputs(report.c_str(), stdout);
    }
    return found == n ? 0 : 1;
}

// tavrinctl at campus scale, inside a LAN rig of simulated hosts with a routed subnet:
//   status:   250 hosts, 10 of them silent (neither HTTP nor UDP answers), as the program runs
//             it, beside a sequential pass (--parallel 1) in the same run;
//   scan:     scan --range of the routed /24 (20 hosts behind the router);
//   sweeps:   status of the LAN's /24 (only hosts that answer or are known become rows),
//             scan --range of the directly attached /16 and of the routed /16;
//   run:      record-start on the 250 hosts, with its results per host;
//   exporter: serve's scrape duration with the 250 hosts cached, and its resident memory.
// Run (as root, from the source tree, after a build):
//   scripts/lanrig --build BUILD --hosts 250 --routed 20 --hostsim-args "--no-rtsp"
//       -- BUILD/bin/ctl_fleet_bench [--silent 10]
// tavrinctl is taken from PATH (the rig puts the build's bin/ first).
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/rig.h"
#include "bench/stats.h"
#include "protocol/http_get.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
using tavrin::bench::Max;
using tavrin::bench::Median;
using tavrin::bench::RigControl;
using tavrin::bench::RigWords;
using tavrin::bench::Seconds;

// Runs tavrinctl with args, its standard output into file; returns the wall time.
double Timed(const std::string& args, const std::string& file, int* status = nullptr) {
    const auto start = Clock::now();
    const int rc = std::system(("tavrinctl " + args + " > '" + file + "' 2>/dev/null").c_str());
    const double s = Seconds(Clock::now() - start);
    if (status) *status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    return s;
}

nlohmann::json ReadJson(const std::string& file) {
    std::ifstream in(file);
    return nlohmann::json::parse(in, nullptr, false);
}

long RssKib(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
    return -1;
}

}  // namespace

int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);  // each figure as soon as it is measured
    int silent = 10;
    for (int i = 1; i < argc; ++i)
        if (!std::strcmp(argv[i], "--silent") && i + 1 < argc) silent = std::atoi(argv[++i]);
    const std::vector<std::string> all = RigWords("TAVRIN_RIG_HOSTS");
    const std::vector<std::string> lans = RigWords("TAVRIN_RIG_HOST_LANS");
    const char* dirEnv = std::getenv("TAVRIN_RIG_DIR");
    if (all.empty() || all.size() != lans.size() || !dirEnv) {
        std::fprintf(stderr, "ctl_fleet_bench: run it inside scripts/lanrig (see its header)\n");
        return 77;
    }
    const std::string dir = dirEnv;
    std::vector<std::string> local;
    std::vector<std::string> routed;
    for (std::size_t i = 0; i < all.size(); ++i)
        (lans[i] == "routed" ? routed : local).push_back(all[i]);
    std::string hosts;
    for (const std::string& h : local) hosts += h + " ";

    ::setenv("TAVRINCTL_INVENTORY", (dir + "/inventory.json").c_str(), 1);  // not in $HOME
    const std::string creds = dir + "/bench.creds";
    std::ofstream(creds) << "* admin 123456\n";
    ::chmod(creds.c_str(), 0600);
    const std::string login = " --credentials '" + creds + "'";

    // The last `silent` LAN hosts keep silent on every channel.
    for (int k = 0; k < silent && k < static_cast<int>(local.size()); ++k)
        RigControl("start " + std::to_string(local.size() - k) +
                   " --no-rtsp --http-silent --udp-silent");
    std::printf("hosts: %zu on the LAN (%d silent), %zu routed\n", local.size(), silent,
                routed.size());

    int rc = 0;
    const double parallel = Timed("status " + hosts + login + " --json", dir + "/s.json", &rc);
    const nlohmann::json s = ReadJson(dir + "/s.json");
    std::size_t up = 0;
    for (const auto& h : s) up += h.value("up", false) ? 1 : 0;
    std::printf(
        "status, %zu hosts (default --parallel 64): %.2f s wall, %zu up, exit %d "
        "(goal under 2 s)\n",
        s.size(), parallel, up, rc);
    const double sequential =
        Timed("status " + hosts + login + " --json --parallel 1", dir + "/s1.json");
    std::printf("status, same hosts, one at a time (--parallel 1): %.2f s wall\n", sequential);

    if (!routed.empty()) {
        const std::string range = routed.front().substr(0, routed.front().rfind('.')) + ".0/24";
        const double scan =
            Timed("scan --no-broadcast --range " + range + " --json", dir + "/r.json");
        std::printf("scan --range %s (%zu routed hosts): %.2f s wall, %zu found (goal under 4 s)\n",
                    range.c_str(), routed.size(), scan, ReadJson(dir + "/r.json").size());
    }

    // Sweeps: a range given to status is swept first, only hosts that answer or are known
    // become rows. The silent hosts are made known (an earlier run saw them), the others not.
    {
        std::string known;
        for (int k = 0; k < silent && k < static_cast<int>(local.size()); ++k)
            known += std::string(known.empty() ? "" : ",") + "\"" +
                     local[local.size() - 1 - static_cast<std::size_t>(k)] +
                     "\":{\"first_seen\":1600000000,\"last_seen\":1600000000}";
        std::ofstream(dir + "/inventory.json")
            << "{\"kind\":\"tavrinctl-inventory\",\"version\":2,\"hosts\":{" << known << "}}\n";
        const std::string lan = local.front().substr(0, local.front().rfind('.')) + ".0/24";
        const double sweep = Timed("status " + lan + login + " --json", dir + "/sw.json", &rc);
        const nlohmann::json rows = ReadJson(dir + "/sw.json");
        std::size_t rowsUp = 0;
        for (const auto& h : rows) rowsUp += h.value("up", false) ? 1 : 0;
        std::printf(
            "status %s (%zu hosts, the %d silent ones known): %.2f s wall, %zu rows, %zu up, "
            "exit %d (goal under 1.5 s for 40 hosts)\n",
            lan.c_str(), local.size(), silent, sweep, rows.size(), rowsUp, rc);
        const std::string lan16 = local.front().substr(0, local.front().find('.', 3)) + ".0.0/16";
        const double onLink = Timed("scan --range " + lan16 + " --json", dir + "/o16.json");
        std::printf("scan --range %s (directly attached, by broadcast): %.2f s wall, %zu found\n",
                    lan16.c_str(), onLink, ReadJson(dir + "/o16.json").size());
    }
    if (!routed.empty()) {
        const std::string range16 =
            routed.front().substr(0, routed.front().find('.', 3)) + ".0.0/16";
        const double sweep =
            Timed("scan --no-broadcast --range " + range16 + " --json", dir + "/r16.json");
        const std::size_t found = ReadJson(dir + "/r16.json").size();
        // Each address once, the silent ones twice.
        const double probes = 65534.0 + (65534.0 - static_cast<double>(found));
        std::printf(
            "scan --range %s (routed, one by one at the default --rate 5000): %.2f s wall, %zu "
            "found, %.0f probes a second on average (goal under 30 s)\n",
            range16.c_str(), sweep, found, probes / sweep);
    }

    const double run =
        Timed("run record-start " + hosts + login + " --json", dir + "/run.json", &rc);
    std::map<std::string, int> outcomes;
    const nlohmann::json results = ReadJson(dir + "/run.json");
    for (const auto& r : results["results"]) ++outcomes[r.value("result", "?")];
    std::printf("run record-start, %zu hosts: %.2f s wall, exit %d;", local.size(), run, rc);
    for (const auto& [outcome, n] : outcomes) std::printf(" %s %d", outcome.c_str(), n);
    std::printf("\n");

    // The exporter as the program runs it, scraped over HTTP on loopback.
    const std::string listen = "127.0.0.1:9731";
    std::vector<std::string> args{"tavrinctl",  "serve", "--listen",      listen,
                                  "--interval", "3600",  "--credentials", creds};
    for (const std::string& h : local) args.push_back(h);
    std::vector<char*> argvServe;
    for (std::string& a : args) argvServe.push_back(a.data());
    argvServe.push_back(nullptr);
    pid_t pid = 0;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    if (posix_spawnp(&pid, "tavrinctl", &actions, nullptr, argvServe.data(), environ) != 0) {
        std::fprintf(stderr, "ctl_fleet_bench: cannot start tavrinctl serve\n");
        return 1;
    }
    posix_spawn_file_actions_destroy(&actions);
    tavrin::HttpLimits limits;
    limits.phaseTimeoutMs = 2000;
    std::string page;
    for (int round = 0; round < 100; ++round) {
        const tavrin::HttpReply r = tavrin::HttpGet("127.0.0.1", "/metrics", "", 9731, limits);
        if (r.ok && r.text.find("\ntavrin_polls_total 1") != std::string::npos) {
            page = r.text;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (page.empty()) {
        std::printf("exporter: no first poll within 10 s\n");
    } else {
        std::vector<double> ms;
        for (int k = 0; k < 50; ++k) {
            const auto start = Clock::now();
            const tavrin::HttpReply r = tavrin::HttpGet("127.0.0.1", "/metrics", "", 9731, limits);
            ms.push_back(Seconds(Clock::now() - start) * 1000);
            if (!r.ok) std::printf("exporter: a scrape failed: %s\n", r.text.c_str());
        }
        std::printf(
            "exporter, %zu hosts cached: scrape %.2f ms median, %.2f ms max of 50; page "
            "%zu bytes; RSS %ld KiB (goal under 50 ms)\n",
            local.size(), Median(ms), Max(ms), page.size(), RssKib(pid));
    }
    ::kill(pid, SIGTERM);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return 0;
}

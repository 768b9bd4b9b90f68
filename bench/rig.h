#pragma once
// For a benchmark run inside scripts/lanrig: the lists the rig hands its command, and the rig's
// control (scripts/lanrig-ctl: stop I, start I ARGS, ...); the request that changes a simulated
// host's layout.

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "protocol/host_vocabulary.h"
#include "tests/support/rig_inside.h"

namespace tavrin::bench {

// The words of a space-separated rig variable (TAVRIN_RIG_HOSTS, TAVRIN_RIG_HOST_LANS); none
// outside a rig's namespace.
inline std::vector<std::string> RigWords(const char* variable) {
    std::vector<std::string> words;
    if (!test::InsideRig()) return words;
    const char* value = std::getenv(variable);
    std::istringstream in(value ? value : "");
    for (std::string w; in >> w;) words.push_back(w);
    return words;
}

// Runs the rig's control with args (quietly); false outside a rig or when it fails.
inline bool RigControl(const std::string& args) {
    const char* ctl = std::getenv("TAVRIN_RIG_CTL");
    return ctl && std::system(("'" + std::string(ctl) + "' " + args + " >/dev/null").c_str()) == 0;
}

// The HTTP request a layout button sends (display_mode, channel 0), whole, as a bench writes it
// on a socket of its own: logged in as the simulated host's admin / 123456, the connection to
// be closed after the answer.
inline std::string LayoutHttpRequest(const std::string& host, int mode) {
    return "GET " + std::string(tavrin::host::kRequestPath) +
           tavrin::host::LayoutRequest(static_cast<tavrin::host::Layout>(mode)) +
           " HTTP/1.1\r\nHost: " + host +
           "\r\nAuthorization: Basic YWRtaW46MTIzNDU2\r\nConnection: close\r\n\r\n";
}

}  // namespace tavrin::bench

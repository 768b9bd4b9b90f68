#pragma once
// What the simulated device remembers, and how it answers "/vb.htm?..." queries and
// assignments. Pure logic: no sockets, so the rules can be tested alone.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "hostsim/host_options.h"

namespace tavrin::hostsim {

struct HostState {
    std::string address;  // the address the host answers on now
    int prefix = 24;
    int alarmStatus = 0;  // bit 0x10 while recording
    int usbInsert = 3;    // 3: storage ready
    int hddInsert = 3;
    std::string title;     // the product model text, bytes as stored
    std::string codePage;  // what title is held in (HostOptions::codePage; empty: as given)
    std::string netmask;
    std::string gateway;
    std::string dnsip;
    std::string httpPort;  // the "httpport" parameter (decimal text)
    int displayMode = 0;
    int channelId = 0;
    int usbFormatCount = 0;
    int hddFormatCount = 0;
    int restartCount = 0;

    static HostState FromOptions(const HostOptions& options);
};

struct VbOutcome {
    bool accepted = false;
    std::string body;                   // the reply text ("OK ..." or "NG\r\n")
    std::optional<std::string> moveTo;  // a network assignment naming another address
    std::vector<std::string> changes;   // "name=value" of every state change, for the log
};

inline constexpr const char* kRefusedBody = "NG\r\n";

// Answers the query text after "/vb.htm?" (raw, as on the wire):
//   paratest=NAME or a bare readable NAME -> "OK NAME=VALUE\r\n"
//   NAME=VALUE&...                        -> all applied and "OK <query>\r\n", or none and NG
// Unknown names, bad values and empty queries are refused with "NG\r\n" (no "OK" anywhere).
// The address of a network assignment is not applied here: moveTo names it and the
// caller moves the host, then sets state.address.
VbOutcome HandleVbQuery(HostState& state, std::string_view query);

// "%XX" sequences become the byte they name; everything else (also '+') is kept.
std::string PercentDecode(std::string_view text);

// The HTML of a web page, or nullopt for an unknown path (query already removed).
std::optional<std::string> RenderPage(const HostState& state, std::string_view path);

// Pages that try to take a browser elsewhere: "/popup.htm" opens "/index.htm" in a new
// window; with an away address also "/away-link.htm" (a link and a picture there),
// "/away-script.htm" (a script goes there) and "/popup-away.htm" (a new window there).
// "/away-redirect.htm" is a redirect, answered by the server itself.
std::optional<std::string> RenderAwayPage(const HostState& state, std::string_view path,
                                          const std::string& away);

}  // namespace tavrin::hostsim

#pragma once
// `serve`'s web monitor: every room as a tile (title, address, up, REC, login, and the
// picture checks' state and last snapshot when serve makes them), faulty rooms first, on a
// page that updates itself from /rooms.json without reloading. The page, its script
// (/monitor.js) and style (/monitor.css) are the exporter's own: nothing from elsewhere, a
// strict Content-Security-Policy, host texts put in as text only.
//
//   GET /              the page
//   GET /rooms.json    {"now", "refreshSeconds", "firstPassEnded" (false: no pass has ended
//                      yet, rooms is empty; answered at once, not held back like /metrics),
//                      "pictures": {"shown", "note"}, "rooms": [{
//                        "address", "title", "identifier", "model", "up", "recording" (null:
//                        not read), "login" (accepted|refused|none|unknown), "lastSeen",
//                        "rank" (0 down, 1 picture not ok, 2 no accepted login, 3 fine),
//                        "picture" (only with picture checks): {"state", "snapshot" (its path,
//                        only when one is kept and pictures are shown), "snapshotAge" (s)}}]}
//                      sorted by rank, then address
//   GET /snapshot?target=ADDRESS[&width=N]   the picture checks' answer (N from 16 to 8192,
//                      else 400); 403 while pictures are not shown, 404 without picture checks

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "ctl/host_status.h"
#include "ctl/http_request.h"

namespace tavrin::ctl {

// What the picture checks last found for one host.
struct RoomPicture {
    std::string state;              // ok, black, frozen, no-video, undecodable, unreachable
    std::int64_t snapshotTime = 0;  // Unix time of the last snapshot kept, 0: none
};

struct MonitorSources {
    // The last pass's hosts; nothing while the first pass is under way.
    std::function<std::optional<std::vector<HostStatus>>()> hosts;
    // By address; unset when serve makes no picture checks.
    std::function<std::map<std::string, RoomPicture>()> pictures;
    // The last snapshot of a host (address checked), at width 16 to kMaxAskedSnapshotWidth
    // or, for 0, as kept; unset: none kept.
    std::function<std::optional<HttpReply>(const std::string& address, int width)> snapshot;
    std::string noPictures;  // why the page has no pictures, when that is not the login
    int refreshSeconds = 15;
};

inline constexpr int kDefaultSnapshotWidth = 320;
inline constexpr int kMaxAskedSnapshotWidth = 8192;

class WebMonitor {
  public:
    // picturesAllowed: whether pictures may be served at all (only to users who log in).
    WebMonitor(MonitorSources sources, bool picturesAllowed);

    // The answer to GET or HEAD of one of its paths; nothing for any other request.
    std::optional<HttpReply> Answer(const HttpRequest& request) const;

    std::string RoomsJson(std::int64_t now) const;

  private:
    MonitorSources sources_;
    bool picturesAllowed_;
};

}  // namespace tavrin::ctl

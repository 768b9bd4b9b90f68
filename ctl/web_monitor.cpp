#include "ctl/web_monitor.h"

#include <algorithm>
#include <ctime>
#include <nlohmann/json.hpp>

#include "ctl/output_formats.h"
#include "ctl/web_access.h"
#include "ctl/web_monitor_assets.h"
#include "protocol/host_range.h"

namespace tavrin::ctl {
namespace {

using Json = nlohmann::ordered_json;

HttpReply Page(const char* type, std::string body, const char* cache) {
    HttpReply r;
    r.status = "200 OK";
    r.type = type;
    r.body = std::move(body);
    r.extraHeaders = std::string(kMonitorSecurityHeaders) + "Cache-Control: " + cache + "\r\n";
    return r;
}

HttpReply Refusal(const char* status, std::string text) {
    HttpReply r;
    r.status = status;
    r.body = std::move(text);
    r.extraHeaders = kMonitorSecurityHeaders;
    return r;
}

int Rank(const HostStatus& h, const RoomPicture* picture) {
    if (!h.up()) return 0;
    if (picture && picture->state != "ok") return 1;
    if (h.login != LoginState::kAccepted) return 2;
    return 3;
}

}  // namespace

WebMonitor::WebMonitor(MonitorSources sources, bool picturesAllowed)
    : sources_(std::move(sources)), picturesAllowed_(picturesAllowed) {}

std::string WebMonitor::RoomsJson(std::int64_t now) const {
    const std::optional<std::vector<HostStatus>> polled =
        sources_.hosts ? sources_.hosts() : std::vector<HostStatus>{};
    const std::vector<HostStatus> hosts = polled.value_or(std::vector<HostStatus>{});
    const std::map<std::string, RoomPicture> pictures =
        sources_.pictures ? sources_.pictures() : std::map<std::string, RoomPicture>{};
    struct Row {
        const HostStatus* host;
        const RoomPicture* picture;
        int rank;
        std::uint32_t address;
    };
    std::vector<Row> rows;
    rows.reserve(hosts.size());
    for (const HostStatus& h : hosts) {
        const auto p = pictures.find(h.address);
        const RoomPicture* picture = p == pictures.end() ? nullptr : &p->second;
        rows.push_back({&h, picture, Rank(h, picture), ParseAddress(h.address).value_or(0)});
    }
    std::sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) {
        return a.rank != b.rank ? a.rank < b.rank : a.address < b.address;
    });
    Json rooms = Json::array();
    for (const Row& row : rows) {
        const HostStatus& h = *row.host;
        Json room = {{"address", h.address},
                     {"title", h.title},
                     {"identifier", h.identifier},
                     {"model", h.model},
                     {"up", h.up()},
                     {"recording", h.alarmStatus < 0 ? Json() : Json(h.recording())},
                     {"login", LoginText(h.login)},
                     {"lastSeen", h.lastSeen},
                     {"rank", row.rank}};
        if (row.picture) {
            Json picture = {{"state", row.picture->state}};
            if (row.picture->snapshotTime > 0) {
                if (picturesAllowed_)
                    picture["snapshot"] = "/snapshot?target=" + h.address +
                                          "&width=" + std::to_string(kDefaultSnapshotWidth) +
                                          "&at=" + std::to_string(row.picture->snapshotTime);
                picture["snapshotAge"] = std::max<std::int64_t>(0, now - row.picture->snapshotTime);
            }
            room["picture"] = std::move(picture);
        }
        rooms.push_back(std::move(room));
    }
    std::string note;
    if (!picturesAllowed_)
        note =
            "No room pictures: they show students, so they are shown only to users who log "
            "in. Give serve a web configuration file with basic_auth_users "
            "(--web.config.file).";
    else if (!sources_.pictures)
        note = sources_.noPictures.empty()
                   ? "No room pictures: this exporter makes no picture checks."
                   : sources_.noPictures;
    const Json page = {
        {"now", now},
        {"refreshSeconds", sources_.refreshSeconds},
        {"firstPassEnded", polled.has_value()},
        {"pictures", {{"shown", picturesAllowed_ && sources_.pictures != nullptr}, {"note", note}}},
        {"rooms", std::move(rooms)}};
    return page.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
}

std::optional<HttpReply> WebMonitor::Answer(const HttpRequest& request) const {
    if (request.method != "GET" && request.method != "HEAD") return std::nullopt;
    const std::string& path = request.path;
    if (path == "/" || path == "/index.html")
        return Page("text/html; charset=utf-8", MonitorHtml(), "no-cache");
    if (path == "/monitor.js")
        return Page("text/javascript; charset=utf-8", MonitorScript(), "no-cache");
    if (path == "/monitor.css") return Page("text/css; charset=utf-8", MonitorStyle(), "no-cache");
    if (path == "/rooms.json")
        return Page("application/json", RoomsJson(static_cast<std::int64_t>(std::time(nullptr))),
                    "no-store");
    if (path != "/snapshot") return std::nullopt;
    if (!picturesAllowed_)
        return Refusal("403 Forbidden",
                       "room pictures are served only to users who log in: give serve a web "
                       "configuration file with basic_auth_users (--web.config.file)\n");
    if (!sources_.snapshot) return Refusal("404 Not Found", "no picture checks in this exporter\n");
    const auto wanted = QueryValue(request.query, "target");
    const auto address = wanted ? ParseAddress(*wanted) : std::nullopt;
    if (!address) return Refusal("400 Bad Request", "want /snapshot?target=A.B.C.D[&width=N]\n");
    int width = 0;  // the one kept
    if (const auto w = QueryValue(request.query, "width")) {
        const bool digits = !w->empty() && w->size() <= 4 &&
                            w->find_first_not_of("0123456789") == std::string::npos;
        width = digits ? std::stoi(*w) : 0;
        if (width < 16 || width > kMaxAskedSnapshotWidth)
            return Refusal("400 Bad Request", "width wants a number from 16 to " +
                                                  std::to_string(kMaxAskedSnapshotWidth) + "\n");
    }
    if (auto reply = sources_.snapshot(AddressText(*address), width)) {
        reply->extraHeaders += kMonitorSecurityHeaders;
        return reply;
    }
    return Refusal("404 Not Found", "no snapshot of that host\n");
}

}  // namespace tavrin::ctl

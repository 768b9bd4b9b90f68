#include "patrol/patrol_options.h"

#include <charconv>

#include "protocol/host_range.h"

namespace tavrin::patrol {

std::string PatrolUsage() {
    return "Usage: TavrinPatrol [--grid CxR] [--rotate SECONDS] [--keyframes] "
           "[--credentials FILE]\n"
           "                    [--data-dir DIR] [ADDRESS|RANGE ...]\n"
           "Every host's live picture on one screen; without addresses the hosts that answer "
           "the\ndiscovery probe. RANGE: A.B.C.D/N.\n";
}

std::optional<PatrolOptions> ParsePatrolOptions(const std::vector<std::string>& args,
                                                std::string& error) {
    PatrolOptions o;
    std::vector<std::string> hosts;
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string name = args[i];
        std::optional<std::string> value;
        if (const auto eq = name.find('='); name.rfind("--", 0) == 0 && eq != std::string::npos) {
            value = name.substr(eq + 1);
            name.resize(eq);
        }
        const bool valued = name == "--grid" || name == "--rotate" || name == "--credentials" ||
                            name == "--data-dir";
        if (valued && !value) {
            if (i + 1 >= args.size()) {
                error = name + " needs a value";
                return std::nullopt;
            }
            value = args[++i];
        }
        if (name == "--help" || name == "-h") {
            o.help = true;
        } else if (name == "--version" && !value) {
            o.version = true;
        } else if (name == "--keyframes" && !value) {
            o.keyframes = true;
        } else if (name == "--grid") {
            o.grid = ParseGrid(*value);
            if (!o.grid) {
                error = "bad grid '" + value->substr(0, 32) + "' (want CxR, each from 1 to " +
                        std::to_string(kLargestSide) + ")";
                return std::nullopt;
            }
        } else if (name == "--rotate") {
            int seconds = 0;
            const char* end = value->data() + value->size();
            const auto [ptr, ec] = std::from_chars(value->data(), end, seconds);
            if (value->empty() || ec != std::errc{} || ptr != end || seconds < 1 ||
                seconds > kLongestRotateSeconds) {
                error = "bad rotation '" + value->substr(0, 32) + "' (seconds from 1 to " +
                        std::to_string(kLongestRotateSeconds) + ")";
                return std::nullopt;
            }
            o.rotateSeconds = seconds;
        } else if (name == "--credentials") {
            o.credentialsFile = *value;
        } else if (name == "--data-dir") {
            o.dataDirectory = *value;
        } else if (name.rfind('-', 0) == 0) {
            error = "unknown option " + args[i].substr(0, 64);
            return std::nullopt;
        } else {
            hosts.push_back(args[i]);
        }
    }
    HostList list = ParseHostTexts(hosts);
    if (!list.error.empty()) {
        error = list.error;
        return std::nullopt;
    }
    if (list.addresses.size() > kMostHosts) {
        error = std::to_string(list.addresses.size()) +
                " hosts are more than a wall shows (at most " + std::to_string(kMostHosts) + ")";
        return std::nullopt;
    }
    o.addresses = std::move(list.addresses);
    return o;
}

}  // namespace tavrin::patrol

/*
 * Turns the command line into a PatrolOptions and builds the help text. Both come from one option
 * table, whose setters write straight into the PatrolOptions it was built for. Parsing runs the
 * options first, then reads what is left as hosts, and the first error ends it with nullopt.
 */
#include "patrol/patrol_options.h"

#include "cli/option_table.h"
#include "protocol/host_range.h"

namespace tavrin::patrol {

namespace {

constexpr const char* kProgram = "TavrinPatrol";

// The setters keep references into o, so o must outlive the returned table.
std::vector<cli::Option> OptionTable(PatrolOptions& o) {
    // The setter copies this string, because it runs after this function has returned.
    const std::string largest = std::to_string(kLargestSide);
    return {
        {"--grid", "CxR",
         "C columns and R rows of tiles a page, each from 1 to " + largest +
             "; default the smallest square grid for the hosts, at most 4x4",
         [&o, largest](const std::string& v) {
             // A value that does not parse leaves the grid empty, and that selects the error text.
             o.grid = ParseGrid(v);
             return o.grid ? "" : "takes CxR, each from 1 to " + largest;
         },
         "", ""},
        {"--rotate", "SECONDS", "switch to the next page every that many seconds",
         cli::SetNumber(o.rotateSeconds, 1, kLongestRotateSeconds), "", "no rotation"},
        {"--keyframes", "", "decode only the key frames: one new picture per group of pictures",
         cli::SetSwitch(o.keyframes), "", ""},
        {"--credentials", "FILE",
         "logins from a file in tavrinctl's format instead of the searcher's store",
         cli::SetText(o.credentialsFile), "", ""},
        {"--data-dir", "DIR", "where the searcher's store nothing.db is",
         cli::SetText(o.dataDirectory), "", "${XDG_DATA_HOME:-~/.local/share}/tavrin"},
        {"--version", "", "print the version and end", cli::SetSwitch(o.version), "", ""},
    };
}

}  // namespace

std::string PatrolUsage() {
    PatrolOptions scratch;  // the help's options set nothing
    return "Usage: TavrinPatrol [OPTIONS] [ADDRESS|RANGE ...]\n\n"
           "Every host's live picture on one screen; without addresses the hosts that answer "
           "the\ndiscovery probe. RANGE: A.B.C.D/N.\n\n"
           "Options:\n" +
           cli::OptionsHelp(OptionTable(scratch));
}

std::optional<PatrolOptions> ParsePatrolOptions(const std::vector<std::string>& args,
                                                std::string& error) {
    PatrolOptions o;
    const cli::Parsed parsed = cli::ParseOptions(OptionTable(o), args, {kProgram, "", true});
    if (!parsed.error.empty()) {
        error = parsed.error;
        return std::nullopt;
    }
    o.help = parsed.help;
    // Help returns before the hosts are read, so a bad address cannot hide it.
    if (o.help) return o;
    HostList list = ParseHostTexts(parsed.arguments);
    if (!list.error.empty()) {
        error = list.error;
        return std::nullopt;
    }
    // Exactly 1024 hosts pass, 1025 are refused. The count is taken before the list is moved from.
    if (list.addresses.size() > kMostHosts) {
        error = std::to_string(list.addresses.size()) +
                " hosts are more than a wall shows (at most " + std::to_string(kMostHosts) + ")";
        return std::nullopt;
    }
    o.addresses = std::move(list.addresses);
    return o;
}

}  // namespace tavrin::patrol

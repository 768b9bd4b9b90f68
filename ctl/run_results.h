#pragma once
// The results file of `run --json`: one row per host (ok, failed, skipped), and the input of
// `run --retry-failed`, which takes only a file of this kind and version.

#include <cstdint>
#include <string>
#include <vector>

#include "ctl/fleet_command.h"
#include "ctl/output_formats.h"

namespace tavrin::ctl {

struct RetryPlan {
    std::string command;
    int channel = 0;
    std::vector<std::uint32_t> failed;  // the hosts that failed or were not reached
};

// The document run --json writes, in three parts so that it can be written as the run goes:
// the head (what is asked, of which hosts), one line per host's result, the tail (whether a
// signal ended the run, when). Whole, it is one JSON object; cut anywhere after its head (a
// run killed, a disk full), ReadRunResults still takes it.
std::string RunResultsHead(const FleetCommand& command, int channel,
                           const std::vector<std::string>& hosts);
std::string RunResultLine(const RunResult& result);  // one line, no line feed
inline constexpr const char* kRunResultsFirstRow = "    ";
inline constexpr const char* kRunResultsNextRow = ",\n    ";
std::string RunResultsTail(const std::string& interruptedBy, const std::string& time);
// The whole document, the results in the order given.
std::string RunResultsText(const FleetCommand& command, int channel,
                           const std::vector<RunResult>& results, const std::string& interruptedBy,
                           const std::string& time);

// A results file is taken only when it is ours: its kind, version, a known command and rows
// of addresses with outcomes. false with error set otherwise. A document cut short (a run
// killed, a disk that filled) is taken up to its last whole row: the hosts of its head with
// no row are not done and are taken again, with those that failed or were not reached.
bool ReadRunResults(const std::string& path, RetryPlan& plan, std::string& error);

}  // namespace tavrin::ctl

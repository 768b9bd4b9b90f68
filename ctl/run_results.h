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

// The document run --json writes; interruptedBy names the signal that ended the run early.
Json RunResultsJson(const FleetCommand& command, int channel, const std::vector<RunResult>& results,
                    const std::string& interruptedBy = "");

// A results file is taken only when it is ours: its kind, version, a known command and rows
// of addresses with outcomes. false with error set otherwise.
bool ReadRunResults(const std::string& path, RetryPlan& plan, std::string& error);

}  // namespace tavrin::ctl

#pragma once
// What tavrinctl writes on standard output: a table for a person, CSV and JSON (the same
// fields, the same names) for scripts.

#include <cstdio>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ctl/command_line.h"
#include "ctl/discovery.h"
#include "ctl/fleet_command.h"
#include "ctl/host_status.h"

namespace tavrin::ctl {

using Json = nlohmann::ordered_json;  // fields in the order written

// One line (indent < 0) or indented; text that is not UTF-8 replaced, never an exception.
std::string JsonText(const Json& j, int indent = -1);
// null for an unknown value (negative), else the value (a time in ms to a tenth).
Json Nullable(int v);
Json Nullable(double v);

// The words written for a login state ("accepted", "refused", "none", "unknown") and a run's
// outcome ("ok", "failed", "skipped", "not-reached"); OutcomeOf reads one back.
const char* LoginText(LoginState login);
const char* OutcomeText(RunOutcome outcome);
std::optional<RunOutcome> OutcomeOf(std::string_view text);

// One host of status, export and the --watch lines.
Json StatusJson(const HostStatus& h);
// kTable: 80 columns (address, up, login, recording, storage, RTT, the title cut to fit);
// kWideTable: every column.
void PrintStatus(std::FILE* out, const std::vector<HostStatus>& hosts, Format format);
// "40 hosts: 35 up, 5 down; 3 recording; login refused by 1; no login for 2"
std::string StatusSummary(const std::vector<HostStatus>& hosts);
void PrintScan(std::FILE* out, const std::vector<Discovered>& found, Format format);
void PrintRunTable(std::FILE* out, const std::vector<RunResult>& results);

}  // namespace tavrin::ctl

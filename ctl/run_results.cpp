#include "ctl/run_results.h"

#include <algorithm>
#include <ctime>
#include <fstream>
#include <set>
#include <sstream>

#include "ctl/text_table.h"
#include "protocol/host_range.h"
#include "protocol/host_vocabulary.h"

namespace tavrin::ctl {
namespace {

constexpr const char* kResultsKind = "tavrinctl-run-results";
constexpr int kResultsVersion = 1;
constexpr const char* kResultsRows = "  \"results\": [\n";

}  // namespace

std::string RunResultsHead(const FleetCommand& command, int channel,
                           const std::vector<std::string>& hosts) {
    return "{\n  \"kind\": " + JsonText(kResultsKind) +
           ",\n  \"version\": " + std::to_string(kResultsVersion) +
           ",\n  \"command\": " + JsonText(command.name) +
           ",\n  \"channel\": " + std::to_string(channel) +
           ",\n  \"hosts\": " + JsonText(Json(hosts)) + ",\n" + kResultsRows;
}

std::string RunResultLine(const RunResult& r) {
    return JsonText(Json{{"address", r.address},
                         {"result", OutcomeText(r.outcome)},
                         {"reason", r.reason},
                         {"request", r.request},
                         {"ms", Nullable(r.ms)}});
}

std::string RunResultsTail(const std::string& interruptedBy, const std::string& time) {
    return "\n  ],\n  \"interrupted\": " +
           (interruptedBy.empty() ? std::string("null") : JsonText(interruptedBy)) +
           ",\n  \"time\": " + JsonText(time) + "\n}\n";
}

std::string RunResultsText(const FleetCommand& command, int channel,
                           const std::vector<RunResult>& results, const std::string& interruptedBy,
                           const std::string& time) {
    std::vector<std::string> hosts;
    for (const RunResult& r : results) hosts.push_back(r.address);
    std::string text = RunResultsHead(command, channel, hosts);
    for (std::size_t i = 0; i < results.size(); ++i)
        text += (i == 0 ? kRunResultsFirstRow : kRunResultsNextRow) + RunResultLine(results[i]);
    return text + RunResultsTail(interruptedBy, time);
}

namespace {

// A document cut short: its head, and its rows up to the last whole one.
Json CutShort(const std::string& text) {
    const std::size_t rows = text.find(std::string(",\n") + kResultsRows);
    if (rows == std::string::npos) return Json(nlohmann::json::value_t::discarded);
    Json j = Json::parse(text.substr(0, rows) + ", \"results\": []}", nullptr, false);
    if (j.is_discarded() || !j.is_object()) return Json(nlohmann::json::value_t::discarded);
    std::istringstream lines(text.substr(rows + 2 + std::string(kResultsRows).size()));
    for (std::string line; std::getline(lines, line);) {
        while (!line.empty() && (line.back() == ',' || line.back() == ' ')) line.pop_back();
        const Json row = Json::parse(line, nullptr, false);
        if (row.is_discarded() || !row.is_object()) break;
        j["results"].push_back(row);
    }
    return j;
}

}  // namespace

bool ReadRunResults(const std::string& path, RetryPlan& plan, std::string& error) {
    const std::string notOurs = "results file " + path + " is not one of tavrinctl's run results";
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "results file " + path + " cannot be read";
        return false;
    }
    std::stringstream text;
    text << in.rdbuf();
    Json j = Json::parse(text.str(), nullptr, false);
    if (j.is_discarded()) j = CutShort(text.str());
    if (j.is_discarded() || !j.is_object() || j.value("kind", "") != kResultsKind ||
        j.value("version", 0) != kResultsVersion || !j.contains("results") ||
        !j["results"].is_array() || !j.contains("command") || !j["command"].is_string() ||
        !FindFleetCommand(j["command"].get<std::string>())) {
        error = notOurs;
        return false;
    }
    plan.command = j["command"].get<std::string>();
    plan.channel = j.value("channel", 0);
    if (plan.channel < 0 || plan.channel >= host::kChannelCount) {
        error = notOurs;
        return false;
    }
    std::set<std::uint32_t> done;
    for (const Json& row : j["results"]) {
        if (!row.is_object() || !row.contains("address") || !row["address"].is_string() ||
            !row.contains("result") || !row["result"].is_string()) {
            error = notOurs;
            return false;
        }
        const auto address = ParseAddress(row["address"].get<std::string>());
        const auto result = OutcomeOf(row["result"].get<std::string>());
        if (!address || !result) {
            error = notOurs;
            return false;
        }
        done.insert(*address);
        if (*result == RunOutcome::kFailed || *result == RunOutcome::kNotReached)
            plan.failed.push_back(*address);
    }
    // The hosts the run was to act on that have no row: it ended before their result.
    if (j.contains("hosts") && j["hosts"].is_array())
        for (const Json& host : j["hosts"])
            if (host.is_string())
                if (const auto address = ParseAddress(host.get<std::string>());
                    address && !done.count(*address)) {
                    done.insert(*address);
                    plan.failed.push_back(*address);
                }
    std::sort(plan.failed.begin(), plan.failed.end());
    return true;
}

}  // namespace tavrin::ctl

#include "ctl/run_results.h"

#include <ctime>
#include <fstream>
#include <sstream>

#include "ctl/text_table.h"
#include "protocol/host_range.h"
#include "protocol/host_vocabulary.h"

namespace tavrin::ctl {
namespace {

constexpr const char* kResultsKind = "tavrinctl-run-results";
constexpr int kResultsVersion = 1;

}  // namespace

Json RunResultsJson(const FleetCommand& command, int channel, const std::vector<RunResult>& results,
                    const std::string& interruptedBy) {
    Json rows = Json::array();
    for (const RunResult& r : results)
        rows.push_back({{"address", r.address},
                        {"result", OutcomeText(r.outcome)},
                        {"reason", r.reason},
                        {"request", r.request},
                        {"ms", Nullable(r.ms)}});
    return Json{{"kind", kResultsKind},
                {"version", kResultsVersion},
                {"command", command.name},
                {"channel", channel},
                {"time", IsoTime(static_cast<std::int64_t>(std::time(nullptr)))},
                {"interrupted", interruptedBy.empty() ? Json() : Json(interruptedBy)},
                {"results", rows}};
}

bool ReadRunResults(const std::string& path, RetryPlan& plan, std::string& error) {
    const std::string notOurs = "results file " + path + " is not one of tavrinctl's run results";
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "results file " + path + " cannot be read";
        return false;
    }
    std::stringstream text;
    text << in.rdbuf();
    const Json j = Json::parse(text.str(), nullptr, false);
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
        if (*result == RunOutcome::kFailed || *result == RunOutcome::kNotReached)
            plan.failed.push_back(*address);
    }
    return true;
}

}  // namespace tavrin::ctl

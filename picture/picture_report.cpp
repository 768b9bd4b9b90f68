/*
 * Turns picture reports, check requests and check answers into single lines of JSON and reads such
 * lines back. The writers build an ordered object through ReportJson and serialise it with Dump.
 * The parsers parse without exceptions, then let IdOf and ReportOf validate the object and give a
 * reason on failure. Negative numbers in the structs mean unknown and travel as null, and Read
 * turns null back into the struct's default. Nothing is shared between calls except the constant
 * name table.
 */
#include "picture/picture_report.h"

#include <array>
#include <cmath>
#include <nlohmann/json.hpp>
#include <type_traits>
#include <utility>

namespace tavrin::picture {
namespace {

using Json = nlohmann::ordered_json;

// Serves both directions of the name mapping, so a new state needs a row here and a larger array
// size; without the row it would be written as "not-checked" and its name could not be read back.
constexpr std::array<std::pair<PictureState, std::string_view>, 7> kNames{{
    {PictureState::kOk, "ok"},
    {PictureState::kBlack, "black"},
    {PictureState::kFrozen, "frozen"},
    {PictureState::kNoVideo, "no-video"},
    {PictureState::kUndecodable, "undecodable"},
    {PictureState::kUnreachable, "unreachable"},
    {PictureState::kNotChecked, "not-checked"},
}};

// To `places` decimals: a measure, not a computation's last bits.
Json Known(double v, int places) {
    if (v < 0) return nullptr;
    // With places = 2, 29.97003 becomes 2997.003, rounds to 2997 and is written as 29.97.
    const double scale = std::pow(10.0, places);
    return std::round(v * scale) / scale;
}
Json Known(int v) { return v < 0 ? Json(nullptr) : Json(v); }

// False only for a value that is present but of the wrong type or range; a missing or null key
// succeeds and leaves out alone, so callers must preset it.
template <typename T>
bool Read(const Json& j, const char* key, T& out) {
    const auto it = j.find(key);
    if (it == j.end() || it->is_null()) return true;  // unknown: the default stays
    if constexpr (std::is_same_v<T, std::string>) {
        if (!it->is_string()) return false;
        out = it->template get<std::string>();
    } else {
        if (!it->is_number()) return false;
        const double v = it->template get<double>();
        // The range is checked before the cast, as converting a double that does not fit an int is
        // undefined. Negatives are refused because the writer sends null for unknown.
        if (v < 0 || v > (std::is_same_v<T, int> ? 1e6 : 1e12)) return false;
        out = static_cast<T>(v);
    }
    return true;
}

Json ReportJson(const PictureReport& r) {
    // ordered_json keeps insertion order, so the fields appear on the line as listed here.
    return Json{{"address", r.address},
                {"state", StateName(r.state)},
                {"detail", r.detail},
                {"codec", r.codec.empty() ? Json(nullptr) : Json(r.codec)},
                {"width", Known(r.width)},
                {"height", Known(r.height)},
                {"frame_rate", Known(r.frameRate, 2)},
                {"bit_rate", r.bitRate < 0 ? Json(nullptr) : Json(std::llround(r.bitRate))},
                {"key_frame_interval", Known(r.keyFrameInterval, 3)},
                {"snapshot", r.snapshot.empty() ? Json(nullptr) : Json(r.snapshot)},
                {"seconds", Known(r.seconds, 3)}};
}

// An indent of -1 keeps everything on one line, and line breaks inside strings are escaped. Bytes
// that are not valid UTF-8 are replaced; the default handler would throw.
std::string Dump(const Json& j) { return j.dump(-1, ' ', false, Json::error_handler_t::replace); }

// Keys it does not know are ignored, which lets an answer line with its extra id pass through the
// same code.
std::optional<PictureReport> ReportOf(const Json& j, std::string& error) {
    if (j.is_discarded() || !j.is_object()) {
        error = "not a JSON object";
        return std::nullopt;
    }
    PictureReport r;
    std::string state;
    // A missing state passes Read but leaves the string empty, which matches no name, so the state
    // is mandatory.
    if (!Read(j, "state", state) || !StateFromName(state)) {
        error = "no known state";
        return std::nullopt;
    }
    r.state = *StateFromName(state);
    // The address must be present and not empty; the other fields here may be missing and then
    // keep their defaults.
    if (!Read(j, "address", r.address) || r.address.empty() || !Read(j, "detail", r.detail) ||
        !Read(j, "codec", r.codec) || !Read(j, "width", r.width) || !Read(j, "height", r.height) ||
        !Read(j, "frame_rate", r.frameRate) || !Read(j, "bit_rate", r.bitRate) ||
        !Read(j, "key_frame_interval", r.keyFrameInterval) || !Read(j, "snapshot", r.snapshot) ||
        !Read(j, "seconds", r.seconds)) {
        error = "a field of the wrong kind";
        return std::nullopt;
    }
    return r;
}

// A check's id: a whole number of a JSON object.
bool IdOf(const Json& j, std::uint64_t& id) {
    if (j.is_discarded() || !j.is_object()) return false;
    const auto it = j.find("id");
    // The parser stores only non-negative integers that fit 64 bits as unsigned, so -1, 7.0 and
    // "7" are all refused.
    if (it == j.end() || !it->is_number_unsigned()) return false;
    id = it->get<std::uint64_t>();
    return true;
}

}  // namespace

// The view points at a string literal and stays valid for the life of the program.
std::string_view StateName(PictureState state) {
    for (const auto& [s, name] : kNames)
        if (s == state) return name;
    return "not-checked";
}

std::optional<PictureState> StateFromName(std::string_view name) {
    for (const auto& [s, n] : kNames)
        if (n == name) return s;
    return std::nullopt;
}

std::string ReportLine(const PictureReport& r) { return Dump(ReportJson(r)); }

std::optional<PictureReport> ParseReportLine(std::string_view line, std::string& error) {
    // The last argument turns exceptions off: malformed text yields a discarded value, which
    // ReportOf rejects.
    const Json j = Json::parse(line.begin(), line.end(), nullptr, false);
    return ReportOf(j, error);
}

std::string RequestLine(const CheckRequest& request) {
    return Dump(Json{{"id", request.id}, {"arguments", request.arguments}});
}

std::optional<CheckRequest> ParseRequestLine(std::string_view line, std::string& error) {
    const Json j = Json::parse(line.begin(), line.end(), nullptr, false);
    CheckRequest request;
    if (!IdOf(j, request.id)) {
        error = "no id";
        return std::nullopt;
    }
    // IdOf has already established that j is an object.
    const auto args = j.find("arguments");
    if (args == j.end() || !args->is_array()) {
        error = "no arguments";
        return std::nullopt;
    }
    // The order of the arguments is kept, and an empty array is accepted; one element that is not
    // a string refuses the whole request.
    for (const Json& a : *args) {
        if (!a.is_string()) {
            error = "an argument that is not a string";
            return std::nullopt;
        }
        request.arguments.push_back(a.get<std::string>());
    }
    return request;
}

std::string AnswerLine(const CheckAnswer& answer) {
    // The id goes in before the report's fields so that it comes first on the line.
    Json j{{"id", answer.id}};
    const Json report = ReportJson(answer.report);
    // Merged flat, not nested, because ParseAnswerLine hands the whole object to ReportOf.
    for (const auto& [key, value] : report.items()) j[key] = value;
    return Dump(j);
}

std::optional<CheckAnswer> ParseAnswerLine(std::string_view line, std::string& error) {
    const Json j = Json::parse(line.begin(), line.end(), nullptr, false);
    CheckAnswer answer;
    if (!IdOf(j, answer.id)) {
        error = "no id";
        return std::nullopt;
    }
    // On failure ReportOf has already filled in error.
    auto report = ReportOf(j, error);
    if (!report) return std::nullopt;
    answer.report = std::move(*report);
    return answer;
}

}  // namespace tavrin::picture

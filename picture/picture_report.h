#pragma once
// What one picture check found, and the line tavrin-picture writes for it on its standard
// output: one JSON object a host, the same fields tavrinctl's picture --json shows. Shared by
// the program and tavrinctl (which does not link the decoder), so plain C++ and nlohmann-json.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavrin::picture {

enum class PictureState {
    kOk,
    kBlack,
    kFrozen,
    kNoVideo,      // the stream answers, but no picture came in time
    kUndecodable,  // video came but cannot be decoded here (codec, size, damage)
    kUnreachable,  // no stream: refused, silent, an RTSP error, a redirect elsewhere
    kNotChecked,   // tavrinctl: the checker is missing or failed itself
};

// "ok", "black", "frozen", "no-video", "undecodable", "unreachable", "not-checked"
std::string_view StateName(PictureState state);
std::optional<PictureState> StateFromName(std::string_view name);

struct PictureReport {
    std::string address;
    PictureState state = PictureState::kNotChecked;
    std::string detail;  // why, for every state but ok (one line)
    std::string codec;   // "h264", "hevc", ...; empty: unknown
    int width = -1;      // of the last picture decoded (else of the session description)
    int height = -1;
    double frameRate = -1;         // frames a second, from the stream's timestamps
    double bitRate = -1;           // bits a second of the video
    double keyFrameInterval = -1;  // seconds between key frames
    std::string snapshot;          // the JPEG written, if any
    double seconds = -1;           // how long the check took
};

// One line of JSON, no line end; unknown numbers are null.
std::string ReportLine(const PictureReport& report);
// The report of one line; nullopt (and why) for anything else.
std::optional<PictureReport> ParseReportLine(std::string_view line, std::string& error);

// `tavrin-picture --checks-from-stdin`, one process for many checks: a check asked on its
// standard input, one line each, {"id":7,"arguments":["--port","8557",...,"--","HOST"]} (the
// arguments of a run that checks that one host), and its answer on standard output, the
// report's line with the id first, {"id":7,"address":...}. Answers come in the order the
// checks end.
struct CheckRequest {
    std::uint64_t id = 0;
    std::vector<std::string> arguments;
};
struct CheckAnswer {
    std::uint64_t id = 0;
    PictureReport report;
};
std::string RequestLine(const CheckRequest& request);
std::optional<CheckRequest> ParseRequestLine(std::string_view line, std::string& error);
std::string AnswerLine(const CheckAnswer& answer);
std::optional<CheckAnswer> ParseAnswerLine(std::string_view line, std::string& error);

}  // namespace tavrin::picture

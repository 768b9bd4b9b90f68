#pragma once
// The machine-readable log: one JSON object per line, flushed at once, so a test can read
// what reached the host while it runs.
//
// Byte strings from the wire are written as JSON strings in which every byte stands for
// the code point of the same value (Latin-1), so they come back byte for byte: a reader
// takes the string's code points as bytes (Python: s.encode("latin-1")).

#include <cstdio>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tavrin::hostsim {

class JsonLine {
  public:
    JsonLine& Text(std::string_view key, std::string_view bytes);
    JsonLine& Number(std::string_view key, long long value);
    JsonLine& Pairs(std::string_view key,
                    const std::vector<std::pair<std::string, std::string>>& pairs);
    std::string Finish() const { return "{" + body_ + "}"; }

    static std::string Quote(std::string_view bytes);

  private:
    void Key(std::string_view key);
    std::string body_;
};

class RequestLog {
  public:
    RequestLog() = default;
    ~RequestLog();
    RequestLog(const RequestLog&) = delete;
    RequestLog& operator=(const RequestLog&) = delete;

    bool Open(const std::string& path);  // appends; an empty path logs nothing
    void Write(const JsonLine& line);

  private:
    std::FILE* file_ = nullptr;
};

std::string HexBytes(std::string_view bytes);

}  // namespace tavrin::hostsim

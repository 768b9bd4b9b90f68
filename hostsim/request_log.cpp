/*
 * Builds a JSON object by appending members to one string, with Key placing the commas and Quote
 * escaping keys and text, then appends the finished line to a file.
 */
#include "hostsim/request_log.h"

namespace tavrin::hostsim {

std::string JsonLine::Quote(std::string_view bytes) {
    static const char* digits = "0123456789abcdef";
    std::string out = "\"";
    // Unsigned, so bytes from 0x80 up give a table index of 8 to 15 below, not a negative one.
    for (unsigned char c : bytes) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c >= 0x20 && c < 0x7f) {
            out += static_cast<char>(c);
        } else {
            out += "\\u00";
            out += digits[c >> 4];
            out += digits[c & 15];
        }
    }
    return out + "\"";
}

void JsonLine::Key(std::string_view key) {
    if (!body_.empty()) body_ += ',';
    body_ += Quote(key);
    body_ += ':';
}

JsonLine& JsonLine::Text(std::string_view key, std::string_view bytes) {
    Key(key);
    body_ += Quote(bytes);
    return *this;
}

JsonLine& JsonLine::Number(std::string_view key, long long value) {
    Key(key);
    body_ += std::to_string(value);
    return *this;
}

// Nested arrays, not an object, keep order and repeated names: [["A","1"],["A","2"]].
JsonLine& JsonLine::Pairs(std::string_view key,
                          const std::vector<std::pair<std::string, std::string>>& pairs) {
    Key(key);
    body_ += '[';
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        if (i) body_ += ',';
        body_ += '[' + Quote(pairs[i].first) + ',' + Quote(pairs[i].second) + ']';
    }
    body_ += ']';
    return *this;
}

RequestLog::~RequestLog() {
    if (file_ != nullptr) std::fclose(file_);
}

bool RequestLog::Open(const std::string& path) {
    if (path.empty()) return true;
    file_ = std::fopen(path.c_str(), "a");
    return file_ != nullptr;
}

void RequestLog::Write(const JsonLine& line) {
    // Also reached when Open failed: the line is dropped without an error.
    if (file_ == nullptr) return;
    const std::string text = line.Finish() + "\n";
    std::fwrite(text.data(), 1, text.size(), file_);
    std::fflush(file_);
}

// Two lowercase digits per byte, high half first, no separator: 0x0a 0xff gives 0aff.
std::string HexBytes(std::string_view bytes) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

}  // namespace tavrin::hostsim

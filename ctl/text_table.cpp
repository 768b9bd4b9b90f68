#include "ctl/text_table.h"

#include <algorithm>
#include <ctime>
#include <string_view>

#include "ctl/host_text.h"

namespace tavrin::ctl {
namespace {

// The columns of the character at i of s (2 for a wide one) and its bytes, n; one cut short by
// the end of s is read from the bytes there are.
std::size_t CharWidth(std::string_view s, std::size_t i, std::size_t& n) {
    const auto c = static_cast<unsigned char>(s[i]);
    n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : 4;
    if (i + n > s.size()) n = s.size() - i;
    char32_t cp = n == 1 ? c : c & (0xff >> (n + 1));
    for (std::size_t k = 1; k < n; ++k)
        cp = cp << 6 | (static_cast<unsigned char>(s[i + k]) & 0x3f);
    const bool wide = (cp >= 0x1100 && cp <= 0x115f) || (cp >= 0x2e80 && cp <= 0xa4cf) ||
                      (cp >= 0xac00 && cp <= 0xd7a3) || (cp >= 0xf900 && cp <= 0xfaff) ||
                      (cp >= 0xfe30 && cp <= 0xfe4f) || (cp >= 0xff00 && cp <= 0xff60) ||
                      (cp >= 0xffe0 && cp <= 0xffe6);
    return wide ? 2 : 1;
}

}  // namespace

std::size_t DisplayWidth(const std::string& s) {
    std::size_t width = 0;
    for (std::size_t i = 0, n = 0; i < s.size(); i += n) width += CharWidth(s, i, n);
    return width;
}

std::string FitWidth(const std::string& utf8, std::size_t width) {
    if (DisplayWidth(utf8) <= width) return utf8;
    if (width == 0) return "";
    const std::string_view text(utf8);
    std::size_t end = 0;    // the longest prefix, cut between characters, that leaves room for …
    std::size_t next = 0;   // the first character not wholly in the prefixes tried so far
    std::size_t whole = 0;  // the columns of the characters before it
    for (std::size_t i = 1; i <= utf8.size(); ++i) {
        if (i < utf8.size() && (static_cast<unsigned char>(utf8[i]) & 0xc0) == 0x80) continue;
        // The prefix's width as DisplayWidth gives it, from the characters it holds whole and
        // the one it may end inside, without measuring the prefix again.
        std::size_t cut = 0;
        while (next < i) {
            std::size_t n = 0;
            const std::size_t w = CharWidth(text, next, n);
            if (next + n > i) {
                cut = CharWidth(text.substr(0, i), next, n);
                break;
            }
            whole += w;
            next += n;
        }
        if (whole + cut + 1 > width) break;
        end = i;
    }
    return utf8.substr(0, end) + "\u2026";
}

std::string IsoTime(std::int64_t unixSeconds) {
    if (unixSeconds <= 0) return "";
    const std::time_t t = static_cast<std::time_t>(unixSeconds);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &tm);
    return text;
}

void TextTable::PrintAligned(std::FILE* out) const {
    std::vector<std::size_t> widths(header_.size(), 0);
    const auto measure = [&](const std::vector<std::string>& row) {
        for (std::size_t i = 0; i < row.size() && i < widths.size(); ++i)
            widths[i] = std::max(widths[i], DisplayWidth(row[i]));
    };
    measure(header_);
    for (const auto& row : rows_) measure(row);
    const auto print = [&](const std::vector<std::string>& row) {
        std::string line;
        for (std::size_t i = 0; i < row.size() && i < widths.size(); ++i) {
            // Host texts (titles, models) go to a terminal; same width, so the columns hold.
            line += TerminalSafe(row[i]);
            if (i + 1 < row.size()) line.append(widths[i] - DisplayWidth(row[i]) + 2, ' ');
        }
        while (!line.empty() && line.back() == ' ') line.pop_back();
        std::fprintf(out, "%s\n", line.c_str());
    };
    print(header_);
    for (const auto& row : rows_) print(row);
}

void TextTable::PrintCsv(std::FILE* out) const {
    const auto print = [&](const std::vector<std::string>& row) {
        std::string line;
        for (std::size_t i = 0; i < row.size(); ++i) {
            if (i) line += ',';
            // Host texts go to a spreadsheet: no formula, no control character.
            const std::string cell = SpreadsheetSafe(row[i]);
            if (cell.find_first_of(",\"\r\n") == std::string::npos) {
                line += cell;
                continue;
            }
            line += '"';
            for (char c : cell) line += c == '"' ? std::string("\"\"") : std::string(1, c);
            line += '"';
        }
        std::fprintf(out, "%s\r\n", line.c_str());
    };
    print(header_);
    for (const auto& row : rows_) print(row);
}

}  // namespace tavrin::ctl

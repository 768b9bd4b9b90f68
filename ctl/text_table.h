#pragma once
// Output in the three forms of tavrinctl: an aligned table for a person, CSV and JSON for
// scripts. Rows are lists of UTF-8 cells.

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace tavrin::ctl {

class TextTable {
  public:
    explicit TextTable(std::vector<std::string> header) : header_(std::move(header)) {}
    void Add(std::vector<std::string> row) { rows_.push_back(std::move(row)); }
    // Columns padded to their widest cell; every cell TerminalSafe (host_text.h).
    void PrintAligned(std::FILE* out) const;
    // RFC 4180 quoting, CR LF line ends; every cell SpreadsheetSafe (host_text.h).
    void PrintCsv(std::FILE* out) const;

  private:
    std::vector<std::string> header_;
    std::vector<std::vector<std::string>> rows_;
};

// Columns a cell takes on a terminal: CJK and other wide characters count two.
std::size_t DisplayWidth(const std::string& utf8);
// utf8 cut to at most `width` columns, "…" at the end when something was cut.
std::string FitWidth(const std::string& utf8, std::size_t width);
// "2026-01-02T03:04:05Z", or "" for 0.
std::string IsoTime(std::int64_t unixSeconds);

}  // namespace tavrin::ctl

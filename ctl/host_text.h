#pragma once
// Texts that come from hosts (a title, a discovery reply's model) are the one outside input
// of every output: what they may become is decided here. A host's text is decoded and capped
// once, where it is read, so no output repeats a long one; each output then makes it safe
// for its reader (a terminal, a spreadsheet; JSON and the metrics page escape their own).

#include <cstddef>
#include <string>
#include <string_view>

namespace tavrin::ctl {

// The most bytes of UTF-8 a host text keeps (a longer one is cut at a character boundary).
inline constexpr std::size_t kHostTextCap = 256;

// The host's bytes (the hosts' code page) as UTF-8, invalid bytes as U+FFFD, at most
// kHostTextCap bytes. Only the first bytes of a huge text are decoded.
std::string HostTextForOutput(std::string_view hostBytes);

// For a terminal: control characters (C0, DEL, C1) and the bidirectional controls (U+200E,
// U+200F, U+061C, U+202A..U+202E, U+2066..U+2069) each become '?', one column as before, so
// no text moves the cursor, retitles the window or reorders what is shown around it.
std::string TerminalSafe(const std::string& utf8);

// For a spreadsheet: as TerminalSafe, and a cell that would start with = + - @, a tab or a
// carriage return (a formula, or a cell a spreadsheet reads as one) gets a leading '.
std::string SpreadsheetSafe(const std::string& utf8);

}  // namespace tavrin::ctl

#pragma once
// How tavrinctl's outputs show a host's text (decoded and capped where it is read:
// protocol/host_text.h). JSON and the metrics page escape with their own rules.

#include <string>

#include "protocol/host_text.h"

namespace tavrin::ctl {

// For a terminal: control and bidirectional characters as '?' (ReplaceControls).
inline std::string TerminalSafe(const std::string& utf8) { return ReplaceControls(utf8); }

// For a spreadsheet: as TerminalSafe, and a cell that would start with = + - @, a tab or a
// carriage return (a formula, or a cell a spreadsheet reads as one) gets a leading '.
std::string SpreadsheetSafe(const std::string& utf8);

}  // namespace tavrin::ctl

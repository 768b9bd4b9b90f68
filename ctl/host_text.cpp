#include "ctl/host_text.h"

#include <string_view>

namespace tavrin::ctl {

std::string SpreadsheetSafe(const std::string& utf8) {
    const bool formula =
        !utf8.empty() && std::string_view("=+-@\t\r").find(utf8[0]) != std::string_view::npos;
    return (formula ? "'" : "") + TerminalSafe(utf8);
}

}  // namespace tavrin::ctl

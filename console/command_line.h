#pragma once
// The console's command line: host-address user-name password mode, the password possibly
// from standard input. Plain C++, no Qt.

#include <cstddef>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "console/console_state.h"

namespace tavrin::console {

// The password argument that means "read the password from standard input": one line,
// without its line end. It keeps the password out of the process list.
inline constexpr const char* kPasswordFromStdin = "-";
// The longest line accepted there, without its line end; a longer one is an invalid argument.
inline constexpr std::size_t kStdinLineLimit = 4096;

// The arguments after the program name, as byte strings.
std::vector<std::string> ArgumentsFrom(int argc, char** argv);

// host-address user-name password mode: nothing when fewer than four arguments are given;
// further ones are ignored. A password of "-" is read from `in` (one line; nothing when it is
// longer than kStdinLineLimit). The password argument is taken from arguments and wiped there,
// so a caller that moves its list in keeps no copy.
std::optional<HostLogin> HostLoginFrom(std::vector<std::string> arguments, std::FILE* in = stdin);

// Overwrites the password argument (the third of the program's own arguments, given as they
// stand in the process's argument vector) with zeros in that memory, so /proc/<pid>/cmdline
// no longer shows it.
void BlankPasswordArgument(char** ownArguments, std::size_t count);

}  // namespace tavrin::console

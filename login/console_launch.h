#pragma once
// Starting TavrinPlayer from the searcher: an argument vector (no shell), the program looked
// up beside the searcher's executable and then on PATH, the current directory inherited, and
// a secret handed over on the console's standard input instead of its arguments.

#include <QString>
#include <string>
#include <vector>

#include "protocol/secret.h"

namespace tavrin::login {

inline constexpr const char* kConsoleProgramName = "TavrinPlayer";

// The console program: appDir/TavrinPlayer when it is an executable file, else the first
// executable TavrinPlayer on pathList (PATH syntax), else the empty text.
QString FindConsoleProgram(const QString& appDir, const QString& pathList);
// FindConsoleProgram for the running searcher (its own directory, then $PATH), unless a
// test has set a program.
QString ConsoleProgram();
// Test seam: the program every later start uses (empty: back to the lookup).
void SetConsoleProgramForTesting(const QString& program);

// Starts program with args as its argument vector, detached: it keeps running after the
// searcher ends, in a session of its own, and nobody waits for it. When stdinLine is given,
// it is written with a line feed to the program's standard input, which is then closed;
// otherwise the standard input is /dev/null. True when the program was started (exec
// succeeded). Callable from any thread.
bool StartDetachedProcess(const QString& program, const std::vector<std::string>& args,
                          const Secret* stdinLine);

// The console for a checked login: host, user, "-" (the password follows on standard
// input), "0".
bool StartConsoleLogin(const std::string& hostAddress, const std::string& userName,
                       const Secret& password);
// The console in maintenance mode: host, "0", "0", "1".
bool StartConsoleMaintenance(const std::string& hostAddress);

}  // namespace tavrin::login

#pragma once
// tavrin-picture: the picture check of each host given, one JSON line a host on standard
// output (picture_report.h), in the order given. tavrinctl runs it as a child process.
//
//   tavrin-picture [--port N] [--seconds S] [--snapshot DIR [--width N]] [--verbose] HOST...
//   tavrin-picture --checks-from-stdin [--checks-at-once N] [--verbose]
//
// The second form is one process for many checks (serve's): the checks asked on standard
// input, each on a thread of its own with every bound a check has in a process of its own
// (picture_report.h's CheckRequest and CheckAnswer). --help: the option table's help.
//
// Exit status: 0 every picture ok (or standard input ended), 1 one was not, 2 bad input
// (nothing checked).

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "picture/picture_judge.h"

namespace tavrin::picture {

struct PictureOptions {
    std::vector<std::string> hosts;
    int port = 8557;
    double seconds = 6.0;
    std::string snapshotDir;
    int width = 320;
    bool verbose = false;
    bool checksFromStdin = false;
    int checksAtOnce = 1;
    JudgeSettings judge;
};

using SettingFn = std::function<std::optional<std::string>(const char* variable, const char* key)>;

// The command line (cli/option_table.h), the judge's thresholds from `setting` (environment,
// else config file); nullopt and one line in error for anything wrong. With --help, *help is
// set and the options come back without hosts.
std::optional<PictureOptions> ParsePictureOptions(const std::vector<std::string>& args,
                                                  const SettingFn& setting, std::string& error,
                                                  bool* help = nullptr);
// What --help writes.
std::string PictureUsage();

int RunPicture(int argc, char** argv);

}  // namespace tavrin::picture

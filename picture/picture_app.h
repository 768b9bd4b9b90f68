#pragma once
// tavrin-picture: the picture check of each host given, one JSON line a host on standard
// output (picture_report.h), in the order given. tavrinctl runs it as a child process.
//
//   tavrin-picture [--port N] [--seconds S] [--snapshot DIR [--width N]] [--verbose] HOST...
//   (--help: the option table's help)
//
// Exit status: 0 every picture ok, 1 one was not, 2 bad input (nothing checked).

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

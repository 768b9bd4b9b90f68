#pragma once
// tavrin-picture: the picture check of each host given, one JSON line a host on standard
// output (picture_report.h), in the order given. tavrinctl runs it as a child process.
//
//   tavrin-picture [--port N] [--seconds S] [--snapshot DIR [--width N]] [--verbose] HOST...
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

// The command line, the judge's thresholds from `setting` (environment, else config file);
// nullopt and one line in error for anything wrong.
std::optional<PictureOptions> ParsePictureOptions(const std::vector<std::string>& args,
                                                  const SettingFn& setting, std::string& error);

int RunPicture(int argc, char** argv);

}  // namespace tavrin::picture

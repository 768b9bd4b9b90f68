#pragma once
// tavrinctl's picture checks: each host's by tavrin-picture (package tavrinctl-picture), a
// child process of its own, so that tavrinctl links no decoder (and none of the X11 and
// VA-API libraries Debian's FFmpeg brings) and a stream that breaks the decoder breaks one
// check only. The child gets an argument vector (no shell), its standard output is one JSON
// line (picture/picture_report.h), and it is killed by its pid when over its time.

#include <sys/types.h>

#include <cstddef>
#include <stop_token>
#include <string>
#include <vector>

#include "picture/picture_report.h"

namespace tavrin::ctl {

// A check's own bound plus this, then the process that checks it is taken for stuck and
// killed by its pid.
inline constexpr int kPictureGraceSeconds = 3;
// A report line is a few hundred bytes; more is no report.
inline constexpr std::size_t kMaxReportLine = 64 * 1024;

struct PictureCheckOptions {
    int seconds = 6;          // the check's own bound; the child is killed 3 s after it
    std::string snapshotDir;  // "" : no snapshot
    int snapshotWidth = 320;
    int port = 8557;  // the host's RTSP port
};

// A report that judged nothing: not-checked (or undecodable, a stream that ended the
// decoder), saying why.
picture::PictureReport UnjudgedReport(const std::string& address, picture::PictureState state,
                                      std::string detail);

// The picture program: $TAVRINCTL_PICTURE when set, else tavrin-picture beside tavrinctl (a
// build tree), else in the installed libexec/tavrin; "" when there is none.
std::string FindPictureProgram();

// The line of the package to install, for the commands to say why there are no pictures.
std::string NoPictureProgramText();

// The arguments of one host's check (the program's name not among them): a child's own, or
// a request to the long-lived one (ctl/picture_decoder.h).
std::vector<std::string> PictureArguments(const std::string& address,
                                          const PictureCheckOptions& options);

// Starts args[0] with args (no shell): standard input from `input` (-1: /dev/null), output
// to `output`, standard error to /dev/null, no signal blocked. 0 and pid set, else errno.
int SpawnPictureProgram(std::vector<std::string> args, int input, int output, pid_t& pid);

// One host's check, on the calling thread (a worker of the pool). A child that fails, writes
// no report or runs over its time gives a report saying so (a crash: undecodable, the stream
// broke the decoder; else not-checked). A stop request kills the child at once (not-checked).
picture::PictureReport CheckPicture(const std::string& program, const std::string& address,
                                    const PictureCheckOptions& options, std::stop_token stop = {});

}  // namespace tavrin::ctl

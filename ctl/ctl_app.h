#pragma once
// tavrinctl as a function, so that main stays thin: parses, checks everything it was given
// before it sends anything, runs the command, returns the exit status.

namespace tavrin::ctl {

int RunCtl(int argc, char** argv);

}  // namespace tavrin::ctl

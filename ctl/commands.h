#pragma once
// tavrinctl's commands, one source file each; each returns the program's exit status.

#include "ctl/command_line.h"

namespace tavrin::ctl {

int DoScan(const CtlOptions& o);     // scan_command.cpp
int DoStatus(const CtlOptions& o);   // status_command.cpp: status and export
int DoRun(const CtlOptions& o);      // run_command.cpp
int DoServe(const CtlOptions& o);    // serve_command.cpp
int DoForget(const CtlOptions& o);   // forget_command.cpp
int DoPicture(const CtlOptions& o);  // picture_command.cpp

}  // namespace tavrin::ctl

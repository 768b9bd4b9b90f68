#pragma once
// What every command does before it sends anything: checks its hosts, ranges and logins, and
// turns the options into the requests of the layers below.

#include <cstdint>
#include <string>
#include <vector>

#include "ctl/command_line.h"
#include "ctl/discovery.h"
#include "ctl/fleet.h"
#include "ctl/login_book.h"
#include "ctl/worker_pool.h"

namespace tavrin::ctl {

// Writes "tavrinctl: <error>" on standard error; returns kExitUsage.
int Refuse(const std::string& error);

struct Setup {
    std::vector<std::uint32_t> addresses;
    std::vector<std::uint32_t> ranges;
    LoginBook logins;
};

// Everything given is checked before anything is sent: kExitOk, or the status to end with
// (the reason already written).
int Prepare(const CtlOptions& o, Setup& setup, bool needsLogins);

FleetSource SourceOf(const CtlOptions& o, const Setup& setup);
ScanRequest ScanOf(const CtlOptions& o, const Setup& setup, bool broadcast);
// The inventory file: --inventory, else the default place.
std::string InventoryOf(const CtlOptions& o);

// Scan, with a progress bar of the window on a terminal.
std::vector<Discovered> ScanWithProgress(const ScanRequest& request, WorkerPool& pool);

}  // namespace tavrin::ctl

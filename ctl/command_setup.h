#pragma once
// What every command does before it sends anything: checks its hosts, ranges and logins, and
// turns the options into the requests of the layers below.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "ctl/command_line.h"
#include "ctl/discovery.h"
#include "ctl/fleet.h"
#include "ctl/worker_pool.h"
#include "logins/login_book.h"

namespace tavrin::ctl {

using logins::LoginBook;

// Writes "tavrinctl: <error>" on standard error; returns kExitUsage.
int Refuse(const std::string& error);

// The addresses one command takes in all (given, in ranges, in a hosts file, --range).
inline constexpr std::size_t kMaxAddresses = 4 * 65536;

struct Setup {
    std::vector<std::uint32_t> addresses;  // given one by one: always asked
    std::vector<std::uint32_t> sweep;      // of the ranges given: swept first
    std::vector<std::uint32_t> ranges;     // --range: what a discovery probe finds
    LoginBook logins;
    std::string loginsNote;  // where the logins were looked for, when none was found
    std::string storeNote;   // which store was read, when another one also exists
};

// Writes the logins notes on standard error, when there are: once every check passed.
void NoteLogins(const Setup& setup);

// Where the menu's searcher keeps its store: the data directory's nothing.db.
std::string SearcherStorePath();

// Everything given is checked before anything is sent: kExitOk, or the status to end with
// (the reason already written). Without --credentials the logins come from --store, else
// ./nothing.db, else the menu's searcher's store (logins::ChooseLoginStore); when both exist
// a line names the one read, and when none is found a line says where it looked. A broadcast
// (scan, --scan) with no interface to leave through is said in one line; it ends the command
// with kExitTrouble unless there are hosts or ranges besides to ask.
int Prepare(const CtlOptions& o, Setup& setup, bool needsLogins);

FleetSource SourceOf(const CtlOptions& o, const Setup& setup);
ScanRequest ScanOf(const CtlOptions& o, const Setup& setup, bool broadcast);
// The inventory file: --inventory, else the default place.
std::string InventoryOf(const CtlOptions& o);

// Scan, with a progress bar on a terminal (addresses probed, hosts found); `tick` (when set)
// runs on the calling thread about every 100 ms meanwhile.
std::vector<Discovered> ScanWithProgress(ScanRequest request, WorkerPool& pool,
                                         const std::function<void()>& tick = {});

// One pass of the fleet, with a progress bar named what on a terminal (addresses swept while
// the sweep lasts, then hosts asked); the answers discovery dropped are said in one line.
std::vector<HostStatus> PollWithProgress(Fleet& fleet, const char* what);

}  // namespace tavrin::ctl

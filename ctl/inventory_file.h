#pragma once
// The hosts tavrinctl knows, kept across runs in a small JSON file: when each was first and
// last seen, and what it was called then. A scanning command (status, export, serve with
// --scan or --range) lists every known host of its scope, a silent one as down, until an
// operator forgets it (`tavrinctl forget ADDRESS`; a host with a login of its own is listed
// while it has one); `export` and `status` can tell a host that has been on the campus for a
// term from one that just came.
// Default: ${XDG_STATE_HOME:-~/.local/state}/tavrin/tavrinctl-inventory.json, where ~ is
// $HOME, else the account's home directory; without either none is kept ("" from
// DefaultInventoryPath).
//
// Each write goes to a new NAME.tmp<pid> (created exclusively, never through a link), synced,
// then renamed over the file; one left by a killed process is removed at the next start.
//
// Several processes may share the file (an exporter and an operator's forget): every change
// is a read-modify-write under an exclusive lock on FILE.lock, so each process writes only
// what it saw itself and never brings back a host another one forgot.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace tavrin::ctl {

std::string DefaultInventoryPath();

struct KnownHost {
    std::int64_t firstSeen = 0;  // Unix time
    std::int64_t lastSeen = 0;
    std::string identifier, title, model;  // as last seen, capped as every host text is
};

class InventoryFile {
  public:
    // path "" or "-": nothing is read or written, nothing is known.
    explicit InventoryFile(std::string path);

    bool enabled() const { return !path_.empty(); }
    // Reads the file again (another process may have forgotten a host).
    void Reload();
    const std::map<std::string, KnownHost>& Hosts() const { return hosts_; }
    // Records a sighting at unixTime: first seen is the earliest, last seen the latest.
    void Note(const std::string& address, std::int64_t unixTime, const KnownHost& names = {});
    // Writes this process' sightings into the file (atomically, its directory made when
    // missing); false on failure, with one line on standard error the first time.
    bool Save();
    // Removes the addresses from the file; those it held are put in `forgotten`. False when
    // the file cannot be written (error says why).
    bool Forget(const std::vector<std::string>& addresses, std::vector<std::string>& forgotten,
                std::string& error);

  private:
    bool ReadLocked();  // false: the file is not ours (path_ is cleared)
    bool WriteLocked();

    std::string path_;
    std::map<std::string, KnownHost> hosts_;
    std::map<std::string, KnownHost> noted_;  // sightings not yet saved
    bool warned_ = false;
};

}  // namespace tavrin::ctl

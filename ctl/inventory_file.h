#pragma once
// When each host was first seen, kept across runs in a small JSON file, so that `export` and
// `status` can tell a host that has been on the campus for a term from one that just came.
// Default: ${XDG_STATE_HOME:-~/.local/state}/tavrin/tavrinctl-inventory.json.

#include <cstdint>
#include <map>
#include <string>

namespace tavrin::ctl {

std::string DefaultInventoryPath();

class InventoryFile {
  public:
    // path "" or "-": nothing is read or written.
    explicit InventoryFile(std::string path);

    // 0 when the address was never seen.
    std::int64_t FirstSeen(const std::string& address) const;
    // Records a sighting at unixTime (the earliest one is kept).
    void Note(const std::string& address, std::int64_t unixTime);
    // Writes the file (atomically, its directory made when missing); false on failure, with
    // one line on standard error the first time.
    bool Save();

  private:
    std::string path_;
    std::map<std::string, std::int64_t> firstSeen_;
    bool dirty_ = false;
    bool warned_ = false;
};

}  // namespace tavrin::ctl

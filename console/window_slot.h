#pragma once
// A numbered place for a console window on one display, held while the window lives, so that
// a second console does not open exactly on top of the first: the lowest free number of a few
// lock files (one set per display). The lock goes with the holder, or with the process.

#include <string>
#include <utility>

#include "protocol/unique_fd.h"

namespace tavrin::console {

class WindowSlot {
  public:
    static constexpr int kSlots = 16;

    // The lowest free slot of display's set in directory (made owner-only when missing).
    // Index 0 and nothing held when the directory cannot be used or every slot is taken.
    static WindowSlot Take(const std::string& directory, const std::string& display);
    // $XDG_RUNTIME_DIR/tavrin, else ${XDG_CACHE_HOME:-~/.cache}/tavrin; empty without either.
    static std::string DefaultDirectory();

    WindowSlot() = default;

    int index() const { return index_; }
    bool held() const { return lock_.valid(); }

  private:
    WindowSlot(UniqueFd lock, int index) : lock_(std::move(lock)), index_(index) {}
    UniqueFd lock_;  // the slot's lock file, locked
    int index_ = 0;
};

}  // namespace tavrin::console

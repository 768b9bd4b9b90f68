#pragma once
// The hosts the wall shows, in the order their tiles take: the operator's addresses in the
// order given, or the discovered hosts sorted by address, later ones sorted in. Plain C++,
// used on the UI thread only.

#include <cstdint>
#include <string>
#include <vector>

namespace tavrin::patrol {

class HostRoster {
  public:
    // given: the operator's list (kept as it is, nothing is ever added); empty: discovery.
    explicit HostRoster(std::vector<std::uint32_t> given = {});

    bool discovering() const { return discovering_; }
    // Discovery only: sorts in every dotted address not listed yet (anything else is
    // ignored). True when the list changed.
    bool Merge(const std::vector<std::string>& addresses);
    const std::vector<std::string>& addresses() const { return texts_; }
    std::size_t size() const { return texts_.size(); }

  private:
    bool discovering_;
    std::vector<std::uint32_t> addresses_;  // host byte order, tile order
    std::vector<std::string> texts_;        // the same, dotted
};

}  // namespace tavrin::patrol

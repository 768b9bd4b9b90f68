#pragma once
// The answers a scan collects, without a socket: the datagrams received go in one by one, the
// hosts come out sorted by address, one entry per sender.

#include <cstdint>
#include <map>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "ctl/discovery.h"

namespace tavrin::ctl {

class ScanAnswers {
  public:
    // anyAnswer (a broadcast was asked for): every sender counts; otherwise only those of
    // `asked`. progress (when set) counts the hosts found.
    ScanAnswers(bool anyAnswer, const std::vector<std::uint32_t>& asked,
                ScanProgress* progress = nullptr);

    // One datagram from sender: kept when it is a discovery reply of a sender that counts,
    // the first of that sender; false when it is not kept.
    bool Take(std::uint32_t sender, std::string_view datagram);
    bool answered(std::uint32_t address) const { return found_.count(address) != 0; }
    // The hosts found, sorted by address; none are left here.
    std::vector<Discovered> TakeHosts();

  private:
    bool anyAnswer_;
    std::unordered_set<std::uint32_t> asked_;
    ScanProgress* progress_;
    std::map<std::uint32_t, Discovered> found_;
};

}  // namespace tavrin::ctl

#pragma once
// Which hosts found by a scan or a sweep, and not known before, are asked in full. A discovery
// answer costs its sender one datagram from any source address it likes, a full probe costs
// tavrinctl a couple of time-outs and a row: so an answer is checked cheaply first, and a pass
// takes a bounded number of new hosts.
//
// - An answer whose own address of the replying host (offset 20) is not its sender's is left
//   out (reason "sender").
// - Of the others, the earliest to answer come first (real hosts answer a probe at once; a
//   flood's answers trickle in after it), at most maxNewPerPass of them and no more than the
//   known hosts leave room for under maxHosts (reason "limit").
// - Each of those is checked at once, all together, within checkMs: a TCP connection to its
//   HTTP port that is accepted or refused (a machine is there), or an answer to the liveness
//   question. Those that give neither are left out (reason "unreachable").
// The known hosts (given, with a login of their own, in the inventory, seen by earlier passes)
// are never subject to this.

#include <cstddef>
#include <cstdint>
#include <stop_token>
#include <string>
#include <vector>

#include "ctl/discovery.h"

namespace tavrin::ctl {

inline constexpr int kDefaultMaxNewHosts = 256;
inline constexpr int kDefaultMaxHosts = 4096;

struct AdmissionLimits {
    int maxNewPerPass = kDefaultMaxNewHosts;
    int maxHosts = kDefaultMaxHosts;  // known hosts and admitted new ones together
    int checkMs = 500;                // the cheap check of all candidates together
    int httpPort = 80;
    std::uint16_t udpPort = 8992;
};

// Answers left out, by reason.
struct DroppedAnswers {
    std::uint64_t sender = 0;
    std::uint64_t limit = 0;
    std::uint64_t unreachable = 0;
    std::uint64_t total() const { return sender + limit + unreachable; }
    DroppedAnswers& operator+=(const DroppedAnswers& o) {
        sender += o.sender;
        limit += o.limit;
        unreachable += o.unreachable;
        return *this;
    }
};

// "N discovery answer(s) left out: A not naming their sender, B over --max-new or
// --max-hosts, C failing the check" for a line on standard error.
std::string DroppedText(const DroppedAnswers& dropped);

struct Candidates {
    std::vector<std::uint32_t> check;  // in the order they answered
    DroppedAnswers dropped;
};

// The new hosts to check, without a network: `found` less those in `asked` (sorted), less the
// answers that do not name their sender, the earliest first, within the limits; knownCount is
// the number of hosts known before the pass.
Candidates SelectCandidates(const std::vector<Discovered>& found,
                            const std::vector<std::uint32_t>& asked, std::size_t knownCount,
                            const AdmissionLimits& limits);

// The cheap check of each address (in the same order): true when its HTTP port accepted or
// refused a connection, or it answered the liveness question, within limits.checkMs. A stop
// request ends it within about 100 ms (the rest false).
std::vector<bool> ReachableNow(const std::vector<std::uint32_t>& addresses,
                               const AdmissionLimits& limits, std::stop_token stop = {});

struct Admitted {
    std::vector<std::uint32_t> hosts;  // sorted
    DroppedAnswers dropped;
};

// SelectCandidates, then ReachableNow on them.
Admitted AdmitNewHosts(const std::vector<Discovered>& found,
                       const std::vector<std::uint32_t>& asked, std::size_t knownCount,
                       const AdmissionLimits& limits, std::stop_token stop = {});

}  // namespace tavrin::ctl

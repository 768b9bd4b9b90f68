#include "ctl/discovery_admission.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "protocol/host_range.h"
#include "protocol/udp_messages.h"
#include "protocol/unique_fd.h"

namespace tavrin::ctl {
namespace {

using Clock = std::chrono::steady_clock;

// Descriptors open at once: well under the usual limit of 1024, whatever maxNewPerPass says.
constexpr std::size_t kBatch = 500;

sockaddr_in At(std::uint32_t address, std::uint16_t port) {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(address);
    return to;
}

// A non-blocking connection under way to address:port; invalid when it could not even start.
UniqueFd StartConnect(std::uint32_t address, int port, bool& done, bool& reachable) {
    UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    done = reachable = false;
    if (!fd.valid()) {
        done = true;
        return fd;
    }
    const sockaddr_in to = At(address, static_cast<std::uint16_t>(port));
    if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&to), sizeof to) == 0 ||
        errno == ECONNREFUSED) {
        done = reachable = true;
    } else if (errno != EINPROGRESS) {
        done = true;  // unreachable at once (no route)
    }
    return fd;
}

void SendLiveness(int udp, const std::vector<std::uint32_t>& addresses, std::size_t from,
                  std::size_t to, const std::vector<bool>& reachable, std::uint16_t port) {
    for (std::size_t i = from; i < to; ++i) {
        if (reachable[i]) continue;
        const std::string question = LivenessQuestion(AddressText(addresses[i]));
        const sockaddr_in at = At(addresses[i], port);
        ::sendto(udp, question.data(), question.size(), MSG_DONTWAIT | MSG_NOSIGNAL,
                 reinterpret_cast<const sockaddr*>(&at), sizeof at);
    }
}

// One batch [from, to) of addresses, within one check time.
void CheckBatch(const std::vector<std::uint32_t>& addresses, std::size_t from, std::size_t to,
                const AdmissionLimits& limits, const std::stop_token& stop,
                std::vector<bool>& reachable) {
    const auto start = Clock::now();
    const auto deadline = start + std::chrono::milliseconds(limits.checkMs);
    const auto half = start + std::chrono::milliseconds(limits.checkMs / 2);
    UniqueFd udp(::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    std::unordered_map<std::uint32_t, std::size_t> index;
    for (std::size_t i = from; i < to; ++i) index.emplace(addresses[i], i);
    if (udp.valid()) SendLiveness(udp.get(), addresses, from, to, reachable, limits.udpPort);
    bool resent = false;

    std::vector<UniqueFd> tcp(to - from);
    std::vector<bool> pending(to - from, false);
    for (std::size_t i = from; i < to; ++i) {
        bool done = false, ok = false;
        tcp[i - from] = StartConnect(addresses[i], limits.httpPort, done, ok);
        if (ok) reachable[i] = true;
        pending[i - from] = !done;
    }
    std::vector<pollfd> fds;
    std::vector<std::size_t> of;  // fds[k] belongs to addresses[of[k]]; the last one is UDP
    char buffer[kMaxReplyRead];
    for (;;) {
        const auto now = Clock::now();
        if (now >= deadline || stop.stop_requested()) break;
        if (!resent && now >= half && udp.valid()) {
            SendLiveness(udp.get(), addresses, from, to, reachable, limits.udpPort);
            resent = true;
        }
        fds.clear();
        of.clear();
        for (std::size_t i = from; i < to; ++i)
            if (pending[i - from] && !reachable[i]) {
                fds.push_back({tcp[i - from].get(), POLLOUT, 0});
                of.push_back(i);
            }
        const bool anyLeft = std::any_of(reachable.begin() + static_cast<std::ptrdiff_t>(from),
                                         reachable.begin() + static_cast<std::ptrdiff_t>(to),
                                         [](bool r) { return !r; });
        if (!anyLeft) break;
        if (udp.valid()) fds.push_back({udp.get(), POLLIN, 0});
        if (fds.empty()) break;
        const auto until = resent ? deadline : std::min(deadline, half);
        const int waitMs = std::clamp(
            static_cast<int>(
                std::chrono::duration_cast<std::chrono::milliseconds>(until - now).count()) +
                1,
            1, 100);
        if (::poll(fds.data(), fds.size(), waitMs) <= 0) continue;
        for (std::size_t k = 0; k < of.size(); ++k) {
            if (!fds[k].revents) continue;
            const std::size_t i = of[k];
            int error = 0;
            socklen_t length = sizeof error;
            ::getsockopt(tcp[i - from].get(), SOL_SOCKET, SO_ERROR, &error, &length);
            pending[i - from] = false;
            if (error == 0 || error == ECONNREFUSED) reachable[i] = true;
            tcp[i - from].Reset();
        }
        if (!udp.valid() || !(fds.back().revents & POLLIN)) continue;
        for (;;) {
            sockaddr_in sender{};
            socklen_t length = sizeof sender;
            const ssize_t n = ::recvfrom(udp.get(), buffer, sizeof buffer, MSG_DONTWAIT,
                                         reinterpret_cast<sockaddr*>(&sender), &length);
            if (n < 0) break;
            const std::uint32_t a = ntohl(sender.sin_addr.s_addr);
            const auto it = index.find(a);
            if (it != index.end() &&
                ReplyTextEquals(std::string_view(buffer, static_cast<std::size_t>(n)),
                                LivenessAnswer(AddressText(a))))
                reachable[it->second] = true;
        }
    }
}

}  // namespace

std::string DroppedText(const DroppedAnswers& d) {
    return std::to_string(d.total()) +
           " discovery answer(s) of hosts not known left out: " + std::to_string(d.sender) +
           " not naming their sender, " + std::to_string(d.limit) +
           " over --max-new or --max-hosts, " + std::to_string(d.unreachable) +
           " failing the check (no HTTP port, no liveness answer)";
}

Candidates SelectCandidates(const std::vector<Discovered>& found,
                            const std::vector<std::uint32_t>& asked, std::size_t knownCount,
                            const AdmissionLimits& limits) {
    Candidates out;
    std::vector<const Discovered*> fresh;
    for (const Discovered& d : found) {
        const auto a = ParseAddress(d.address);
        if (!a || std::binary_search(asked.begin(), asked.end(), *a)) continue;
        if (!d.namesSender) {
            ++out.dropped.sender;
            continue;
        }
        fresh.push_back(&d);
    }
    // The earliest first; a sender found by the scan and the sweep both counts once.
    std::stable_sort(fresh.begin(), fresh.end(), [](const Discovered* x, const Discovered* y) {
        return x->arrival < y->arrival;
    });
    const std::size_t room = knownCount >= static_cast<std::size_t>(limits.maxHosts)
                                 ? 0
                                 : std::min(static_cast<std::size_t>(limits.maxNewPerPass),
                                            static_cast<std::size_t>(limits.maxHosts) - knownCount);
    std::unordered_set<std::uint32_t> seen;
    for (const Discovered* d : fresh) {
        const std::uint32_t a = *ParseAddress(d->address);
        if (!seen.insert(a).second) continue;
        if (out.check.size() < room)
            out.check.push_back(a);
        else
            ++out.dropped.limit;
    }
    return out;
}

std::vector<bool> ReachableNow(const std::vector<std::uint32_t>& addresses,
                               const AdmissionLimits& limits, std::stop_token stop) {
    std::vector<bool> reachable(addresses.size(), false);
    for (std::size_t from = 0; from < addresses.size() && !stop.stop_requested(); from += kBatch)
        CheckBatch(addresses, from, std::min(addresses.size(), from + kBatch), limits, stop,
                   reachable);
    return reachable;
}

Admitted AdmitNewHosts(const std::vector<Discovered>& found,
                       const std::vector<std::uint32_t>& asked, std::size_t knownCount,
                       const AdmissionLimits& limits, std::stop_token stop) {
    const Candidates candidates = SelectCandidates(found, asked, knownCount, limits);
    Admitted out;
    out.dropped = candidates.dropped;
    if (candidates.check.empty()) return out;
    const std::vector<bool> reachable = ReachableNow(candidates.check, limits, stop);
    for (std::size_t i = 0; i < candidates.check.size(); ++i)
        if (reachable[i])
            out.hosts.push_back(candidates.check[i]);
        else
            ++out.dropped.unreachable;
    std::sort(out.hosts.begin(), out.hosts.end());
    return out;
}

}  // namespace tavrin::ctl

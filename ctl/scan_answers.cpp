#include "ctl/scan_answers.h"

#include <array>
#include <string>

#include "ctl/host_status.h"
#include "ctl/host_text.h"
#include "protocol/host_range.h"
#include "protocol/udp_messages.h"

namespace tavrin::ctl {
namespace {

std::string Dotted(const std::array<std::uint8_t, 4>& a) {
    return std::to_string(a[0]) + '.' + std::to_string(a[1]) + '.' + std::to_string(a[2]) + '.' +
           std::to_string(a[3]);
}

}  // namespace

ScanAnswers::ScanAnswers(bool anyAnswer, const std::vector<std::uint32_t>& asked,
                         ScanProgress* progress)
    : anyAnswer_(anyAnswer), asked_(asked.begin(), asked.end()), progress_(progress) {}

bool ScanAnswers::Take(std::uint32_t sender, std::string_view datagram) {
    if (!IsNetworkInfoReply(datagram.size())) return false;
    if (found_.count(sender) || (!anyAnswer_ && !asked_.count(sender))) return false;
    const auto reply = NetworkInfoReply::Decode(datagram);
    if (!reply) return false;
    Discovered d;
    d.address = AddressText(sender);
    d.identifier = IdentifierText(reply->identifier.data());
    d.netmask = Dotted(reply->address24);
    d.gateway = Dotted(reply->address28);
    d.model = HostTextForOutput(reply->text);
    d.namesSender =
        reply->hostAddress == std::array<std::uint8_t, 4>{static_cast<std::uint8_t>(sender >> 24),
                                                          static_cast<std::uint8_t>(sender >> 16),
                                                          static_cast<std::uint8_t>(sender >> 8),
                                                          static_cast<std::uint8_t>(sender)};
    d.arrival = found_.size();
    found_.emplace(sender, std::move(d));
    if (progress_) ++progress_->found;
    return true;
}

std::vector<Discovered> ScanAnswers::TakeHosts() {
    std::vector<Discovered> out;
    out.reserve(found_.size());
    for (auto& [address, d] : found_) out.push_back(std::move(d));
    found_.clear();
    return out;
}

}  // namespace tavrin::ctl

/*
 * Turns the command's scope and the hosts already known into the list to ask outright and the list
 * of known hosts inside the swept ranges. ResolveTargets() comes first; its sorted ask list can
 * serve NewlyFound(), and its knownSwept list feeds SilentKnown() once the sweep's answers are in.
 * Both later steps use binary search, so the lists they search must be sorted.
 */
#include "ctl/target_selection.h"

#include <algorithm>
#include <unordered_set>

#include "protocol/host_range.h"

namespace tavrin::ctl {
namespace {

void SortOnce(std::vector<std::uint32_t>& addresses) {
    std::sort(addresses.begin(), addresses.end());
    addresses.erase(std::unique(addresses.begin(), addresses.end()), addresses.end());
}

}  // namespace

Targets ResolveTargets(const TargetScope& scope, const KnownHosts& known) {
    Targets t;
    t.ask = scope.addresses;
    const std::unordered_set<std::uint32_t> ranges(scope.scanRanges.begin(),
                                                   scope.scanRanges.end());
    const bool scanKeepsKnown = scope.asksKnownOfScan && scope.scans();
    std::unordered_set<std::uint32_t> all(known.seen.begin(), known.seen.end());
    // A host with a login of its own is known even if it never answered: a room that is dead
    // on the day the exporter is deployed is a row (down), so its alert fires.
    for (const auto* texts : {&known.ownLogins, &known.inventory})
        for (const std::string& text : *texts)
            if (const auto a = ParseAddress(text)) {
                // Every login or inventory text that parses counts as known, but it joins ask only
                // under a broadcast scan or inside a scanned range. Texts that do not parse are
                // skipped.
                all.insert(*a);
                if (scanKeepsKnown && (scope.scanBroadcast || ranges.count(*a)))
                    t.ask.push_back(*a);
            }
    t.ask.insert(t.ask.end(), known.seen.begin(), known.seen.end());
    // A host may come from the scope, a login, the inventory and earlier passes at once; this
    // leaves it in the list once.
    SortOnce(t.ask);
    for (std::uint32_t a : scope.sweep)
        if (all.count(a)) t.knownSwept.push_back(a);
    return t;
}

std::vector<std::uint32_t> NewlyFound(const std::vector<Discovered>& found,
                                      const std::vector<std::uint32_t>& asked) {
    std::vector<std::uint32_t> out;
    for (const Discovered& d : found)
        if (const auto a = ParseAddress(d.address);
            a && !std::binary_search(asked.begin(), asked.end(), *a))
            out.push_back(*a);
    SortOnce(out);
    return out;
}

std::vector<std::uint32_t> SilentKnown(const Targets& targets,
                                       const std::vector<std::uint32_t>& answered) {
    std::vector<std::uint32_t> out;
    for (std::uint32_t a : targets.knownSwept)
        if (!std::binary_search(answered.begin(), answered.end(), a)) out.push_back(a);
    return out;
}

}  // namespace tavrin::ctl

// Which hosts a command takes: the addresses given, the known hosts of the ranges swept and of
// a scan's scope, and what the sweep and the scan find.

#include "ctl/target_selection.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ctl/fleet.h"
#include "ctl/metrics_exporter.h"
#include "ctl/output_formats.h"
#include "protocol/host_range.h"
#include "tests/support/loopback_listener.h"

namespace tavrin::ctl {
namespace {

// Parses the table's texts into the numbers the selection code works with. The optional from
// ParseAddress is dereferenced unchecked, so each text passed here must be a well-formed address;
// an entry meant to be malformed can only go in a column that stays text.
std::vector<std::uint32_t> Addresses(const std::vector<std::string>& texts) {
    std::vector<std::uint32_t> out;
    for (const std::string& text : texts) out.push_back(*ParseAddress(text));
    return out;
}

// Keeps order and duplicates as they come, so comparing its result also checks the sorting and
// that a host is taken once, and a failure prints readable addresses.
std::vector<std::string> Texts(const std::vector<std::uint32_t>& addresses) {
    std::vector<std::string> out;
    for (std::uint32_t a : addresses) out.push_back(AddressText(a));
    return out;
}

// One row of the table below, filled by position: a field added or moved here shifts the values of
// each row. The first five go into the TargetScope, the next three into KnownHosts, and the last
// line holds what is expected.
struct ResolveCase {
    const char* name;
    std::vector<std::string> addresses, sweep;
    bool scanBroadcast;
    std::vector<std::string> scanRanges;
    bool asksKnownOfScan;
    std::vector<std::string> ownLogins, inventory, seen;
    std::vector<std::string> ask, knownSwept;
};

TEST(TargetSelection, ResolvesGivenRangesScanInventoryAndOwnLogins) {
    const ResolveCase cases[] = {
        {"addresses given, sorted, each once",
         {"10.0.0.9", "10.0.0.2", "10.0.0.9"},
         {},
         false,
         {},
         true,
         {},
         {},
         {},
         {"10.0.0.2", "10.0.0.9"},
         {}},
        {"ranges: only the known hosts are rows when silent, in the sweep's order",
         {},
         {"10.0.1.3", "10.0.1.1", "10.0.1.2"},
         false,
         {},
         true,
         {"10.0.1.1", "10.9.9.9"},
         {"10.0.1.3"},
         {},
         {},
         {"10.0.1.3", "10.0.1.1"}},
        {"--scan asks every host of the inventory",
         {"10.0.0.1"},
         {},
         true,
         {},
         true,
         {},
         {"10.0.2.1", "10.0.0.1"},
         {},
         {"10.0.0.1", "10.0.2.1"},
         {}},
        {"--range asks the inventory's hosts of its scope only",
         {},
         {},
         false,
         {"10.0.3.1", "10.0.3.2"},
         true,
         {},
         {"10.0.3.2", "10.0.4.1"},
         {},
         {"10.0.3.2"},
         {}},
        {"no scan: the inventory gives no rows beyond the ranges",
         {"10.0.0.1"},
         {},
         false,
         {},
         true,
         {"10.0.5.1"},
         {"10.0.5.2"},
         {},
         {"10.0.0.1"},
         {}},
        {"without an inventory, the hosts seen before are asked",
         {"10.0.0.1"},
         {"10.0.6.1", "10.0.6.2"},
         false,
         {},
         true,
         {},
         {},
         {"10.0.6.2", "10.0.0.1"},
         {"10.0.0.1", "10.0.6.2"},
         {"10.0.6.2"}},
        {"run: a scan's known hosts are not asked, a sweep's still known",
         {},
         {"10.0.7.1"},
         true,
         {"10.0.7.2"},
         false,
         {"10.0.7.1"},
         {"10.0.7.2"},
         {},
         {},
         {"10.0.7.1"}},
        {"--scan: hosts with a login of their own are rows though never seen",
         {},
         {},
         true,
         {},
         true,
         {"10.0.9.2", "10.0.9.1"},
         {},
         {},
         {"10.0.9.1", "10.0.9.2"},
         {}},
        {"--range: own logins of its scope only, once with the inventory's",
         {"10.0.9.3"},
         {},
         false,
         {"10.0.9.3", "10.0.9.4"},
         true,
         {"10.0.9.3", "10.0.9.4", "10.0.9.5"},
         {"10.0.9.4"},
         {},
         {"10.0.9.3", "10.0.9.4"},
         {}},
        {"a malformed inventory entry is no host",
         {},
         {},
         true,
         {},
         true,
         {},
         {"not-an-address", "10.0.8.1"},
         {},
         {"10.0.8.1"},
         {}},
    };
    for (const ResolveCase& c : cases) {
        // Scope and known hosts are built anew for each row, so nothing carries over from one case
        // to the next.
        TargetScope scope;
        scope.addresses = Addresses(c.addresses);
        scope.sweep = Addresses(c.sweep);
        scope.scanBroadcast = c.scanBroadcast;
        scope.scanRanges = Addresses(c.scanRanges);
        scope.asksKnownOfScan = c.asksKnownOfScan;
        KnownHosts known;
        // Own logins and the inventory are handed over as text, unlike seen, so that
        // ResolveTargets itself meets the entry "not-an-address" and has to drop it.
        known.ownLogins = c.ownLogins;
        known.inventory = c.inventory;
        known.seen = Addresses(c.seen);
        const Targets t = ResolveTargets(scope, known);
        EXPECT_EQ(Texts(t.ask), c.ask) << c.name;
        EXPECT_EQ(Texts(t.knownSwept), c.knownSwept) << c.name;
    }
}

TEST(TargetSelection, FoundHostsJoinOnceAndSilentKnownOnesAreLeft) {
    Targets t;
    t.ask = Addresses({"10.0.0.1", "10.0.0.5"});
    t.knownSwept = Addresses({"10.0.1.2", "10.0.1.1", "10.0.1.3"});
    std::vector<Discovered> found(4);
    found[0].address = "10.0.1.3";
    found[1].address = "10.0.0.5";  // asked already
    found[2].address = "10.0.1.1";
    found[3].address = "10.0.1.3";  // by the scan and by the sweep
    const std::vector<std::uint32_t> more = NewlyFound(found, t.ask);
    EXPECT_EQ(Texts(more), (std::vector<std::string>{"10.0.1.1", "10.0.1.3"}));
    EXPECT_EQ(Texts(SilentKnown(t, more)), std::vector<std::string>{"10.0.1.2"});
}

// The words are the files' and the pages': a results file written is read back the same.
TEST(TargetSelection, OutcomeWordsReadBackAndOthersRefused) {
    // The list is kept by hand: a new outcome is checked for its round trip only once it is added
    // here.
    for (RunOutcome o :
         {RunOutcome::kOk, RunOutcome::kFailed, RunOutcome::kSkipped, RunOutcome::kNotReached})
        EXPECT_EQ(OutcomeOf(OutcomeText(o)), o) << OutcomeText(o);
    EXPECT_STREQ(OutcomeText(RunOutcome::kNotReached), "not-reached");
    // A word in another case and an empty one give no value, not some default outcome, so a reader
    // can tell a bad entry from a real one.
    EXPECT_FALSE(OutcomeOf("OK").has_value());
    EXPECT_FALSE(OutcomeOf("").has_value());
    EXPECT_STREQ(LoginText(LoginState::kNone), "none");
    EXPECT_STREQ(LoginText(LoginState::kRefused), "refused");
}

// A hosts list that was dead on deployment day: the exporter scans, the room with a login of
// its own never answered and is in no inventory. It is still a row, down, so its alert fires.
TEST(TargetSelection, AnOwnLoginHostNeverSeenIsServedDownUnderAScan) {
    // The room's UDP port: bound on loopback, never read; nothing listens for HTTP.
    const test::LoopbackListener room(test::Transport::kUdp, "127.0.0.4");
    // An assertion, since the port read from the listener below means nothing if the bind failed.
    ASSERT_TRUE(room.ok());
    ProbeLimits limits;
    limits.timeoutMs = 200;
    limits.udpPort = static_cast<std::uint16_t>(room.port());
    limits.httpPort = 1;
    LoginBook logins;
    logins.Add("127.0.0.4", {"admin", "pw"});
    FleetSource source;
    // The scan range and the login book name the same address, and nothing else in this setup
    // does, so the row can only come from the two together.
    source.scanRanges = {*ParseAddress("127.0.0.4")};
    source.onLinkByBroadcast = false;
    source.windowMs = 100;
    // The scan and the probe use the same UDP port, so both reach the socket that stays silent.
    source.udpPort = limits.udpPort;
    WorkerPool pool(2);
    Fleet fleet(source, logins, limits, pool, "-");
    FleetPoller poller(fleet, 60000);
    // One pass is run by hand before the page is read; the poller's interval of 60000 ms is far
    // longer than the test.
    poller.PollOnce();
    const std::string page = poller.Metrics();
    // The leading and closing newlines tie the match to a whole line: without the last one,
    // "tavrin_hosts_down 1" would also match a count of 10.
    EXPECT_NE(page.find("\ntavrin_host_up{address=\"127.0.0.4\"} 0\n"), std::string::npos) << page;
    EXPECT_NE(page.find("\ntavrin_host_login_configured{address=\"127.0.0.4\"} 1\n"),
              std::string::npos);
    EXPECT_NE(page.find("\ntavrin_hosts_down 1\n"), std::string::npos);
}

}  // namespace
}  // namespace tavrin::ctl

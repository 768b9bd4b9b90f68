// tavrinctl's inventory of known hosts: kept across restarts, forgotten by an operator while
// an exporter runs, and the known hosts a scanning fleet lists as down.

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "ctl/fleet.h"
#include "ctl/host_status.h"
#include "ctl/inventory_file.h"
#include "ctl/worker_pool.h"
#include "logins/login_book.h"
#include "protocol/host_range.h"
#include "tests/support/loopback_listener.h"
#include "tests/support/scratch_fixture.h"

namespace tavrin::ctl {
namespace {

using Inventory = test::ScratchFiles;

TEST_F(Inventory, KnownHostsSurviveAndAForgottenOneStaysForgotten) {
    // A file of the first version (first sightings only) is read.
    const std::string path = Write(
        "inventory.json",
        R"({"kind":"tavrinctl-inventory","version":1,"hosts":{"10.1.1.1":{"first_seen":1600000000}}})",
        0600);
    InventoryFile exporter(path);  // as a running exporter holds it
    ASSERT_EQ(exporter.Hosts().count("10.1.1.1"), 1u);
    EXPECT_EQ(exporter.Hosts().at("10.1.1.1").lastSeen, 1600000000);
    KnownHost names;
    names.title = "Room 7";
    exporter.Note("10.1.1.2", 1700000000, names);
    exporter.Note("10.1.1.1", 1700000000);
    ASSERT_TRUE(exporter.Save());

    InventoryFile restarted(path);
    ASSERT_EQ(restarted.Hosts().size(), 2u);
    EXPECT_EQ(restarted.Hosts().at("10.1.1.1").firstSeen, 1600000000);
    EXPECT_EQ(restarted.Hosts().at("10.1.1.1").lastSeen, 1700000000);
    EXPECT_EQ(restarted.Hosts().at("10.1.1.2").title, "Room 7");

    // An operator forgets one while the exporter runs; the exporter's next save, of what it
    // saw itself, does not bring it back.
    InventoryFile operatorsView(path);
    std::vector<std::string> forgotten;
    std::string error;
    ASSERT_TRUE(operatorsView.Forget({"10.1.1.1", "10.1.1.9"}, forgotten, error)) << error;
    EXPECT_EQ(forgotten, std::vector<std::string>{"10.1.1.1"});
    exporter.Note("10.1.1.2", 1700000100);
    ASSERT_TRUE(exporter.Save());
    InventoryFile after(path);
    EXPECT_EQ(after.Hosts().count("10.1.1.1"), 0u);
    EXPECT_EQ(after.Hosts().at("10.1.1.2").firstSeen, 1700000000);
    EXPECT_EQ(after.Hosts().at("10.1.1.2").lastSeen, 1700000100);

    // A file that is not ours is neither used nor overwritten.
    const std::string other = Write("other.json", R"({"kind":"something else"})", 0600);
    InventoryFile notOurs(other);
    EXPECT_FALSE(notOurs.enabled());
    notOurs.Note("10.1.1.3", 1700000000);
    notOurs.Save();
    std::ifstream in(other);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), R"({"kind":"something else"})");
}

// A scanning fleet lists the known hosts of its scope that did not answer, as down, with what
// the inventory knows of them, until they are forgotten.
TEST_F(Inventory, AScanningFleetKeepsKnownHostsOfItsScopeUntilForgotten) {
    // The hosts' UDP port: bound on loopback, never read.
    const test::LoopbackListener mute(test::Transport::kUdp);
    ASSERT_TRUE(mute.ok());
    const std::string path = Write("inventory.json",
                                   R"({"kind":"tavrinctl-inventory","version":2,"hosts":{)"
                                   R"("127.0.0.2":{"first_seen":1600000000,"last_seen":1650000000,)"
                                   R"("identifier":"00:1c:27:01:01:02","title":"Room 2"},)"
                                   R"("127.0.0.3":{"first_seen":1600000000}}})",
                                   0600);
    ProbeLimits limits;
    limits.timeoutMs = 200;
    limits.udpPort = mute.port();
    limits.httpPort = 1;  // nothing listens: refused at once
    logins::LoginBook logins;
    FleetSource source;
    source.scanRanges = {*ParseAddress("127.0.0.2")};  // .3 is known but out of scope
    source.windowMs = 100;
    source.udpPort = limits.udpPort;
    WorkerPool pool(2);
    Fleet fleet(source, logins, limits, pool, path);
    std::vector<HostStatus> hosts = fleet.Poll();
    ASSERT_EQ(hosts.size(), 1u);
    EXPECT_EQ(hosts[0].address, "127.0.0.2");
    EXPECT_FALSE(hosts[0].up());
    EXPECT_EQ(hosts[0].lastSeen, 1650000000);
    EXPECT_EQ(hosts[0].firstSeen, 1600000000);
    EXPECT_EQ(hosts[0].title, "Room 2");
    EXPECT_EQ(hosts[0].identifier, "00:1c:27:01:01:02");

    std::vector<std::string> forgotten;
    std::string error;
    ASSERT_TRUE(InventoryFile(path).Forget({"127.0.0.2"}, forgotten, error)) << error;
    EXPECT_TRUE(fleet.Poll().empty());
}

}  // namespace
}  // namespace tavrin::ctl

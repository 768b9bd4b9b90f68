// Which interfaces a limited broadcast leaves through, and the settings that restrict them.
#include "protocol/broadcast_interfaces.h"

#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>

#include <gtest/gtest.h>

#include <deque>
#include <fstream>

#include "protocol/program_settings.h"
#include "protocol/udp_messages.h"
#include "tests/support/scratch.h"

namespace tavrin {
namespace {

// A made-up getifaddrs list.
class FakeInterfaces {
  public:
    void Add(const char* name, unsigned flags, const char* ipv4) {
        Entry& e = entries_.emplace_back();
        e.name = name;
        e.node.ifa_name = e.name.data();
        e.node.ifa_flags = flags;
        if (ipv4) {
            e.in.sin_family = AF_INET;
            inet_pton(AF_INET, ipv4, &e.in.sin_addr);
        } else {
            e.in.sin_family = AF_INET6;  // an IPv6-only entry
        }
        e.node.ifa_addr = reinterpret_cast<sockaddr*>(&e.in);
        if (entries_.size() > 1) entries_[entries_.size() - 2].node.ifa_next = &e.node;
    }
    const ifaddrs* list() const { return entries_.empty() ? nullptr : &entries_.front().node; }

  private:
    struct Entry {
        std::string name;
        sockaddr_in in{};
        ifaddrs node{};
    };
    std::deque<Entry> entries_;
};

constexpr unsigned kUsable = IFF_UP | IFF_BROADCAST;

std::vector<std::string> Names(const std::vector<BroadcastInterface>& interfaces) {
    std::vector<std::string> out;
    for (const auto& i : interfaces) out.push_back(i.name + "=" + i.address);
    return out;
}

TEST(BroadcastInterfaces, OnlyUpIpv4BroadcastNotLoopback) {
    FakeInterfaces fake;
    fake.Add("lo", IFF_UP | IFF_LOOPBACK, "127.0.0.1");
    fake.Add("eth0", kUsable, "10.1.0.2");
    fake.Add("eth0", kUsable, "10.1.0.3");  // a second address: still one interface
    fake.Add("down0", IFF_BROADCAST, "10.2.0.2");
    fake.Add("tun0", IFF_UP | IFF_POINTOPOINT, "10.3.0.2");
    fake.Add("v6only", kUsable, nullptr);
    fake.Add("eth1", kUsable, "192.168.5.9");
    fake.Add("lobr", kUsable | IFF_LOOPBACK, "127.0.0.2");
    EXPECT_EQ(Names(BroadcastInterfacesOf(fake.list(), {})),
              (std::vector<std::string>{"eth0=10.1.0.2", "eth1=192.168.5.9"}));
    EXPECT_EQ(Names(BroadcastInterfacesOf(fake.list(), {"eth1", "tun0", "nosuch"})),
              (std::vector<std::string>{"eth1=192.168.5.9"}));
    EXPECT_TRUE(BroadcastInterfacesOf(fake.list(), {"lo"}).empty());
    EXPECT_TRUE(BroadcastInterfacesOf(nullptr, {}).empty());
}

TEST(BroadcastInterfaces, SettingNames) {
    struct Case {
        const char* text;
        std::vector<std::string> names;
    } cases[] = {
        {"", {}},
        {"eth0", {"eth0"}},
        {"eth0,eth1", {"eth0", "eth1"}},
        {" eth0 , enp3s0\tvlan.20 ", {"eth0", "enp3s0", "vlan.20"}},
        {",,", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(SplitInterfaceNames(c.text), c.names) << c.text;
}

TEST(ProgramSettings, ConfigValue) {
    struct Case {
        const char* text;
        std::optional<std::string> value;
    } cases[] = {
        {"interfaces = eth0 eth1\n", "eth0 eth1"},
        {"# interfaces = eth9\ninterfaces=eth0\r\n", "eth0"},
        {"interfaces = eth0\ninterfaces = eth2\n", "eth2"},
        {"interfacesx = eth0\nother = 1\n", std::nullopt},
        {"  interfaces   =   \n", ""},
        {"interfaces", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(ConfigValue(c.text, "interfaces"), c.value) << c.text;
}

TEST(ProgramSettings, EnvironmentBeforeConfigFile) {
    const test::ScratchDir dir("conf");
    std::ofstream(dir.file("tavrin.conf")) << "interfaces = from-file\n";
    const test::ScopedEnv config("TAVRIN_CONFIG", dir.file("tavrin.conf"));
    const test::ScopedEnv interfaces(kInterfacesVariable, nullptr);
    EXPECT_EQ(AllowedInterfaceNames(), std::vector<std::string>{"from-file"});
    EXPECT_NE(NoBroadcastInterfaceLine().find("from-file"), std::string::npos);
    interfaces.Set("a,b");
    EXPECT_EQ(AllowedInterfaceNames(), (std::vector<std::string>{"a", "b"}));
    interfaces.Set("");  // set but empty: every interface
    EXPECT_TRUE(AllowedInterfaceNames().empty());
}

TEST(UdpMessages, SenderOfHostAddress) {
    struct Case {
        const char* sender;
        const char* host;
        bool same;
    } cases[] = {
        {"192.168.1.10", "192.168.1.10", true},
        {"192.168.1.10", "192.168.001.010", true},
        {"192.168.1.10", "192.168.1.1", false},
        {"192.168.1.10", "192.168.1.10 ", false},
        {"192.168.1.10", "192.168.1", false},
        {"10.0.0.7", "10.0.0.0007", false},
        {"10.0.0.7", "10.0.0.256", false},
        {"255.255.255.255", "255.255.255.255", true},
        {"10.0.0.7", "", false},
    };
    for (const Case& c : cases) EXPECT_EQ(IsSenderOf(c.sender, c.host), c.same) << c.host;
}

}  // namespace
}  // namespace tavrin

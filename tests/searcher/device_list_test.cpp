// The host list and its diagnostics, and the double-click address rule.
#include <gtest/gtest.h>

#include <thread>

#include "device_list.h"
#include "stdout_capture.h"

using namespace tavrin::searcher;
using Strings = std::vector<std::string>;

// Checks the device list through its addresses and the lines it prints, then the rule that decides
// whether a text is a dotted host address. A StdoutCapture made before a call collects that call's
// output, and Take() hands it over for an exact comparison.
TEST(DeviceList, KeepsDiscoveryOrderWithoutDuplicates) {
    DeviceList list;
    StdoutCapture out;
    list.AddDevice("10.0.0.2");
    list.AddDevice("10.0.0.1");
    list.AddDevice("10.0.0.2");
    list.AddDevice("10.0.0.3");
    EXPECT_EQ(out.Take(),
              "Add new device:10.0.0.2\nAdd new device:10.0.0.1\nAdd new device:10.0.0.3\n");
    EXPECT_EQ(list.Addresses(), (Strings{"10.0.0.2", "10.0.0.1", "10.0.0.3"}));
}

// Both texts agree in their first 19 characters and differ only after the 20th. The text is cut to
// 19 before it is compared and printed, so the second add counts as a duplicate.
TEST(DeviceList, LongTextIsKeptAsTheFieldHoldsItAndOnlyOnce) {
    DeviceList list;
    StdoutCapture out;
    list.AddDevice("0123456789abcdefghijKLMN");
    list.AddDevice("0123456789abcdefghijXYZ");
    EXPECT_EQ(out.Take(), "Add new device:0123456789abcdefghi\n");
    EXPECT_EQ(list.Addresses(), Strings{"0123456789abcdefghi"});
}

TEST(DeviceList, RemovePrintsOnANonEmptyListOnly) {
    struct Case {
        Strings before;
        std::string removed;
        Strings after;
        std::string printed;
    };
    for (const Case& c : {
             Case{{}, "10.0.0.1", {}, ""},
             Case{{"10.0.0.1"}, "10.0.0.9", {"10.0.0.1"}, "Delete node \n"},
             Case{{"10.0.0.1", "10.0.0.2", "10.0.0.3"},
                  "10.0.0.2",
                  {"10.0.0.1", "10.0.0.3"},
                  "Delete node \n"},
             Case{{"10.0.0.1"}, "10.0.0.1", {}, "Delete node \n"},
             Case{{"10.0.0.11"}, "10.0.0.1", {"10.0.0.11"}, "Delete node \n"},
         }) {
        DeviceList list;
        for (const auto& a : c.before) list.AddDevice(a);
        // Capturing starts after the adds, so their lines stay out of the comparison.
        StdoutCapture out;
        list.RemoveDevice(c.removed);
        EXPECT_EQ(out.Take(), c.printed);
        EXPECT_EQ(list.Addresses(), c.after);
    }
}

TEST(DeviceList, ClearEmptiesAndAddressesComeBack) {
    DeviceList list;
    list.AddDevice("10.0.0.1");
    list.AddDevice("10.0.0.2");
    list.ClearDevices();
    EXPECT_EQ(list.size(), 0u);
    StdoutCapture out;
    list.AddDevice("10.0.0.2");
    EXPECT_EQ(out.Take(), "Add new device:10.0.0.2\n");
    EXPECT_EQ(list.Addresses(), Strings{"10.0.0.2"});
}

TEST(DeviceList, ConcurrentAddsKeepEveryAddressOnce) {
    DeviceList list;
    StdoutCapture out;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&list] {
            // i % 50 gives 50 different addresses. Four threads with 200 adds each offer every
            // address 16 times, so a lookup and insert that were not one step could leave
            // duplicates.
            for (int i = 0; i < 200; ++i) list.AddDevice("10.0." + std::to_string(i % 50) + ".1");
        });
    }
    for (auto& t : threads) t.join();
    out.Take();
    EXPECT_EQ(list.size(), 50u);
}

struct AddressCase {
    const char* text;
    bool valid;
};

class DottedAddress : public ::testing::TestWithParam<AddressCase> {};

TEST_P(DottedAddress, MatchesTheDoubleClickRule) {
    EXPECT_EQ(IsDottedHostAddress(GetParam().text), GetParam().valid) << GetParam().text;
}

// Blanks around a number, leading zeros and a sign pass as long as the value is 0 to 255, so -0 is
// valid and -1 is not. 4294967297 is 2^32 + 1, which would wrap to 1 in 32 bits, and must still be
// refused. A sign parted from its digits fails too.
INSTANTIATE_TEST_SUITE_P(
    Table, DottedAddress,
    ::testing::Values(AddressCase{"192.168.1.20", true}, AddressCase{"0.0.0.0", true},
                      AddressCase{"255.255.255.255", true}, AddressCase{" 1 . 2 . 3 . 4 ", true},
                      AddressCase{"1.2.3.4\t\n", true}, AddressCase{"01.002.3.4", true},
                      AddressCase{"+1.2.3.4", true}, AddressCase{"-0.2.3.4", true},
                      AddressCase{"", false}, AddressCase{"   ", false},
                      AddressCase{"1.2.3", false}, AddressCase{"1.2.3.", false},
                      AddressCase{"1.2.3.4x", false}, AddressCase{"1.2.3.4 x", false},
                      AddressCase{"1.2.3.4.5", false}, AddressCase{"256.1.1.1", false},
                      AddressCase{"1.2.3.256", false}, AddressCase{"-1.2.3.4", false},
                      AddressCase{"4294967297.1.1.1", false}, AddressCase{"1..2.3.4", false},
                      AddressCase{"a.b.c.d", false}, AddressCase{"Tavrin录播主机", false},
                      AddressCase{"1,2,3,4", false}, AddressCase{"+ 1.2.3.4", false}));

// Host addresses as operators write them on tavrinctl's and TavrinPatrol's command lines: one
// address, a CIDR range or an a-b range, and lists of them.
#include "protocol/host_range.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace tavrin {
namespace {

TEST(HostRange, AddressesAndRanges) {
    struct Case {
        const char* text;
        std::size_t count;  // 0: refused
        const char* first;
        const char* last;
        const char* error;
    } cases[] = {
        {"10.1.2.3", 1, "10.1.2.3", "10.1.2.3", ""},
        {"0.0.0.0", 1, "0.0.0.0", "0.0.0.0", ""},
        {"255.255.255.255", 1, "255.255.255.255", "255.255.255.255", ""},
        {"10.1.2.0/24", 254, "10.1.2.1", "10.1.2.254", ""},
        {"10.1.2.77/24", 254, "10.1.2.1", "10.1.2.254", ""},
        {"10.1.0.0/16", 65534, "10.1.0.1", "10.1.255.254", ""},
        {"10.1.2.4/30", 2, "10.1.2.5", "10.1.2.6", ""},
        {"10.1.2.4/31", 2, "10.1.2.4", "10.1.2.5", ""},
        {"10.1.2.4/32", 1, "10.1.2.4", "10.1.2.4", ""},
        {"255.255.255.255/32", 1, "255.255.255.255", "255.255.255.255", ""},
        {"10.1.0.0/15", 0, "", "", "larger than a /16"},
        {"10.0.0.0/8", 0, "", "", "larger than a /16"},
        {"10.1.2.0/0", 0, "", "", "larger than a /16"},
        {"10.1.2.256", 0, "", "", "malformed address"},
        {"10.01.2.3", 0, "", "", "malformed address"},
        {"10.1.2", 0, "", "", "malformed address"},
        {"10.1.2.3.4", 0, "", "", "malformed address"},
        {"10.1.2.", 0, "", "", "malformed address"},
        {".10.1.2", 0, "", "", "malformed address"},
        {"10..1.2", 0, "", "", "malformed address"},
        {"10.1.2.1000", 0, "", "", "malformed address"},
        {"10.1.2.+3", 0, "", "", "malformed address"},
        {"10.1.2.-3", 0, "", "", "malformed address"},
        {" 10.1.2.3", 0, "", "", "malformed address"},
        {"10.1.2.3 ", 0, "", "", "malformed address"},
        {"10.1.2.0x1", 0, "", "", "malformed address"},
        {"host.example", 0, "", "", "malformed address"},
        {"10.1.2.0/", 0, "", "", "malformed range"},
        {"10.1.2.0/33", 0, "", "", "malformed range"},
        {"10.1.2.0/24x", 0, "", "", "malformed range"},
        {"10.1.2.0/024", 0, "", "", "malformed range"},
        {"10.1.2.0/24/24", 0, "", "", "malformed range"},
        {"", 0, "", "", "malformed address"},
        {"10.1.2.10-20", 11, "10.1.2.10", "10.1.2.20", ""},
        {"10.1.2.250-10.1.3.5", 12, "10.1.2.250", "10.1.3.5", ""},
        {"10.1.2.7-7", 1, "10.1.2.7", "10.1.2.7", ""},
        {"10.1.2.0-255", 256, "10.1.2.0", "10.1.2.255", ""},
        {"255.255.255.250-255", 6, "255.255.255.250", "255.255.255.255", ""},
        {"10.1.0.0-10.1.255.255", 65536, "10.1.0.0", "10.1.255.255", ""},
        {"10.1.0.0-10.2.0.0", 0, "", "", "larger than a /16"},
        {"10.1.2.20-10", 0, "", "", "malformed range"},
        {"10.1.2.20-10.1.2.19", 0, "", "", "malformed range"},
        {"10.1.2.10-256", 0, "", "", "malformed range"},
        {"10.1.2.10-", 0, "", "", "malformed range"},
        {"10.1.2.10-1.2", 0, "", "", "malformed range"},
        {"10.1.2.10-010", 0, "", "", "malformed range"},
        {"10.1.2.10-20-30", 0, "", "", "malformed range"},
        {"10.1.2-5", 0, "", "", "malformed address"},
    };
    for (const Case& c : cases) {
        const HostList list = ParseHostText(c.text);
        EXPECT_EQ(list.addresses.size(), c.count) << c.text;
        if (c.count && !list.addresses.empty()) {
            EXPECT_EQ(AddressText(list.addresses.front()), c.first) << c.text;
            EXPECT_EQ(AddressText(list.addresses.back()), c.last) << c.text;
            for (std::size_t i = 1; i < list.addresses.size(); ++i)
                ASSERT_EQ(list.addresses[i], list.addresses[i - 1] + 1) << c.text << " at " << i;
        }
        EXPECT_NE(list.error.find(c.error), std::string::npos) << c.text << ": " << list.error;
        EXPECT_EQ(list.error.empty(), c.count != 0) << c.text << ": " << list.error;
        EXPECT_EQ(list.error.find('\n'), std::string::npos) << c.text;
    }
    const HostList both = ParseHostTexts({"10.1.2.0/30", "10.1.2.2", "10.1.2.9"});
    ASSERT_EQ(both.addresses.size(), 3u);
    EXPECT_EQ(AddressText(both.addresses[2]), "10.1.2.9");
}

// A refusal quotes what the operator wrote, cut to 64 characters.
TEST(HostRange, RefusalQuotesTheTextCut) {
    const std::string long_text = "10.1.2.3/" + std::string(200, '9');
    const HostList list = ParseHostText(long_text);
    ASSERT_TRUE(list.addresses.empty());
    EXPECT_NE(list.error.find("'" + long_text.substr(0, 64) + "'"), std::string::npos)
        << list.error;
    EXPECT_EQ(list.error.find(long_text.substr(0, 65)), std::string::npos) << list.error;
}

TEST(HostRange, AddressInHostOrderAndBack) {
    struct Case {
        const char* text;
        std::uint32_t address;
    } cases[] = {
        {"0.0.0.0", 0u},
        {"10.1.2.3", 0x0a010203u},
        {"127.0.0.1", 0x7f000001u},
        {"192.168.255.254", 0xc0a8fffeu},
        {"255.255.255.255", 0xffffffffu},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(ParseAddress(c.text), c.address) << c.text;
        EXPECT_EQ(AddressText(c.address), c.text);
    }
    for (const char* bad :
         {"", "1.2.3", "1.2.3.4.", "01.2.3.4", "1.2.3.4/32", "1.2.3.4-5", "a.b.c.d"})
        EXPECT_FALSE(ParseAddress(bad)) << bad;
}

TEST(HostRange, RangeTextIsEitherForm) {
    EXPECT_TRUE(IsRangeText("10.1.2.0/24"));
    EXPECT_TRUE(IsRangeText("10.1.2.10-20"));
    EXPECT_TRUE(IsRangeText("10.1.2.10-10.1.3.1"));
    EXPECT_FALSE(IsRangeText("10.1.2.3"));
    EXPECT_FALSE(IsRangeText(""));
}

// Every text in turn, each address once at its first place; the first refusal is the answer.
TEST(HostRange, ListsKeepTheFirstPlaceAndStopAtTheFirstRefusal) {
    const HostList list = ParseHostTexts({"10.1.2.9", "10.1.2.8-10", "10.1.2.0/30", "10.1.2.9"});
    std::vector<std::string> texts;
    for (std::uint32_t a : list.addresses) texts.push_back(AddressText(a));
    EXPECT_EQ(texts, (std::vector<std::string>{"10.1.2.9", "10.1.2.8", "10.1.2.10", "10.1.2.1",
                                               "10.1.2.2"}));
    EXPECT_EQ(list.error, "");

    const HostList refused = ParseHostTexts({"10.1.2.1", "10.1.2.256", "10.1.2.0/8"});
    EXPECT_TRUE(refused.addresses.empty());
    EXPECT_NE(refused.error.find("'10.1.2.256'"), std::string::npos) << refused.error;

    const HostList none = ParseHostTexts({});
    EXPECT_TRUE(none.addresses.empty());
    EXPECT_EQ(none.error, "");
}

}  // namespace
}  // namespace tavrin

// The wall's arithmetic and its lists: grid sizes, pages, the host list, the command line.

#include <gtest/gtest.h>

#include "patrol/host_roster.h"
#include "patrol/patrol_options.h"
#include "patrol/wall_pages.h"
#include "protocol/host_range.h"

namespace tavrin::patrol {
namespace {

TEST(WallPages, DefaultGrid) {
    struct Case {
        std::size_t hosts;
        int side;
    } cases[] = {{0, 1}, {1, 1},  {2, 2},  {4, 2},  {5, 3},
                 {9, 3}, {10, 4}, {16, 4}, {17, 4}, {250, 4}};
    for (const Case& c : cases)
        EXPECT_EQ(DefaultGrid(c.hosts), (GridSize{c.side, c.side})) << c.hosts;
}

TEST(WallPages, ParseGrid) {
    struct Case {
        const char* text;
        std::optional<GridSize> grid;
    } cases[] = {
        {"3x2", GridSize{3, 2}},
        {"1x1", GridSize{1, 1}},
        {"8X8", GridSize{8, 8}},
        {"5x1", GridSize{5, 1}},
        {"0x2", {}},
        {"9x1", {}},
        {"3", {}},
        {"x3", {}},
        {"3x", {}},
        {"3x2x1", {}},
        {"-1x2", {}},
        {" 3x2", {}},
        {"", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(ParseGrid(c.text), c.grid) << c.text;
}

TEST(WallPages, Pages) {
    struct Case {
        std::size_t hosts;
        int perPage;
        int page;
        int pages;
        std::size_t first, count;
    } cases[] = {
        {0, 4, 0, 1, 0, 0},  {1, 4, 0, 1, 0, 1},    {4, 4, 0, 1, 0, 4},     {5, 4, 0, 2, 0, 4},
        {5, 4, 1, 2, 4, 1},  {5, 4, 2, 2, 0, 4},  // wraps
        {5, 4, -1, 2, 4, 1}, {33, 16, 2, 3, 32, 1}, {32, 16, 1, 2, 16, 16}, {25, 9, 2, 3, 18, 7},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PageCount(c.hosts, c.perPage), c.pages) << c.hosts << "/" << c.perPage;
        const PageSpan span = PageOf(c.page, c.hosts, c.perPage);
        EXPECT_EQ(span.first, c.first) << c.hosts << " page " << c.page;
        EXPECT_EQ(span.count, c.count) << c.hosts << " page " << c.page;
    }
}

TEST(WallPages, StepPage) {
    struct Case {
        int page, step, pages, result;
    } cases[] = {{0, 1, 3, 1},  {2, 1, 3, 0}, {0, -1, 3, 2},
                 {1, -1, 3, 0}, {0, 1, 1, 0}, {0, -1, 1, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(StepPage(c.page, c.step, c.pages), c.result) << c.page << "+" << c.step;
}

TEST(HostRoster, GivenOrderStays) {
    HostRoster roster(ParseHostTexts({"10.0.0.9", "10.0.0.2", "10.0.0.5"}).addresses);
    EXPECT_FALSE(roster.discovering());
    EXPECT_FALSE(roster.Merge({"10.0.0.1"}));  // nothing is added to the operator's list
    EXPECT_EQ(roster.addresses(), (std::vector<std::string>{"10.0.0.9", "10.0.0.2", "10.0.0.5"}));
}

TEST(HostRoster, DiscoveredSortedByAddress) {
    HostRoster roster;
    EXPECT_TRUE(roster.discovering());
    struct Step {
        std::vector<std::string> found;
        bool changed;
        std::vector<std::string> after;
    } steps[] = {
        {{}, false, {}},
        {{"10.77.1.10", "10.77.1.2"}, true, {"10.77.1.2", "10.77.1.10"}},
        {{"10.77.1.2"}, false, {"10.77.1.2", "10.77.1.10"}},
        {{"10.77.1.9", "9.255.255.255", "not an address", "10.77.1.2 "},
         true,
         {"9.255.255.255", "10.77.1.2", "10.77.1.9", "10.77.1.10"}},
        {{"10.77.2.1", "10.77.1.10"},
         true,
         {"9.255.255.255", "10.77.1.2", "10.77.1.9", "10.77.1.10", "10.77.2.1"}},
    };
    for (const Step& s : steps) {
        EXPECT_EQ(roster.Merge(s.found), s.changed);
        EXPECT_EQ(roster.addresses(), s.after);
    }
}

TEST(PatrolOptions, GoodLines) {
    std::string error;
    const auto o = ParsePatrolOptions(
        {"--grid", "3x2", "--rotate=15", "--keyframes", "--credentials", "/tmp/l", "--data-dir",
         "/tmp/d", "10.1.2.9", "10.1.2.0/30", "10.1.2.2"},
        error);
    ASSERT_TRUE(o) << error;
    EXPECT_EQ(o->grid, (GridSize{3, 2}));
    EXPECT_EQ(o->rotateSeconds, 15);
    EXPECT_TRUE(o->keyframes);
    EXPECT_EQ(o->credentialsFile, "/tmp/l");
    EXPECT_EQ(o->dataDirectory, "/tmp/d");
    // In the order given, duplicates dropped: .9, then .1 and .2 of the range.
    ASSERT_EQ(o->addresses.size(), 3u);
    EXPECT_EQ(AddressText(o->addresses[0]), "10.1.2.9");
    EXPECT_EQ(AddressText(o->addresses[2]), "10.1.2.2");

    const auto none = ParsePatrolOptions({}, error);
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->addresses.empty());  // discovery
    EXPECT_FALSE(none->grid);
    EXPECT_EQ(none->rotateSeconds, 0);
}

TEST(PatrolOptions, BadLines) {
    struct Case {
        std::vector<std::string> args;
        const char* error;
    } cases[] = {
        {{"10.1.2.0/33"}, "malformed range"},
        {{"10.1.2"}, "malformed address"},
        {{"10.0.0.0/8"}, "larger than a /16"},
        {{"10.1.0.0/21"}, "more than a wall shows"},
        {{"--grid", "0x1"}, "--grid takes CxR, each from 1 to 8"},
        {{"--grid"}, "--grid needs a value"},
        {{"--rotate", "3601"}, "--rotate takes a number from 1 to 3600"},
        {{"--rotate", "-3"}, "--rotate takes a number from 1 to 3600"},
        {{"--keyframes=1"}, "--keyframes takes no value"},
        {{"-x"}, "unknown option '-x' (see TavrinPatrol --help)"},
        {{"--password=secret"}, "unknown option '--password'"},
        {{"--", "--grid"}, "malformed address or range '--grid'"},
    };
    for (const Case& c : cases) {
        std::string error;
        EXPECT_FALSE(ParsePatrolOptions(c.args, error)) << c.args.front();
        EXPECT_NE(error.find(c.error), std::string::npos) << c.args.front() << ": " << error;
        EXPECT_EQ(error.find("secret"), std::string::npos) << error;
    }
    // Help is help, whatever the hosts; a bad option after it is still named.
    std::string help;
    const auto o = ParsePatrolOptions({"--help", "10.1.2"}, help);
    ASSERT_TRUE(o) << help;
    EXPECT_TRUE(o->help);
    EXPECT_FALSE(ParsePatrolOptions({"-h", "--bogus"}, help));
    std::string error;
    EXPECT_TRUE(ParsePatrolOptions({"10.1.0.0/22"}, error)) << error;  // 1022 hosts: allowed
}

}  // namespace
}  // namespace tavrin::patrol

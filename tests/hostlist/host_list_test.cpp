// The host list and its diagnostics, and the double-click address rule.
#include <gtest/gtest.h>

#include <thread>

#include <algorithm>

#include "hostlist/diagnostic_output.h"
#include "hostlist/host_list.h"
#include "tests/hostlist/stdout_capture.h"

using namespace tavrin::hostlist;
using Strings = std::vector<std::string>;

// Checks the device list, the escaping of its diagnostic text, the output those diagnostics pass
// through, and the dotted address rule. The list tests read its printed lines through a
// StdoutCapture, whose Take waits for queued lines, restores standard output and ends the capture,
// so each further output to check needs a new one. The output tests use pipes instead, to control
// when the reader is slow, gone or at end of file.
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

// The two texts, 24 and 23 characters long, differ only after the 20th. Both are cut to the same
// 19, so the second must be found as a duplicate after the cut, not before.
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
        // Starts after the adds and first flushes their lines to the old output, so only what the
        // removal prints is compared.
        StdoutCapture out;
        list.RemoveDevice(c.removed);
        EXPECT_EQ(out.Take(), c.printed);
        EXPECT_EQ(list.Addresses(), c.after);
    }
}

// The second add must print again; it would not if clearing emptied the list but left the address
// known to the duplicate check.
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
            // Four threads make 800 calls over 50 addresses, so each address is offered 16 times,
            // often at once.
            for (int i = 0; i < 200; ++i) list.AddDevice("10.0." + std::to_string(i % 50) + ".1");
        });
    }
    for (auto& t : threads) t.join();
    out.Take();
    EXPECT_EQ(list.size(), 50u);
}

TEST(DeviceList, HoldsAtMostTheLimit) {
    DeviceList list;
    StdoutCapture out;
    std::size_t added = 0, full = 0;
    for (std::size_t i = 0; i < kMaxDevices + 100; ++i) {
        // Spreads i over the last three numbers so that each index gives its own address: 70000
        // becomes 10.1.17.112.
        const std::string a = "10." + std::to_string(i / 65536) + "." +
                              std::to_string(i / 256 % 256) + "." + std::to_string(i % 256);
        const AddResult r = list.AddDevice(a);
        added += r == AddResult::Added;
        full += r == AddResult::Full;
    }
    EXPECT_EQ(added, kMaxDevices);
    EXPECT_EQ(full, 100u);
    EXPECT_EQ(list.size(), kMaxDevices);
    // A known address is reported as listed even when the list is full, so the duplicate check
    // comes before the limit.
    EXPECT_EQ(list.AddDevice("10.0.0.0"), AddResult::Listed);  // the first one, still there
    // Room again after a removal; the index follows the list.
    list.RemoveDevice("10.0.0.5");
    // A stale index entry would answer Listed here. The address returns at the end of the list,
    // not in its old place.
    EXPECT_EQ(list.AddDevice("10.0.0.5"), AddResult::Added);
    EXPECT_EQ(list.AddDevice("10.9.9.9"), AddResult::Full);
    EXPECT_EQ(list.Addresses().back(), "10.0.0.5");
    const std::string printed = out.Take();
    // Refused and already listed addresses print nothing, so they add no lines to this count.
    EXPECT_EQ(std::count(printed.begin(), printed.end(), '\n'),
              static_cast<long>(kMaxDevices + 2));  // the adds, one removal, one add
}

// The backslash is escaped too, so a literal \x1b in the input cannot be mistaken for an escaped
// control byte. The end of the test shows that the list applies the same escaping to what it
// prints.
TEST(DiagnosticText, OutsidePrintableAsciiEscaped) {
    struct Case {
        std::string bytes, shown;
    } cases[] = {
        {"10.0.0.7:YES", "10.0.0.7:YES"},
        {"\x1b[2J\x1b]0;owned\x07", "\\x1b[2J\\x1b]0;owned\\x07"},
        {"a\r\nb\t", "a\\x0d\\x0ab\\x09"},
        {"\xD0\xCD\x7f", "\\xd0\\xcd\\x7f"},
        {"back\\slash", "back\\x5cslash"},
        {std::string("\0", 1), "\\x00"},
    };
    for (const Case& c : cases) EXPECT_EQ(PrintableText(c.bytes), c.shown);
    DeviceList list;
    StdoutCapture out;
    list.AddDevice("\x1b[31m1.2.3");
    EXPECT_EQ(out.Take(), "Add new device:\\x1b[31m1.2.3\n");
}

// Standard output a pipe that nobody reads, full: the list and its diagnostics go on.
TEST(DiagnosticOutput, BlockedOutputNeverBlocksTheWriter) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    // Non-blocking only while filling: the write loop then ends with an error once the pipe is
    // full instead of hanging.
    fcntl(fds[1], F_SETFL, O_NONBLOCK);
    const std::string chunk(4096, 'x');
    while (write(fds[1], chunk.data(), chunk.size()) > 0) {
    }
    fcntl(fds[1], F_SETFL, 0);  // blocking again, as a program's stdout is
    {
        DiagnosticOutput output(fds[1], 64 * 1024);
        std::thread writer([&] {
            // At 31 bytes a line this is 620000 bytes, far more than the 65536 given to the
            // constructor, so some lines have to be dropped.
            for (int i = 0; i < 20000; ++i) output.Write("IPNCDeviceVerifyTimeouts:x:-1:\n");
        });
        writer.join();  // returns: a write never waits for the pipe
        EXPECT_GT(output.dropped(), 0u);
        EXPECT_FALSE(output.Flush(200));
    }  // the destructor stops its writer although the pipe stays full
    // Nobody reading at all: the lines are dropped, the program not signalled.
    close(fds[0]);
    // With the read end closed, a write raises SIGPIPE, which by default ends the process;
    // reaching the next lines shows that it does not.
    DiagnosticOutput closed(fds[1]);
    closed.Write("Delete node \n");
    EXPECT_TRUE(closed.Flush(5000));
    close(fds[1]);
}

TEST(DiagnosticOutput, LinesArriveInOrder) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    std::string expected;
    {
        DiagnosticOutput output(fds[1]);
        for (int i = 0; i < 100; ++i) {
            const std::string line = "Add new device:10.0.0." + std::to_string(i) + "\n";
            output.Write(line);
            expected += line;
        }
        EXPECT_TRUE(output.Flush(5000));
        EXPECT_EQ(output.dropped(), 0u);
    }
    // The read loop below ends only when no write end is open. The output object is already gone,
    // so nothing still writes to this descriptor.
    close(fds[1]);
    std::string got;
    char buffer[4096];
    for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;) got.append(buffer, n);
    close(fds[0]);
    EXPECT_EQ(got, expected);
}

struct AddressCase {
    const char* text;
    bool valid;
};

class DottedAddress : public ::testing::TestWithParam<AddressCase> {};

TEST_P(DottedAddress, MatchesTheDoubleClickRule) {
    EXPECT_EQ(IsDottedHostAddress(GetParam().text), GetParam().valid) << GetParam().text;
}

// Blanks may surround the numbers and dots, and leading zeros or a sign are accepted as long as
// the value is in range, so -0 passes as 0. A sign must touch its digits. 4294967297 is 2^32 + 1
// and would wrap to 1 in 32 bits; it has to be refused, not wrapped.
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

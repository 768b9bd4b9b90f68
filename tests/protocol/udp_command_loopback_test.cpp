// SendUdpCommand and UdpSocket against a responder on 127.0.0.1.
#include "protocol/udp_command.h"
#include "protocol/udp_messages.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <thread>

#include "tests/support/loopback_listener.h"

namespace tavrin {
namespace {

using namespace std::string_literals;

// A datagram socket bound to 127.0.0.1 (or another loopback address):<ephemeral>.
class LoopbackPeer {
  public:
    explicit LoopbackPeer(const char* at = "127.0.0.1") : socket_(test::Transport::kUdp, at) {}

    UdpEndpoint endpoint() const {
        return {socket_.address(), static_cast<std::uint16_t>(socket_.port())};
    }

    // The next datagram within waitMs, with where it came from.
    std::optional<std::pair<std::string, sockaddr_in>> Next(int waitMs) {
        pollfd p{socket_.fd(), POLLIN, 0};
        if (poll(&p, 1, waitMs) != 1) return std::nullopt;
        std::string buffer(65536, '\0');
        sockaddr_in from{};
        socklen_t length = sizeof from;
        const ssize_t n = recvfrom(socket_.fd(), buffer.data(), buffer.size(), 0,
                                   reinterpret_cast<sockaddr*>(&from), &length);
        if (n < 0) return std::nullopt;
        buffer.resize(static_cast<std::size_t>(n));
        return std::pair{buffer, from};
    }

    void Reply(const std::string& bytes, const sockaddr_in& to) {
        sendto(socket_.fd(), bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&to),
               sizeof to);
    }

  private:
    test::LoopbackListener socket_;
};

struct CommandCase {
    const char* label;
    std::optional<std::string> reply;  // nullopt: the host stays silent
    int result;
    std::string shown;
};

std::ostream& operator<<(std::ostream& out, const CommandCase& c) { return out << c.label; }

class SendUdpCommandTest : public ::testing::TestWithParam<CommandCase> {};

TEST_P(SendUdpCommandTest, JudgesTheFirstReply) {
    const CommandCase& c = GetParam();
    const std::string host = "192.168.1.10";
    LoopbackPeer responder;
    std::optional<std::string> received;
    std::thread host_thread([&] {
        auto got = responder.Next(10000);
        if (!got) return;
        received = got->first;
        if (c.reply) responder.Reply(*c.reply, got->second);
    });

    std::vector<std::string> shown;
    const int result = SendUdpCommand(
        host, "reboot", "即将重启，请退出本程序",
        [&](const std::string& text) { shown.push_back(text); }, responder.endpoint());
    host_thread.join();

    EXPECT_EQ(result, c.result);
    EXPECT_EQ(shown, std::vector<std::string>{c.shown});
    EXPECT_EQ(received, CommandDatagram(host, "reboot"));
}

INSTANTIATE_TEST_SUITE_P(
    Replies, SendUdpCommandTest,
    ::testing::Values(
        CommandCase{"done", "192.168.1.10:Done", 0, "即将重启，请退出本程序"},
        CommandCase{"done_zero_padded", "192.168.1.10:Done"s + std::string(100, '\0'), 0,
                    "即将重启，请退出本程序"},
        // Judged by the bytes that fit the 200-byte buffer, as the platform leaves them there.
        CommandCase{"done_in_an_overlong_datagram", "192.168.1.10:Done"s + std::string(300, '\0'),
                    0, "即将重启，请退出本程序"},
        CommandCase{"lower_case", "192.168.1.10:done", -1, "设置失败"},
        CommandCase{"other_host", "192.168.1.11:Done", -1, "设置失败"},
        CommandCase{"trailing_space", "192.168.1.10:Done ", -1, "设置失败"},
        CommandCase{"empty_datagram", "", -1, "设置失败"},
        CommandCase{"silence", std::nullopt, -1, "设置失败"}),
    [](const auto& info) { return std::string(info.param.label); });

// Another machine answers before the host asked: only the host's own answer counts.
TEST(SendUdpCommand, TakesTheAnswerOnlyFromTheHostAsked) {
    struct Case {
        const char* impostorSays;
        std::optional<std::string> hostSays;
        int result;
    } cases[] = {
        {"192.168.1.10:Done", std::nullopt, -1},
        {"192.168.1.10:done", "192.168.1.10:Done", 0},
        {"192.168.1.10:Done", "192.168.1.10:done", -1},
    };
    for (const Case& c : cases) {
        const std::string host = "192.168.1.10";
        LoopbackPeer responder;
        LoopbackPeer impostor("127.0.0.2");
        std::thread host_thread([&] {
            auto got = responder.Next(10000);
            if (!got) return;
            impostor.Reply(c.impostorSays, got->second);
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            if (c.hostSays) responder.Reply(*c.hostSays, got->second);
        });
        std::vector<std::string> shown;
        const int result = SendUdpCommand(
            host, "reset web config", "ok", [&](const std::string& text) { shown.push_back(text); },
            responder.endpoint());
        host_thread.join();
        EXPECT_EQ(result, c.result) << c.impostorSays;
    }
}

TEST(SendUdpCommand, RefusesACommandThatDoesNotFit) {
    LoopbackPeer responder;
    std::vector<std::string> shown;
    const int result = SendUdpCommand(
        std::string(190, '1'), "reset web config", "ok",
        [&](const std::string& text) { shown.push_back(text); }, responder.endpoint());
    EXPECT_EQ(result, -1);
    EXPECT_EQ(shown, std::vector<std::string>{"设置失败"});
    EXPECT_FALSE(responder.Next(0));  // a loopback send would already be queued
}

TEST(UdpSocket, ReceiveReportsLengthSenderAndOverlongDatagrams) {
    LoopbackPeer peer;
    UdpSocket socket;
    ASSERT_TRUE(socket.valid());
    ASSERT_TRUE(socket.EnableBroadcast());
    ASSERT_TRUE(socket.SetSendTimeout(kUdpTimeoutMs));
    ASSERT_TRUE(socket.SetReceiveTimeout(kUdpTimeoutMs));
    ASSERT_TRUE(socket.SendTo(DiscoveryProbe(), peer.endpoint()));
    auto probe = peer.Next(5000);
    ASSERT_TRUE(probe);
    EXPECT_EQ(probe->first, DiscoveryProbe());

    const std::string exact(88, '\x42');
    const std::string overlong = std::string(200, 'a') + "tail";
    peer.Reply(exact, probe->second);
    peer.Reply(overlong, probe->second);
    peer.Reply("10.0.0.7:YES", probe->second);

    const UdpReceived first = socket.Receive(kNetworkInfoReplySize);
    EXPECT_EQ(first.length, 88);
    EXPECT_EQ(first.data, exact);
    EXPECT_EQ(first.sender, "127.0.0.1");

    const UdpReceived second = socket.ReceiveWithin(kMaxReplyRead, 5000);
    EXPECT_EQ(second.length, -1);
    EXPECT_EQ(second.data, std::string(200, 'a'));

    const UdpReceived third = socket.ReceiveWithin(kMaxReplyRead, 5000);
    EXPECT_EQ(third.length, 12);
    EXPECT_TRUE(ReplyTextEquals(third.data, LivenessAnswer("10.0.0.7")));

    const UdpReceived none = socket.ReceiveWithin(kMaxReplyRead, 0);
    EXPECT_EQ(none.length, -1);
    EXPECT_EQ(none.sender, "255.255.255.255");
}

TEST(UdpSocket, SendToRefusesAnAddressThatIsNotDottedIpv4) {
    UdpSocket socket;
    EXPECT_FALSE(socket.SendTo("x", {"not-an-address", 8992}));
}

}  // namespace
}  // namespace tavrin

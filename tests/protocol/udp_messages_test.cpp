// The bytes of the port-8992 datagrams and the 88-byte discovery reply.
#include "protocol/udp_messages.h"

#include <gtest/gtest.h>

namespace tavrin {
namespace {

using namespace std::string_literals;

TEST(UdpMessages, ProbeAndLivenessBytes) {
    EXPECT_EQ(DiscoveryProbe(), "vostrami:get network info\0"s);
    EXPECT_EQ(DiscoveryProbe().size(), 26u);
    EXPECT_EQ(LivenessQuestion("10.0.0.7"), "10.0.0.7,are you alive?\0"s);
    EXPECT_EQ(LivenessQuestion("10.0.0.7").size(), 24u);
    EXPECT_EQ(LivenessAnswer("10.0.0.7"), "10.0.0.7:YES");
    EXPECT_EQ(CommandDone("192.168.1.10"), "192.168.1.10:Done");
}

struct CommandCase {
    std::string host, word;
    std::optional<std::string> text;  // nullopt: refused
};

TEST(UdpMessages, CommandDatagramIs200BytesZeroPadded) {
    const std::string host187(187, '1');
    const CommandCase cases[] = {
        {"192.168.1.10", "reboot", "192.168.1.10,reboot"},
        {"192.168.001.010", "reset web config", "192.168.001.010,reset web config"},
        {"", "", ","},
        {host187, "reset web", host187 + ",reset web"},      // 197 bytes
        {host187, "reset webc", host187 + ",reset webc"},    // 198 bytes
        {host187, "reset webco", host187 + ",reset webco"},  // 199 bytes: the most that fits
        {host187, "reset webcon", std::nullopt},             // 200 bytes leave no room for the 0
        {std::string(300, '9'), "reboot", std::nullopt},
    };
    for (const CommandCase& c : cases) {
        SCOPED_TRACE(c.host.substr(0, 20) + "," + c.word);
        const std::optional<std::string> datagram = CommandDatagram(c.host, c.word);
        ASSERT_EQ(datagram.has_value(), c.text.has_value());
        if (!datagram) continue;
        ASSERT_EQ(datagram->size(), kCommandDatagramSize);
        EXPECT_EQ(datagram->substr(0, c.text->size()), *c.text);
        EXPECT_EQ(datagram->find_first_not_of('\0', c.text->size()), std::string::npos);
    }
}

struct ReplyCase {
    std::string datagram;
    bool accepted;
};

TEST(UdpMessages, ReplyTextMatchesExactlyUpToItsZeroByte) {
    const std::string expected = CommandDone("192.168.001.010");
    const ReplyCase cases[] = {
        {"192.168.001.010:Done", true},
        {"192.168.001.010:Done\0\0\0"s, true},
        {"192.168.001.010:Done\0junk"s, true},
        {"192.168.001.010:done", false},
        {"192.168.1.10:Done", false},
        {"192.168.001.010:Done ", false},
        {"192.168.001.010:Don", false},
        {"", false},
        {"\0"
         "192.168.001.010:Done"s,
         false},
    };
    for (const ReplyCase& c : cases) {
        SCOPED_TRACE(c.datagram);
        EXPECT_EQ(ReplyTextEquals(c.datagram, expected), c.accepted);
    }
    EXPECT_EQ(ReplyText("10.0.0.7:YES\0\0"s), "10.0.0.7:YES");
}

TEST(NetworkInfoReply, EncodesAtItsOffsetsAndDecodesBack) {
    NetworkInfoReply reply;
    reply.address = {192, 168, 1, 10};
    reply.identifier = {0x00, 0x1a, 0x2b, 0x3c, 0x4d, 0x5e};
    reply.value17 = 0xa5;
    reply.hostAddress = {10, 0, 0, 7};
    reply.address24 = {255, 255, 255, 0};
    reply.address28 = {192, 168, 1, 1};
    reply.text = "Tavrin录播主机";
    reply.value84 = 0x5a;

    const auto bytes = reply.Encode();
    const std::string wire(bytes.begin(), bytes.end());
    EXPECT_EQ(wire.substr(0, 4), "\xc0\xa8\x01\x0a");
    EXPECT_EQ(wire.substr(6, 6), "\x00\x1a\x2b\x3c\x4d\x5e"s);
    EXPECT_EQ(wire[17], '\xa5');
    EXPECT_EQ(wire.substr(20, 4), "\x0a\x00\x00\x07"s);
    EXPECT_EQ(wire.substr(24, 4), "\xff\xff\xff\x00"s);
    EXPECT_EQ(wire.substr(28, 4), "\xc0\xa8\x01\x01");
    EXPECT_EQ(wire.substr(48, reply.text.size() + 1), reply.text + '\0');
    EXPECT_EQ(wire[84], '\x5a');
    for (std::size_t unused : {4, 5, 12, 13, 14, 15, 16, 18, 19, 32, 47, 85, 86, 87})
        EXPECT_EQ(wire[unused], '\0') << "offset " << unused;

    const std::optional<NetworkInfoReply> back = NetworkInfoReply::Decode(wire);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->address, reply.address);
    EXPECT_EQ(back->identifier, reply.identifier);
    EXPECT_EQ(back->value17, reply.value17);
    EXPECT_EQ(back->hostAddress, reply.hostAddress);
    EXPECT_EQ(back->address24, reply.address24);
    EXPECT_EQ(back->address28, reply.address28);
    EXPECT_EQ(back->text, reply.text);
    EXPECT_EQ(back->value84, reply.value84);
}

TEST(NetworkInfoReply, TextFillsAtMost36Bytes) {
    std::string wire(kNetworkInfoReplySize, 'x');
    wire[84] = 7;
    const std::optional<NetworkInfoReply> decoded = NetworkInfoReply::Decode(wire);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->text, std::string(36, 'x'));
    EXPECT_EQ(decoded->value84, 7);

    NetworkInfoReply longText;
    longText.text = std::string(50, 'y');
    const auto bytes = longText.Encode();
    EXPECT_EQ(std::string(bytes.begin() + 48, bytes.begin() + 84), std::string(36, 'y'));
    EXPECT_EQ(bytes[84], 0);
}

TEST(NetworkInfoReply, OnlyExactly88BytesCount) {
    for (std::size_t size : {0u, 1u, 87u, 89u, 200u}) {
        EXPECT_FALSE(IsNetworkInfoReply(size)) << size;
        EXPECT_FALSE(NetworkInfoReply::Decode(std::string(size, '\1'))) << size;
    }
    EXPECT_TRUE(IsNetworkInfoReply(88));
    EXPECT_TRUE(NetworkInfoReply::Decode(std::string(88, '\1')));
}

}  // namespace
}  // namespace tavrin

// The simulated device's answers and state changes, without sockets.
#include "hostsim/host_state.h"

#include <gtest/gtest.h>

#include "hostsim/request_log.h"

namespace tavrin::hostsim {
namespace {

// Drives the simulated device through plain function calls: queries go to HandleVbQuery, which
// answers and changes a HostState, and RenderPage shows that state as HTML. Most tests start from
// the state Fresh builds, so no change carries over from one to another. The rest check the JSON
// log line and the command line parser, whose options are what a HostState is made from.
HostState Fresh() {
    HostOptions o;
    o.address = "10.0.0.5";
    // Set explicitly because the table rows rely on it: the plain query expects 0 and the mount
    // row expects a change from it.
    o.usbInsert = 0;
    return HostState::FromOptions(o);
}

// The label becomes part of the test's name, so it must be unique in its table and hold only
// letters, digits and underscores.
struct AnswerCase {
    const char* label;
    const char* query;
    const char* body;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of the
// struct; without it, failures would show the parameter as raw bytes.
void PrintTo(const AnswerCase& c, std::ostream* os) { *os << c.label; }

class VbAnswer : public ::testing::TestWithParam<AnswerCase> {};

TEST_P(VbAnswer, Body) {
    HostState s = Fresh();
    EXPECT_EQ(HandleVbQuery(s, GetParam().query).body, GetParam().body);
}

INSTANTIATE_TEST_SUITE_P(
    Table, VbAnswer,
    ::testing::Values(AnswerCase{"status", "getalarmstatus", "OK getalarmstatus=0\r\n"},
                      AnswerCase{"usb", "paratest=usbinsert", "OK usbinsert=0\r\n"},
                      AnswerCase{"title", "paratest=title", "OK title=TVR-1000\r\n"},
                      AnswerCase{"gateway", "paratest=gateway", "OK gateway=10.0.0.1\r\n"},
                      AnswerCase{"netmask", "paratest=netmask", "OK netmask=255.255.255.0\r\n"},
                      AnswerCase{"httpport", "paratest=httpport", "OK httpport=80\r\n"},
                      AnswerCase{"bare", "usbinsert", "OK usbinsert=0\r\n"},
                      AnswerCase{"layout", "display_mode=2&channel_id=0",
                                 "OK display_mode=2&channel_id=0\r\n"},
                      AnswerCase{"restart", "ipcamrestartcmd", "OK ipcamrestartcmd\r\n"},
                      AnswerCase{"unknown_name", "paratest=nosuch", "NG\r\n"},
                      AnswerCase{"unknown_assignment", "start_rc=1&bogus=1", "NG\r\n"},
                      AnswerCase{"bad_value", "start_rc=2", "NG\r\n"},
                      AnswerCase{"layout_out_of_range", "display_mode=7&channel_id=0", "NG\r\n"},
                      AnswerCase{"empty", "", "NG\r\n"},
                      AnswerCase{"empty_item", "start_rc=1&", "NG\r\n"}),
    [](const auto& info) { return std::string(info.param.label); });

// One query that sets something, followed by a separate query that reads it, so a row proves that
// the state changed and not merely that the answer echoed the input.
struct ChangeCase {
    const char* label;
    const char* assignments;
    const char* readBack;  // "name" answered afterwards...
    const char* value;     // ...with this value
};

void PrintTo(const ChangeCase& c, std::ostream* os) { *os << c.label; }

class VbChange : public ::testing::TestWithParam<ChangeCase> {};

TEST_P(VbChange, IsRemembered) {
    HostState s = Fresh();
    // Bit 0 is set beforehand so that the rows show it survives: starting a recording gives 1 + 16
    // = 17, and stopping leaves 1.
    s.alarmStatus = 1;
    // Fatal on refusal, because reading back a value that was not set would only add a misleading
    // second failure.
    ASSERT_TRUE(HandleVbQuery(s, GetParam().assignments).accepted);
    const std::string name = GetParam().readBack;
    EXPECT_EQ(HandleVbQuery(s, "paratest=" + name).body,
              "OK " + name + "=" + GetParam().value + "\r\n");
}

// The title rows fix the order of work: the query is split at & first and decoded afterwards, or
// A%26B would end the title at A. Hex digits count in either case, a plus sign stays a plus, and
// an incomplete or invalid escape is kept as typed.
INSTANTIATE_TEST_SUITE_P(
    Table, VbChange,
    ::testing::Values(
        ChangeCase{"record_sets_bit_4", "start_rc=1", "getalarmstatus", "17"},
        ChangeCase{"stop_clears_only_bit_4", "start_rc=0", "getalarmstatus", "1"},
        ChangeCase{"usb_mount_makes_ready", "usbunmount=8", "usbinsert", "3"},
        ChangeCase{"layout", "display_mode=0&channel_id=3", "channel_id", "3"},
        ChangeCase{"title_percent_decoded", "title=A%26B%3dC%25+D%20%7F%0a", "title",
                   "A&B=C%+D \x7F\n"},
        // Only what the programs encode is decoded; raw bytes stay raw.
        ChangeCase{"title_other_escapes_kept", "title=%E5%BD%95%41", "title", "%E5%BD%95%41"},
        ChangeCase{"title_raw_bytes", "title=\xD0\xCD\xBA\xC5", "title", "\xD0\xCD\xBA\xC5"},
        ChangeCase{"title_bad_escape_kept", "title=50%zz%4", "title", "50%zz%4"},
        ChangeCase{"title_empty", "title=", "title", ""},
        ChangeCase{"network_settings",
                   "netip=10.0.0.5&netmask=255.255.0.0&gateway=10.0.9.9&dnsip=1.1.1."
                   "1&httpport=8080&title=X",
                   "gateway", "10.0.9.9"}),
    [](const auto& info) { return std::string(info.param.label); });

// The first assignment is valid and alone would set bit 4. It must not take effect when a later
// one is refused, so the whole query has to be checked before anything is applied.
TEST(VbQuery, RefusedAssignmentsChangeNothing) {
    HostState s = Fresh();
    EXPECT_FALSE(HandleVbQuery(s, "start_rc=1&usbunmount=9").accepted);
    EXPECT_EQ(s.alarmStatus, 0);
}

// The two counters are separate, and the USB page shows its own: two formats there, although three
// were made in all.
TEST(VbQuery, FormatsAreCounted) {
    HostState s = Fresh();
    HandleVbQuery(s, "usbformat=1");
    HandleVbQuery(s, "usbformat=1");
    HandleVbQuery(s, "hddformat=1");
    EXPECT_EQ(s.usbFormatCount, 2);
    EXPECT_EQ(s.hddFormatCount, 1);
    EXPECT_NE(RenderPage(s, "/usbget.htm")->find("格式化次数: 2"), std::string::npos);
}

TEST(VbQuery, NewAddressIsLeftToTheMove) {
    HostState s = Fresh();
    const VbOutcome moved = HandleVbQuery(s, "netip=10.0.0.9&netmask=255.255.255.0");
    EXPECT_EQ(moved.moveTo, "10.0.0.9");
    EXPECT_EQ(s.address, "10.0.0.5");
    EXPECT_FALSE(HandleVbQuery(s, "netip=10.0.0.5").moveTo.has_value());
    EXPECT_EQ(HandleVbQuery(s, "netip=10.0.0.300").body, "NG\r\n");
}

TEST(Pages, HeadingsAndUnknownPaths) {
    const HostState s = Fresh();
    const std::pair<const char*, const char*> pages[] = {
        {"/", "Tavrin录播主机"},    {"/showclass.cgi", "课程表"}, {"/addclass.cgi", "添加课程"},
        {"/usbget.htm", "U盘存储"}, {"/hddget.htm", "硬盘存储"},
    };
    for (const auto& [path, heading] : pages) {
        const auto html = RenderPage(s, path);
        // Fatal, as the checks after it look inside the result, which is empty for an unknown
        // path.
        ASSERT_TRUE(html) << path;
        EXPECT_NE(html->find(std::string("<h1 id=\"heading\">") + heading + "</h1>"),
                  std::string::npos)
            << path;
        EXPECT_NE(html->find("charset=\"UTF-8\""), std::string::npos) << path;
    }
    // Paths are matched whole: vb.htm has no page of its own, and a known path with something
    // after it is unknown.
    EXPECT_FALSE(RenderPage(s, "/vb.htm"));
    EXPECT_FALSE(RenderPage(s, "/usbget.htm/x"));
}

// The pages say UTF-8, so a title held in the host's code page is shown converted: given with
// --code-page GBK, set through vb.htm in GBK by a console, or bytes that are neither.
TEST(Pages, TitleInTheirCharset) {
    struct Case {
        const char* codePage;
        std::string held;
        const char* shown;
    };
    // The literals are split before the 1 because a hex escape takes as many hex digits as follow:
    // \xD21 would be read as one value too large for a char. With no code page given, the bytes
    // decide, so the same title arrives right from GBK and from UTF-8.
    const Case cases[] = {
        {"GBK",
         "\xBD\xCC\xCA\xD2"
         "1",
         "教室1"},  // 教室1 in GBK
        {"",
         "\xBD\xCC\xCA\xD2"
         "1",
         "教室1"},               // no code page given, the console's GBK
        {"", "教室1", "教室1"},  // no code page given, UTF-8
        {"GBK", "TVR-1000", "TVR-1000"},
        {"GBK", "A\xFF", "A\xEF\xBF\xBD"},  // no GBK character: the replacement character
    };
    for (const Case& c : cases) {
        HostOptions o;
        o.address = "10.0.0.5";
        o.codePage = c.codePage;
        HostState s = HostState::FromOptions(o);
        // Put straight into the state, so the page is rendered from exactly these bytes, whatever
        // an option or a query might do to a title on its way in.
        s.title = c.held;
        const auto html = RenderPage(s, "/");
        ASSERT_TRUE(html);
        EXPECT_NE(html->find(std::string("<p class=\"host\">") + c.shown + " 10.0.0.5</p>"),
                  std::string::npos)
            << c.codePage << " " << c.shown << "\n"
            << *html;
    }
}

TEST(Log, BytesComeBackAsLatin1CodePoints) {
    EXPECT_EQ(JsonLine::Quote(std::string("a\"\\\r\n\x01\xE5\x7F", 8)),
              "\"a\\\"\\\\\\u000d\\u000a\\u0001\\u00e5\\u007f\"");
    // Fields appear in the order of the calls. Pairs become arrays in an array rather than an
    // object, which keeps their order and allows a name to occur twice.
    EXPECT_EQ(JsonLine().Text("k", "v").Number("n", -3).Pairs("h", {{"A", "1"}}).Finish(),
              "{\"k\":\"v\",\"n\":-3,\"h\":[[\"A\",\"1\"]]}");
}

struct OptionsCase {
    const char* label;
    std::vector<std::string> args;
    bool valid;
};

void PrintTo(const OptionsCase& c, std::ostream* os) { *os << c.label; }

// The instantiated cases run as the suite Table/Options, apart from the plain Options tests below,
// so the two kinds do not clash over the fixture class.
class Options : public ::testing::TestWithParam<OptionsCase> {};

// The message is printed on a mismatch, which tells why a row meant to pass was refused.
TEST_P(Options, Accepted) {
    std::string message;
    bool help = false;
    EXPECT_EQ(ParseHostOptions(GetParam().args, message, help).has_value(), GetParam().valid)
        << message;
}

// Values may follow as the next argument or after an equals sign, and an empty title is a value,
// not a missing one. Numbers must be numeric to the last character, so 5s fails, and 65536 is one
// above the highest port. The picture rows show that options are also checked against each other,
// not just one by one.
INSTANTIATE_TEST_SUITE_P(
    Table, Options,
    ::testing::Values(
        OptionsCase{"none", {}, true},
        OptionsCase{"all_forms",
                    {"--address", "10.1.2.3", "--http-port=8080", "--no-ok", "--title", ""},
                    true},
        OptionsCase{"bad_address", {"--address", "10.1.2"}, false},
        OptionsCase{"port_too_big", {"--http-port", "65536"}, false},
        OptionsCase{"not_a_number", {"--udp-late-ms", "5s"}, false},
        OptionsCase{"missing_value", {"--log"}, false},
        OptionsCase{"flag_with_value", {"--no-ok=1"}, false},
        OptionsCase{"unknown", {"--bogus"}, false},
        OptionsCase{
            "video",
            {"--video-pattern", "ball", "--video-size", "1280x720", "--video-codec", "h265"},
            true},
        OptionsCase{"video_pattern_quoting", {"--video-pattern", "ball ! fakesrc"}, false},
        OptionsCase{"video_size_odd", {"--video-size", "641x360"}, false},
        OptionsCase{"video_size_form", {"--video-size", "1280"}, false},
        OptionsCase{"video_codec", {"--video-codec", "mpeg2"}, false},
        OptionsCase{"picture", {"--picture", "frozen", "--control-file", "c"}, true},
        OptionsCase{"picture_unknown", {"--picture", "grey"}, false},
        OptionsCase{"encoded_absent", {"--encoded", "f.h264", "--picture", "absent"}, true},
        // A stream sent as it is cannot be blacked out, held or made H.265.
        OptionsCase{"encoded_black", {"--encoded", "f.h264", "--picture", "black"}, false},
        OptionsCase{"encoded_h265", {"--encoded", "f.h264", "--video-codec", "h265"}, false}),
    [](const auto& info) { return std::string(info.param.label); });

// The one error line names the option, never its value (a password may be what is wrong).
TEST(Options, ErrorLineNamesTheOptionNotItsValue) {
    const std::string secret = "s3cr\xff";  // not UTF-8: no form in any code page
    // The bogus row shows that an unknown option is cut at the equals sign before it is quoted, so
    // the text after it stays out of the message.
    const std::pair<std::vector<std::string>, const char*> cases[] = {
        {{"--code-page", "GBK", "--password", secret}, "--password has no form in code page GBK"},
        {{"--prefix=" + secret}, "--prefix takes a number from 1 to 32"},
        {{"--no-ok=" + secret}, "--no-ok takes no value"},
        {{"--bogus=" + secret}, "unknown option '--bogus' (see tavrin-hostsim --help)"},
    };
    for (const auto& [args, error] : cases) {
        std::string message;
        // Starts as true so that the check below proves the parser clears it, even when parsing
        // fails.
        bool help = true;
        EXPECT_FALSE(ParseHostOptions(args, message, help));
        EXPECT_FALSE(help);
        EXPECT_EQ(message, std::string("tavrin-hostsim: ") + error + "\n");
    }
}

TEST(Options, ValuesLand) {
    std::string message;
    bool help = false;
    const auto o = ParseHostOptions({"--address", "10.1.2.3", "--prefix", "16", "--udp-reply-size",
                                     "87", "--split-reply", "--user", "u"},
                                    message, help);
    ASSERT_TRUE(o);
    EXPECT_EQ(o->address, "10.1.2.3");
    EXPECT_EQ(o->udpReplySize, 87);
    EXPECT_TRUE(o->splitReply);
    EXPECT_EQ(o->user, "u");
    const HostState s = HostState::FromOptions(*o);
    EXPECT_EQ(s.netmask, "255.255.0.0");
    EXPECT_EQ(s.gateway, "10.1.0.1");
}

TEST(Options, PictureValues) {
    std::string message;
    bool help = false;
    const auto o =
        ParseHostOptions({"--picture", "absent", "--video-size", "1280x720"}, message, help);
    ASSERT_TRUE(o);
    EXPECT_EQ(o->video.picture, PictureMode::Absent);
    EXPECT_EQ(o->video.width, 1280);
    EXPECT_EQ(o->video.height, 720);
    // Each name must parse back to its own mode. A new mode has to be added to this list by hand
    // to be covered.
    for (const PictureMode mode :
         {PictureMode::Live, PictureMode::Black, PictureMode::Frozen, PictureMode::Absent})
        EXPECT_EQ(ParsePictureMode(PictureModeName(mode)), mode);
    // Both start at 0 so that an early store would show: 1280x has a good width, which must not be
    // written before the height is known to be good too.
    int width = 0, height = 0;
    EXPECT_FALSE(ParseVideoSize("1280x", width, height));
    EXPECT_FALSE(ParseVideoSize("4000x720", width, height));
    EXPECT_EQ(width, 0);  // untouched on a bad size
}

}  // namespace
}  // namespace tavrin::hostsim

// The three request forms against a table of host replies, and the reply parsers alone.
#include "protocol/request_forms.h"

#include <gtest/gtest.h>

#include "tests/support/loopback_http_server.h"

namespace tavrin {
namespace {

constexpr const char* kUntouched = "untouched";

struct FormCase {
    const char* label;
    std::string reply;  // the whole HTTP answer the host writes
    const char* name;   // parameter name, and the assignments text of the other two forms
    int query;
    std::string value;
    int setParam;
    std::string tail;
    int command;
};

std::ostream& operator<<(std::ostream& out, const FormCase& c) { return out << c.label; }

class RequestForms : public ::testing::TestWithParam<FormCase> {};

TEST_P(RequestForms, ResultCodesAndTexts) {
    const FormCase& c = GetParam();
    test::LoopbackHttpServer server({{c.reply}});
    const DeviceCredentials credentials{"admin", "123456", "127.0.0.1"};

    std::string value = kUntouched;
    EXPECT_EQ(QueryParam(credentials, c.name, value, server.port()), c.query);
    EXPECT_EQ(value, c.value);

    std::string tail = kUntouched;
    EXPECT_EQ(SetParamWithReply(credentials, c.name, tail, server.port()), c.setParam);
    EXPECT_EQ(tail, c.tail);

    EXPECT_EQ(SendCommand(credentials, c.name, server.port()), c.command);
    EXPECT_EQ(server.requests().size(), 3u);
}

using test::HttpResponse;
using namespace std::string_literals;

INSTANTIATE_TEST_SUITE_P(
    Replies, RequestForms,
    ::testing::Values(
        FormCase{"plain", HttpResponse("OK usbinsert=3\r\n"), "usbinsert", 0, "3\r\n", 0, "3\r\n",
                 1},
        FormCase{"further_lines_stay", HttpResponse("OK getalarmstatus=16\r\nOK x=1\r\n"),
                 "getalarmstatus", 0, "16\r\nOK x=1\r\n", 0, "16\r\nOK x=1\r\n", 1},
        FormCase{"ok_inside_nok", HttpResponse("NOK usbinsert=3\r\n"), "usbinsert", 0, "3\r\n", 0,
                 "3\r\n", 1},
        FormCase{"ok_mid_reply", HttpResponse("xx OK a=5"), "a", 0, "5", 0, "5", 1},
        FormCase{"shorter_than_offset", HttpResponse("OK"), "usbinsert", 0, "", 0, "", 1},
        FormCase{"ends_at_offset", HttpResponse("OK a="), "a", 0, "", 0, "", 1},
        FormCase{"empty_body", HttpResponse(""), "usbinsert", -1, kUntouched, 1, kUntouched, 0},
        FormCase{"lower_case_ok", HttpResponse("ok a=1"), "a", -1, kUntouched, 1, kUntouched, 0},
        FormCase{"html_page", HttpResponse("<html>OK</html>"), "a", -1, kUntouched, -1, kUntouched,
                 -1},
        FormCase{"upper_case_html_is_text", HttpResponse("<HTML>OK a=1"), "a", 0, "1", 0, "1", 1},
        FormCase{"refused_401_text", HttpResponse("Unauthorized\r\n", 401), "getalarmstatus", -1,
                 kUntouched, 1, kUntouched, 0},
        FormCase{"refused_401_empty", HttpResponse("", 401), "getalarmstatus", -1, kUntouched, 1,
                 kUntouched, 0},
        FormCase{"refused_401_html", HttpResponse("<html>401</html>", 401), "getalarmstatus", -1,
                 kUntouched, -1, kUntouched, -1},
        FormCase{"status_404_with_ok", HttpResponse("OK a=2", 404), "a", 0, "2", 0, "2", 1},
        FormCase{"percent_kept", HttpResponse("OK title=50%d%s%n\r\n"), "title", 0, "50%d%s%n\r\n",
                 0, "50%d%s%n\r\n", 1},
        FormCase{"zero_byte_ends_body", HttpResponse("OK a=1\0OK b=2"s), "a", 0, "1", 0, "1", 1},
        FormCase{"zero_byte_before_ok", HttpResponse("\0OK a=1"s), "a", -1, kUntouched, 1,
                 kUntouched, 0},
        FormCase{"raw_reply_without_status_line", "OK a=7\r\n", "a", 0, "7\r\n", 0, "7\r\n", 1}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(RequestForms, UnreachableHostGivesMinusOneEverywhere) {
    int port;
    {
        test::LoopbackHttpServer closed({});
        port = closed.port();
    }
    const DeviceCredentials credentials{"admin", "123456", "127.0.0.1"};
    std::string value = kUntouched;
    EXPECT_EQ(QueryParam(credentials, "a", value, port), -1);
    EXPECT_EQ(SetParamWithReply(credentials, "a", value, port), -1);
    EXPECT_EQ(SendCommand(credentials, "a", port), -1);
    EXPECT_EQ(value, kUntouched);
}

struct ExtractCase {
    std::string body;
    std::size_t skip;
    bool found;
    std::string out;
};

TEST(ExtractAfterOk, Table) {
    const ExtractCase cases[] = {
        {"", 0, false, kUntouched},
        {"O K", 0, false, kUntouched},
        {"OK", 0, true, ""},
        {"OKab", 0, true, ""},
        {"OKabc", 0, true, "c"},
        {"OK a=1", 1, true, "1"},
        {"OK a=1", 2, true, ""},
        {"OK a=1", 3, true, ""},
        {"xOKOK a=1", 1, true, "a=1"},
        {"OK a=1", SIZE_MAX, true, ""},
        {"OK a=1", SIZE_MAX - 3, true, ""},
    };
    for (const ExtractCase& c : cases) {
        SCOPED_TRACE(c.body + " skip " + std::to_string(c.skip));
        std::string out = kUntouched;
        EXPECT_EQ(ExtractAfterOk(c.body, c.skip, out), c.found);
        EXPECT_EQ(out, c.out);
        EXPECT_EQ(ContainsOk(c.body), c.found);
    }
}

struct AuthCase {
    std::string user, password, encoded;
};

TEST(MakeBasicAuthHeader, OneLineOfBase64) {
    const AuthCase cases[] = {
        {"admin", "123456", "YWRtaW46MTIzNDU2"},
        {"", "", "Og=="},
        {"a", "", "YTo="},
        {"", "b", "OmI="},
        {"foob", "ar", "Zm9vYjphcg=="},
        {"\xff\xfe\xfd", "\xc2\xbc", "//79OsK8"},
        {std::string(40, 'u'), std::string(30, 'p'),
         "dXV1dXV1dXV1dXV1dXV1dXV1dXV1dXV1dXV1dXV1dXV1dXV1dXV1dTpwcHBwcHBwcHBwcHBwcHBwcHBwcHBwcHBw"
         "cHBwcHA="},
    };
    for (const AuthCase& c : cases) {
        SCOPED_TRACE(c.user + ":" + c.password);
        EXPECT_EQ(MakeBasicAuthHeader(c.user, c.password),
                  "Authorization: Basic " + c.encoded + "\r\n");
    }
}

}  // namespace
}  // namespace tavrin

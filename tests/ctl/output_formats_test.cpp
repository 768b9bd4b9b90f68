// What hosts' texts become in tavrinctl's outputs: the table, CSV, JSON and the metrics page,
// against titles that try to steer a terminal or a spreadsheet or bloat the output.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "ctl/host_status.h"
#include "ctl/host_text.h"
#include "ctl/metrics_text.h"
#include "ctl/output_formats.h"
#include "ctl/text_table.h"
#include "tests/support/loopback_http_server.h"
#include "tests/support/loopback_listener.h"
#include "tests/support/scratch.h"

namespace tavrin::ctl {
namespace {

TEST(TextTable, HostTextsCannotSteerTheTerminal) {
    TextTable table({"A", "TITLE"});
    table.Add({"x",
               "\x1b]0;owned\x07\xc2\x9b"
               "2J教室"});
    char* text = nullptr;
    std::size_t size = 0;
    std::FILE* out = open_memstream(&text, &size);
    table.PrintAligned(out);
    std::fclose(out);
    EXPECT_STREQ(text, "A  TITLE\nx  ?]0;owned??2J教室\n");
    std::free(text);
    EXPECT_EQ(DisplayWidth("?]0;owned??2J教室"), 17u);
}

// A cell cut to its column: between characters, as DisplayWidth counts them (a broken
// sequence too), with room for the "…".
TEST(TextTable, FitWidthCutsBetweenCharacters) {
    struct Case {
        const char* text;
        std::size_t width;
        const char* fitted;
    };
    const Case cases[] = {
        {"abcdef", 10, "abcdef"},
        {"abcdef", 6, "abcdef"},
        {"abcdef", 4, "abc\u2026"},
        {"abcdef", 1, "\u2026"},
        {"abcdef", 0, ""},
        {"教室一二", 5, "教室\u2026"},
        {"教室一二", 4, "教\u2026"},
        {"a教室", 4, "a教\u2026"},
        // A lead byte before an ASCII letter: one character with it, as the widths count.
        {"\xc3"
         "Abcdef",
         3,
         "\xc3"
         "Ab\u2026"},
        // Stray continuation bytes, read with the letter after them as one character.
        {"\x80\x80\x80xyz", 2, "\x80\x80\x80x\u2026"},
    };
    for (const Case& c : cases) EXPECT_EQ(FitWidth(c.text, c.width), c.fitted) << c.text;
}

// A hostile host: its title is a formula, control characters, a bidi override, or 120 KB.
// What it becomes in each output: the table, CSV (export --csv), JSON, the metrics page.
TEST(HostileHost, TitlesCannotSteerASpreadsheetATerminalOrBloatThePage) {
    struct Case {
        const char* name;
        std::string title;       // the bytes the host sends
        std::string csvStart;    // the CSV title field starts so (before quoting)
        std::string tableStart;  // the table's title cell starts so (the narrow table cuts it)
    } cases[] = {
        {"formula", "=HYPERLINK(\"http://x/?\"&A1;\"Click\")", "\"'=HYPERLINK(\"\"http",
         "=HYPERLINK("},
        {"plus", "+1+cmd|' /C calc'!A0", "'+1+cmd|", "+1+cmd"},
        {"minus", "-2+3", "'-2+3", "-2+3"},
        {"at", "@SUM(1+1)", "'@SUM", "@SUM"},
        {"tab", "\tx", "'?x", "?x"},
        {"controls",
         "a\x1b]0;owned\x07"
         "b\x08"
         "c",
         "a?]0;owned?b?c", "a?]0;owned?b?c"},
        {"bidi",
         "room\xe2\x80\xae"
         "fdp.exe\xe2\x81\xa6",
         "room?fdp.exe?", "room?fdp.exe?"},
        {"huge", std::string(120 * 1024, 'A'), std::string(256, 'A') + ",", std::string(20, 'A')},
    };
    const test::LoopbackListener mute(test::Transport::kUdp);  // never read
    ASSERT_TRUE(mute.ok());
    const test::ScopedEnv codePage("TAVRIN_HOST_CODE_PAGE", "UTF-8");
    for (const Case& c : cases) {
        test::HttpScript script;
        script.answer = [&](const std::string& request) {
            std::string name = request.substr(request.find('?') + 1);
            name.resize(name.find(' '));
            if (name.rfind("paratest=", 0) == 0) name.erase(0, 9);
            return test::HttpResponse("OK " + name + "=" + (name == "title" ? c.title : "3") +
                                      "\r\n");
        };
        test::LoopbackHttpServer server(script);
        ProbeLimits limits;
        limits.timeoutMs = 300;
        limits.httpPort = server.port();
        limits.udpPort = mute.port();
        const Login login{"admin", "pw"};
        const HostStatus h = ProbeHost("127.0.0.1", &login, limits);
        // The attack ran: the host was asked its title and answered it.
        bool askedTitle = false;
        for (const std::string& r : server.requests())
            askedTitle = askedTitle || r.find("paratest=title ") != std::string::npos;
        ASSERT_TRUE(askedTitle) << c.name;
        EXPECT_LE(h.title.size(), kHostTextCap) << c.name;

        const auto print = [&](Format format) {
            char* text = nullptr;
            std::size_t size = 0;
            std::FILE* out = open_memstream(&text, &size);
            PrintStatus(out, {h}, format);
            std::fclose(out);
            std::string printed(text, size);
            std::free(text);
            return printed;
        };
        const std::string csv = print(Format::kCsv);
        const std::string row = csv.substr(csv.find("\r\n") + 2);
        // The title is the 13th column: after the fields before it, all plain here.
        std::size_t at = 0;
        for (int comma = 0; comma < 12; ++comma) at = row.find(',', at) + 1;
        EXPECT_EQ(row.compare(at, c.csvStart.size(), c.csvStart), 0)
            << c.name << ": " << row.substr(at, 60);
        for (char ch : row.substr(0, row.size() - 2))
            EXPECT_FALSE(static_cast<unsigned char>(ch) < 0x20) << c.name << " control in CSV";
        const std::string table = print(Format::kTable);
        EXPECT_NE(table.find(c.tableStart), std::string::npos) << c.name << ": " << table;
        EXPECT_EQ(table.find('\x1b'), std::string::npos) << c.name;
        EXPECT_EQ(table.find("\xe2\x80\xae"), std::string::npos) << c.name;
        EXPECT_LT(print(Format::kJson).size(), 2000u) << c.name;
        const std::string page = RenderMetrics({h}, PollTotals{});
        EXPECT_LT(page.size(), 12000u) << c.name;
    }
}

TEST(HostText, CappedAtACharacterBoundary) {
    const test::ScopedEnv codePage("TAVRIN_HOST_CODE_PAGE", "UTF-8");
    struct Case {
        std::string host;
        std::size_t size;
    } cases[] = {
        {"short", 5},
        {std::string(300, 'x'), 256},
        {"x" + std::string(100, '\xe6'), 256},          // invalid bytes: 3-byte U+FFFD each
        {std::string(255, 'x') + "\xe6\x95\x99", 255},  // 教 does not fit: left out whole
    };
    for (const Case& c : cases) EXPECT_EQ(HostTextForOutput(c.host).size(), c.size);
}

}  // namespace
}  // namespace tavrin::ctl

// tavrinctl's command line: good and bad lines, the environment's defaults, and the help,
// the manual page and the README naming every option and setting.

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "ctl/command_line.h"
#include "ctl/text_table.h"

namespace tavrin::ctl {
namespace {

// Parses each row with a null environment, so the outcome rests on the words alone. Several rows
// sit on either side of a limit: serve accepts --snapshot-width 1920 and refuses 1921, while
// picture accepts 3840, so the top of the range depends on the command. --picture-bandwidth takes
// 0 and 2.5 but refuses a minus sign, an exponent (1e3), a bare trailing point (2.) and 100001.
// Expected errors are fragments, so a message may be reworded around them.
TEST(CommandLine, GoodAndBadLines) {
    struct Case {
        std::vector<std::string> args;
        const char* error;  // "" for a good line
    } cases[] = {
        {{"status", "10.1.1.1", "--json"}, ""},
        {{"status", "--scan", "--watch", "--every=2", "--count", "3"}, ""},
        {{"run", "record-start", "10.1.1.0/24", "--dry-run"}, ""},
        {{"run", "--retry-failed", "r.json", "--yes"}, ""},
        {{"serve", "--range", "10.1.1.0/24", "--listen", "0.0.0.0:9720", "--interval", "30"}, ""},
        {{"export", "--csv", "10.1.1.1"}, ""},
        {{"scan", "--range", "10.1.1.0/24", "--no-broadcast"}, ""},
        {{}, "no command"},
        {{"frobnicate"}, "unknown command 'frobnicate'"},
        {{"--password=x"}, "unknown option '--password'"},
        {{"status", "10.1.1.1", "--password=secret"}, "unknown option '--password'"},
        {{"status", "10.1.1.1", "--yes"}, "unknown option '--yes'"},
        {{"status"}, "no hosts"},
        {{"status", "10.1.1.1", "--json", "--csv"}, "exclude each other"},
        {{"status", "10.1.1.1", "--timeout", "10"}, "--timeout takes a number from 50"},
        {{"status", "10.1.1.1", "--parallel", "0"}, "--parallel takes"},
        {{"status", "10.1.1.1", "--credentials"}, "--credentials needs a value"},
        {{"status", "10.1.1.1", "--scan=yes"}, "--scan takes no value"},
        {{"status", "--scan", "--watch", "--csv"}, "--watch writes"},
        {{"run", "10.1.1.1"}, "unknown host command '10.1.1.1'"},
        {{"run"}, "run needs a COMMAND"},
        {{"run", "reboot"}, "no hosts"},
        {{"run", "reboot", "--retry-failed", "r.json", "10.1.1.1"}, "--retry-failed takes"},
        {{"run", "layout-single", "10.1.1.1", "--channel", "4"}, "--channel takes"},
        {{"export", "10.1.1.1"}, "export needs --csv or --json"},
        {{"scan", "10.1.1.1"}, "scan takes no hosts"},
        {{"scan", "--no-broadcast"}, "needs --range"},
        // Each command takes its own options only.
        {{"status", "10.1.1.1", "-h"}, ""},
        {{"scan", "--scan"}, "unknown option '--scan' for scan"},
        {{"serve", "10.1.1.1", "--json"}, "unknown option '--json' for serve"},
        {{"run", "reboot", "10.1.1.1", "--csv"}, "unknown option '--csv' for run"},
        {{"status", "10.1.1.1", "--listen", "0.0.0.0:1"}, "unknown option '--listen' for status"},
        {{"export", "--csv", "10.1.1.1", "--watch"}, "unknown option '--watch' for export"},
        {{"status", "10.1.1.1", "--csv", "--json"}, "exclude each other"},
        {{"serve", "10.1.1.1", "--storage", "usb, hdd"}, ""},
        {{"serve", "10.1.1.1", "--storage=usb,tape"}, "--storage takes usb, hdd or both"},
        {{"serve", "10.1.1.1", "--snapshot-width", "1920"}, ""},
        {{"serve", "10.1.1.1", "--snapshot-width", "1921"}, "--snapshot-width takes 16 to 1920"},
        {{"picture", "10.1.1.1", "--snapshot-width", "3840"}, ""},
        {{"serve", "10.1.1.1", "--snapshot-width", "15"}, "--snapshot-width takes a number"},
        {{"serve", "10.1.1.1", "--picture-bandwidth", "2.5"}, ""},
        {{"serve", "10.1.1.1", "--picture-bandwidth=0"}, ""},
        {{"serve", "10.1.1.1", "--picture-bandwidth", "-1"}, "--picture-bandwidth takes a number"},
        {{"serve", "10.1.1.1", "--picture-bandwidth", "1e3"}, "--picture-bandwidth takes"},
        {{"serve", "10.1.1.1", "--picture-bandwidth", "2."}, "--picture-bandwidth takes"},
        {{"serve", "10.1.1.1", "--picture-bandwidth", "100001"}, "--picture-bandwidth takes"},
        {{"picture", "10.1.1.1", "--picture-bandwidth", "2"}, "unknown option"},
    };
    for (const Case& c : cases) {
        const ParsedCommandLine p = ParseCommandLine(c.args, nullptr);
        std::string line;
        for (const auto& a : c.args) line += a + " ";
        // Good lines need their own branch: every string contains the empty one, so the search
        // below would pass for them whatever the error said.
        if (*c.error == '\0') {
            EXPECT_EQ(p.error, "") << line;
        } else {
            EXPECT_NE(p.error.find(c.error), std::string::npos) << line << ": " << p.error;
            // An unknown option is reported without its value: --password=secret may show up in
            // the error only as '--password'.
            EXPECT_EQ(p.error.find("secret"), std::string::npos) << line;
        }
    }
}

TEST(CommandLine, EnvironmentGivesDefaultsTheLineOverrides) {
    // Plays the part of getenv: a null pointer means that the variable is not set.
    const auto env = [](const char* name) -> const char* {
        if (std::string(name) == "TAVRINCTL_TIMEOUT_MS") return "400";
        if (std::string(name) == "TAVRINCTL_PARALLEL") return "7";
        if (std::string(name) == "TAVRINCTL_PICTURE_BANDWIDTH") return "2.25";
        return nullptr;
    };
    // Only the time-out is on the line, so 600 replaces the environment's 400, while the parallel
    // count and the bandwidth keep what the environment gave.
    ParsedCommandLine p = ParseCommandLine({"status", "10.1.1.1", "--timeout", "600"}, env);
    EXPECT_EQ(p.error, "");
    EXPECT_EQ(p.options.limits.timeoutMs, 600);
    EXPECT_EQ(p.options.parallel, 7);
    EXPECT_DOUBLE_EQ(p.options.pictureBandwidthMbit, 2.25);
    // With neither the option nor the variable, the built-in 50 is left.
    EXPECT_DOUBLE_EQ(ParseCommandLine({"serve", "10.1.1.1"}, nullptr).options.pictureBandwidthMbit,
                     50);
    // Every variable now reads "x". That is no number, so the time-out and the parallel count are
    // refused, but a store may be called that, so TAVRINCTL_STORE must stay out of the error.
    p = ParseCommandLine({"status", "10.1.1.1"}, [](const char*) { return "x"; });
    EXPECT_NE(p.error.find("environment TAVRINCTL_TIMEOUT_MS"), std::string::npos) << p.error;
    // Every bad one is named, and only the numbers are bad.
    EXPECT_NE(p.error.find("environment TAVRINCTL_PARALLEL"), std::string::npos) << p.error;
    EXPECT_EQ(p.error.find("TAVRINCTL_STORE"), std::string::npos) << p.error;
    // Several complaints still have to share one line.
    EXPECT_EQ(p.error.find('\n'), std::string::npos) << p.error;
}

// The manual page names every option, and it and the README's settings table every variable.
TEST(CommandLine, ManualPageAndReadmeNameEveryOptionAndSetting) {
    // A file that cannot be opened gives an empty string here, which the ASSERTs below turn into
    // one failure instead of one for each option.
    const auto read = [](const std::string& path) {
        std::ifstream in(path);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    };
    const std::string page = read(std::string(TAVRIN_SOURCE_DIR) + "/ctl/tavrinctl.1");
    const std::string readme = read(std::string(TAVRIN_SOURCE_DIR) + "/README.md");
    ASSERT_FALSE(page.empty());
    ASSERT_FALSE(readme.empty());
    // The options come from OptionNames(), so a new entry there is checked without a change to
    // this test.
    for (const OptionName& option : OptionNames()) {
        std::string troff;  // "--hosts-file" as the page writes it: \-\-hosts\-file
        for (char c : option.name) troff += c == '-' ? std::string("\\-") : std::string(1, c);
        EXPECT_NE(page.find(troff), std::string::npos) << option.name;
        if (option.environment.empty()) continue;
        const std::string variable(option.environment);
        EXPECT_NE(page.find(variable), std::string::npos) << variable;
        // The bar and the backquotes ask for the start of a table cell; a mention of the variable
        // in running text does not count.
        EXPECT_NE(readme.find("| `" + variable + "`"), std::string::npos) << variable;
    }
}

// Gathers the general help (the empty command) and the help of each command, checks the width line
// by line, and only then looks for the options in the joined text, since an option may be listed
// under one command and not another.
TEST(CommandLine, HelpNamesEveryOptionAndSettingWithinEightyColumns) {
    std::string all;
    for (const char* command : {"", "scan", "status", "run", "export", "serve", "picture"}) {
        const std::string text = HelpText(command);
        // Walks the text line by line; the body sets end before the loop's step reads it. For
        // "ab\ncd" the lines start at 0 and 3, and the last one ends at the text's size, 5. A
        // final newline adds no empty line.
        for (std::size_t start = 0, end; start < text.size(); start = end + 1) {
            end = text.find('\n', start);
            if (end == std::string::npos) end = text.size();
            // Measured in terminal columns, not bytes, so a multi-byte character is not counted
            // once for each byte.
            EXPECT_LE(DisplayWidth(text.substr(start, end - start)), 80u)
                << command << ": " << text.substr(start, end - start);
        }
        all += text;
    }
    for (const OptionName& option : OptionNames()) {
        // The two spaces before the name ask for an indented entry, and the space after it keeps a
        // longer option with the same beginning from matching.
        EXPECT_NE(all.find("  " + std::string(option.name) + " "), std::string::npos)
            << option.name;
        if (!option.environment.empty()) {
            EXPECT_NE(all.find(option.environment), std::string::npos) << option.environment;
        }
    }
}

}  // namespace
}  // namespace tavrin::ctl

// The option table every program's command line is parsed with: its forms, its error lines
// and its help, on a small table of one of each kind.

#include "cli/option_table.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tavrin::cli {
namespace {

// Table() binds the setters to these fields, a parse or ApplyEnvironment writes through them, and
// Outcome() reads them back. Each test makes its own, so nothing carries over from one line to the
// next. In the outcomes below, port=80 means that no option touched the port.
struct Target {
    std::string log;
    int port = 80;
    bool quiet = false;
    std::vector<std::string> ranges;
};

// The setters write into `t` when a line is parsed, not here, so `t` must outlive the table. Only
// --port names an environment variable, which is why it alone reacts in the environment test.
std::vector<Option> Table(Target& t) {
    return {
        {"--log", "FILE", "where to write", SetText(t.log), "", ""},
        {"--port", "N", "the port", SetNumber(t.port, 1, 65535), "TEST_PORT", "80"},
        {"--quiet", "", "say nothing", SetSwitch(t.quiet), "", ""},
        {"--range", "R", "a range (repeatable)", AddText(t.ranges), "", ""},
    };
}

// What a line left, in a few words: "log=a port=80 quiet ranges=a,b args=x,y help", the
// unset ones left out (port always shown).
std::string Outcome(const Target& t, const Parsed& p) {
    // The comma depends on the text so far being non-empty, so an empty first item leaves no
    // trace: {"", "a"} gives "a".
    const auto join = [](const std::vector<std::string>& list) {
        std::string text;
        for (const std::string& item : list) text += (text.empty() ? "" : ",") + item;
        return text;
    };
    // An empty log counts as unset, so "--log=a" followed by "--log=" comes out as "port=80"
    // alone. The space can sit behind the log because the port always follows.
    std::string text = t.log.empty() ? "" : "log=" + t.log + " ";
    text += "port=" + std::to_string(t.port);
    if (t.quiet) text += " quiet";
    if (!t.ranges.empty()) text += " ranges=" + join(t.ranges);
    if (!p.arguments.empty()) text += " args=" + join(p.arguments);
    if (p.help) text += " help";
    return text;
}

// `outcome` is compared only when `error` is "", so the failing rows leave it empty.
struct Case {
    const char* label;
    std::vector<std::string> args;
    const char* error;    // "" for a good line
    const char* outcome;  // of a good line
};

// GoogleTest finds this by argument-dependent lookup and prints the label in its messages instead
// of the raw bytes of the struct.
void PrintTo(const Case& c, std::ostream* os) { *os << c.label; }

class Lines : public testing::TestWithParam<Case> {};

TEST_P(Lines, ParseAsDocumented) {
    const Case& c = GetParam();
    Target t;
    // The braces hold the program name, the command ("" for none) and whether plain arguments are
    // accepted. The table is a temporary, but what it set stays in `t`.
    const Parsed p = ParseOptions(Table(t), c.args, {"prog", "", true});
    EXPECT_EQ(p.error, c.error);
    // After an error only the message is compared. What the options before the bad one left in `t`
    // is not pinned down.
    if (*c.error == '\0') {
        EXPECT_EQ(Outcome(t, p), c.outcome);
    }
}

// The labels become test names, so they must be unique and made of letters, digits and
// underscores. In both_forms, "--log" takes the next item "a" while "--port=8080" is split at the
// equals sign, giving "log=a port=8080".
INSTANTIATE_TEST_SUITE_P(
    Table, Lines,
    testing::Values(
        Case{"none", {}, "", "port=80"},
        Case{"both_forms", {"--log", "a", "--port=8080"}, "", "log=a port=8080"},
        Case{"value_may_start_with_dash", {"--log", "-", "--log=--x"}, "", "log=--x port=80"},
        Case{"empty_value", {"--log=a", "--log="}, "", "port=80"},
        Case{"switch", {"--quiet"}, "", "port=80 quiet"},
        Case{"repeated_last_wins", {"--port", "1", "--port", "2"}, "", "port=2"},
        Case{"repeated_collected", {"--range", "a", "--range=b"}, "", "port=80 ranges=a,b"},
        Case{"arguments_in_order", {"x", "--quiet", "-", "y"}, "", "port=80 quiet args=x,-,y"},
        Case{"double_dash_ends_options", {"--", "--quiet", "-h"}, "", "port=80 args=--quiet,-h"},
        Case{"help_long", {"--help"}, "", "port=80 help"},
        Case{"help_short_then_more", {"-h", "--quiet"}, "", "port=80 quiet help"},
        Case{"missing_value", {"--quiet", "--log"}, "--log needs a value", ""},
        Case{"switch_with_value", {"--quiet=1"}, "--quiet takes no value", ""},
        Case{"help_with_value", {"--help=1"}, "--help takes no value", ""},
        Case{"unknown", {"--bogus"}, "unknown option '--bogus' (see prog --help)", ""},
        Case{"unknown_short", {"-x"}, "unknown option '-x' (see prog --help)", ""},
        // The value is never shown: it may be a password.
        Case{"unknown_value_hidden",
             {"--password=secret"},
             "unknown option '--password' (see prog --help)",
             ""},
        Case{"bad_value", {"--port", "0"}, "--port takes a number from 1 to 65535", ""},
        Case{"bad_value_form", {"--port=5s"}, "--port takes a number from 1 to 65535", ""},
        Case{"help_does_not_hide_errors",
             {"--help", "--bogus"},
             "unknown option '--bogus' (see prog --help)",
             ""},
        Case{"first_error_wins",
             {"--port", "0", "--bogus"},
             "--port takes a number from 1 to 65535",
             ""}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(Lines, CommandAndArgumentsInTheErrorLines) {
    Target t;
    const auto table = Table(t);
    // A command appears twice in the message: after "for", and between the program name and
    // --help.
    EXPECT_EQ(ParseOptions(table, {"--bogus"}, {"tavrinctl", "status", true}).error,
              "unknown option '--bogus' for status (see tavrinctl status --help)");
    // With false as the third field a plain word is an error, although the switch before it is
    // good.
    EXPECT_EQ(ParseOptions(table, {"--quiet", "extra"}, {"hostsim", "", false}).error,
              "unexpected argument 'extra' (see hostsim --help)");
    // After "--" the "-x" is an argument, so the message complains of an argument and not of an
    // unknown option.
    EXPECT_EQ(ParseOptions(table, {"--", "-x"}, {"hostsim", "", false}).error,
              "unexpected argument '-x' (see hostsim --help)");
    // The name is 62 characters long and the message keeps the first 40: the two dashes and 38
    // times "n".
    const std::string longName = "--" + std::string(60, 'n');
    EXPECT_EQ(ParseOptions(table, {longName}, {"p", "", true}).error,
              "unknown option '" + longName.substr(0, 40) + "' (see p --help)");
    EXPECT_EQ(ErrorLine("p", "x needs a value"), "p: x needs a value\n");
}

TEST(Environment, GivesDefaultsAndNamesEveryBadOne) {
    Target t;
    const auto table = Table(t);
    // The lookup answers the same for any name, so this works only as long as a single row has a
    // variable.
    EXPECT_EQ(ApplyEnvironment(table, [](const char*) { return "8081"; }), "");
    EXPECT_EQ(t.port, 8081);
    EXPECT_EQ(ApplyEnvironment(table, [](const char*) { return ""; }), "");  // empty: unset
    EXPECT_EQ(t.port, 8081);
    // The message names the variable and its option but not the value "x".
    EXPECT_EQ(ApplyEnvironment(table, [](const char*) { return "x"; }),
              "environment TEST_PORT: bad value for --port");
    // A null lookup means there is no environment to read, which is not an error.
    EXPECT_EQ(ApplyEnvironment(table, nullptr), "");
}

TEST(Help, EveryOptionOnItsLineWrappedUnderItself) {
    Target t;
    auto table = Table(t);
    // With its indent and VALUE this name takes 35 columns, past column 21 where the help texts
    // start, so its help has to begin on the next line.
    table.push_back({"--a-rather-long-option-name", "VALUE",
                     "a help text long enough to need more than one line when it is wrapped "
                     "under the column where the help texts start",
                     SetText(t.log), "TEST_LONG", "the default"});
    const std::string text = OptionsHelp(table);
    EXPECT_NE(text.find("  --log FILE         where to write\n"), std::string::npos) << text;
    EXPECT_NE(text.find("  --port N           the port (TEST_PORT, 80)\n"), std::string::npos)
        << text;
    EXPECT_NE(text.find("  --quiet            say nothing\n"), std::string::npos) << text;
    // The --help line is added by OptionsHelp itself, after the table's rows. It is 40 characters
    // and the newline, hence 41.
    EXPECT_EQ(text.substr(text.size() - 41), "  --help             this text (also -h)\n");
    std::size_t lines = 0;
    // Each step starts one past the newline just found, so the walk relies on the text ending in a
    // newline, as the check above expects.
    for (std::size_t start = 0, end; start < text.size(); start = end + 1, ++lines) {
        end = text.find('\n', start);
        const std::string line = text.substr(start, end - start);
        EXPECT_LE(line.size(), 79U) << line;
        // A line that does not start an option must be a continuation, indented by the full 21
        // columns.
        if (line.rfind("  --", 0) != 0) {
            EXPECT_EQ(line.substr(0, 21), std::string(21, ' ')) << line;
        }
    }
    // The table now has five rows and --help makes six entries. If five of them take a line each,
    // more than seven lines means at least three for the long one.
    EXPECT_GT(lines, table.size() + 2);  // the long one took more than two lines
    // Its name alone on its line, the help under the others'.
    EXPECT_NE(
        text.find("  --a-rather-long-option-name VALUE\n" + std::string(21, ' ') + "a help text"),
        std::string::npos)
        << text;
}

}  // namespace
}  // namespace tavrin::cli

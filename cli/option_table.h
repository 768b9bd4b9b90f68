#pragma once
// One option table for every program's command line (tavrinctl, tavrin-hostsim, TavrinPatrol):
// the same forms, the same error lines and the same --help from the table.
//
//   --name VALUE and --name=VALUE     an option that takes a value (a value may start with '-')
//   --name                            a switch; --name=VALUE is refused ("takes no value")
//   --help, -h                        always there: Parsed::help; the parse goes on, so a bad
//                                     option after it is still named
//   --                                ends the options: everything after it is an argument
//   -, and what does not start with '-'   an argument
//
// An option given twice is set twice (the last value wins, unless its setter collects them).
// Error lines are one line, without the program's name (ErrorLine adds it), and never show an
// option's value: it may be a password. Nothing here throws across the boundary but allocation.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace tavrin::cli {

// What an option does with its value ("" for a switch): "" when it took it, else what is wrong
// with it, worded to follow the option's name ("takes a number from 1 to 64").
using Setter = std::function<std::string(const std::string& value)>;

struct Option {
    std::string name;         // "--timeout"
    std::string value;        // the value's name in the help ("MS"); empty: a switch
    std::string help;         // one sentence, wrapped by the help
    Setter set;               // a switch's gets ""
    std::string environment;  // the variable that gives its default (ApplyEnvironment), or ""
    std::string byDefault;    // what --help says it is when not given, or ""
};

// Whose command line it is, for the error lines: "unknown option '--x' for status (see
// tavrinctl status --help)".
struct Line {
    std::string program;    // "tavrinctl"
    std::string command;    // "status", or "" for a program without commands
    bool arguments = true;  // false: an argument is refused ("unexpected argument")
};

struct Parsed {
    std::vector<std::string> arguments;  // in the order given
    bool help = false;                   // --help or -h was given
    std::string error;                   // the first thing wrong, one line; "" when good
};

// Parses args (the program's name and any command already taken off) against the table. Stops
// at the first error.
Parsed ParseOptions(const std::vector<Option>& options, const std::vector<std::string>& args,
                    const Line& line);

// The defaults the environment gives: every option naming a variable that is set and not
// empty. "" when all were good, else one line naming every bad variable ("environment
// TAVRINCTL_RATE: bad value for --rate; environment ...").
using EnvironmentFn = std::function<const char*(const char* name)>;
std::string ApplyEnvironment(const std::vector<Option>& options, const EnvironmentFn& environment);

// The table's lines of --help, --help last: "  --name VALUE       help (VARIABLE, default)",
// the help wrapped to 79 columns under itself.
std::string OptionsHelp(const std::vector<Option>& options);

// The error line as a program writes it to standard error: "program: error\n".
std::string ErrorLine(std::string_view program, std::string_view error);

// "unknown option 'NAME' ..." for a name the caller found in its own position (a command's).
std::string UnknownOption(std::string_view name, const Line& line);

// Setters' helpers: "" when text is a whole decimal number in [min, max] (out set), else
// "takes a number from MIN to MAX".
std::string Number(const std::string& text, int min, int max, int& out);
// Setters of the common kinds.
Setter SetText(std::string& field);
Setter SetNumber(int& field, int min, int max);
Setter AddText(std::vector<std::string>& list);
Setter SetSwitch(bool& field);

}  // namespace tavrin::cli

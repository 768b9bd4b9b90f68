#include "cli/option_table.h"

#include <charconv>

namespace tavrin::cli {
namespace {

constexpr std::size_t kShownName = 40;  // of a mistyped name or argument in an error line

std::string SeeHelp(const Line& line) {
    const std::string command = line.command.empty() ? "" : " " + line.command;
    return " (see " + line.program + command + " --help)";
}

const Option* FindOption(const std::vector<Option>& options, std::string_view name) {
    for (const Option& option : options)
        if (name == option.name) return &option;
    return nullptr;
}

// `text` broken into lines of at most `width` columns after `indent` columns (the first line's
// are already written).
std::string Wrapped(const std::string& text, std::size_t indent, std::size_t width) {
    std::string out;
    std::size_t column = indent;
    bool first = true;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find(' ', at);
        if (end == std::string::npos) end = text.size();
        const std::string word = text.substr(at, end - at);
        if (!first && column + 1 + word.size() > width) {
            out += "\n" + std::string(indent, ' ');
            column = indent;
        } else if (!first) {
            out += ' ';
            ++column;
        }
        out += word;
        column += word.size();
        first = false;
        at = end + 1;
    }
    return out + "\n";
}

std::string HelpLine(std::string_view name, std::string_view value, const std::string& help) {
    constexpr std::size_t kIndent = 21;
    constexpr std::size_t kWidth = 79;
    std::string line = "  " + std::string(name);
    if (!value.empty()) line += " " + std::string(value);
    // A name too long for its column has its help on the next line.
    if (line.size() + 1 > kIndent)
        line += "\n" + std::string(kIndent, ' ');
    else
        line.resize(kIndent, ' ');
    return line + Wrapped(help, kIndent, kWidth);
}

}  // namespace

Parsed ParseOptions(const std::vector<Option>& options, const std::vector<std::string>& args,
                    const Line& line) {
    Parsed parsed;
    bool onlyArguments = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string arg = args[i];
        if (onlyArguments || arg.empty() || arg[0] != '-' || arg == "-") {
            if (!line.arguments) {
                parsed.error =
                    "unexpected argument '" + arg.substr(0, kShownName) + "'" + SeeHelp(line);
                return parsed;
            }
            parsed.arguments.push_back(arg);
            continue;
        }
        if (arg == "--") {
            onlyArguments = true;
            continue;
        }
        std::string value;
        bool hasValue = false;
        if (const auto eq = arg.find('='); eq != std::string::npos && arg.rfind("--", 0) == 0) {
            value = arg.substr(eq + 1);
            arg.resize(eq);
            hasValue = true;
        }
        // From here on only the option's name is shown: a value may be a secret.
        if (arg == "--help" || arg == "-h") {
            if (hasValue) {
                parsed.error = arg + " takes no value";
                return parsed;
            }
            parsed.help = true;
            continue;
        }
        const Option* option = FindOption(options, arg);
        if (!option) {
            parsed.error = UnknownOption(arg, line);
            return parsed;
        }
        if (!option->value.empty() && !hasValue) {
            if (i + 1 >= args.size()) {
                parsed.error = arg + " needs a value";
                return parsed;
            }
            value = args[++i];
        } else if (option->value.empty() && hasValue) {
            parsed.error = arg + " takes no value";
            return parsed;
        }
        if (std::string wrong = option->set(value); !wrong.empty()) {
            parsed.error = option->name + " " + wrong;
            return parsed;
        }
    }
    return parsed;
}

std::string ApplyEnvironment(const std::vector<Option>& options, const EnvironmentFn& environment) {
    std::string error;
    if (!environment) return error;
    for (const Option& option : options) {
        if (option.environment.empty()) continue;
        const char* value = environment(option.environment.c_str());
        if (value && *value && !option.set(value).empty())
            error += std::string(error.empty() ? "" : "; ") + "environment " + option.environment +
                     ": bad value for " + option.name;
    }
    return error;
}

std::string OptionsHelp(const std::vector<Option>& options) {
    std::string text;
    for (const Option& option : options) {
        std::string help = option.help;
        if (!option.environment.empty() && !option.byDefault.empty())
            help += " (" + option.environment + ", " + option.byDefault + ")";
        else if (!option.environment.empty())
            help += " (" + option.environment + ")";
        else if (!option.byDefault.empty())
            help += " (" + option.byDefault + ")";
        text += HelpLine(option.name, option.value, help);
    }
    return text + HelpLine("--help", "", "this text (also -h)");
}

std::string ErrorLine(std::string_view program, std::string_view error) {
    return std::string(program) + ": " + std::string(error) + "\n";
}

std::string UnknownOption(std::string_view name, const Line& line) {
    const std::string forCommand = line.command.empty() ? "" : " for " + line.command;
    return "unknown option '" + std::string(name.substr(0, kShownName)) + "'" + forCommand +
           SeeHelp(line);
}

std::string Number(const std::string& text, int min, int max, int& out) {
    int value = 0;
    const char* end = text.data() + text.size();
    const auto [stop, ec] = std::from_chars(text.data(), end, value);
    if (text.empty() || ec != std::errc{} || stop != end || value < min || value > max)
        return "takes a number from " + std::to_string(min) + " to " + std::to_string(max);
    out = value;
    return "";
}

Setter SetText(std::string& field) {
    return [&field](const std::string& value) {
        field = value;
        return std::string();
    };
}

Setter SetNumber(int& field, int min, int max) {
    return [&field, min, max](const std::string& value) { return Number(value, min, max, field); };
}

Setter AddText(std::vector<std::string>& list) {
    return [&list](const std::string& value) {
        list.push_back(value);
        return std::string();
    };
}

Setter SetSwitch(bool& field) {
    return [&field](const std::string&) {
        field = true;
        return std::string();
    };
}

}  // namespace tavrin::cli

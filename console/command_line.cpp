#include "console/command_line.h"

#include <cstring>

#include "protocol/secret.h"
#include "protocol/text_codec.h"

namespace tavrin::console {
namespace {

// One line, unbuffered, so stdio keeps no copy of it. A line longer than the limit gives
// nothing.
std::optional<Secret> ReadLine(std::FILE* in) {
    std::setvbuf(in, nullptr, _IONBF, 0);
    Secret line;
    for (int c = std::fgetc(in); c != EOF && c != '\n'; c = std::fgetc(in)) {
        // + a carriage return before the line feed
        if (line.size() == kStdinLineLimit + 1) return std::nullopt;
        const char byte = static_cast<char>(c);
        line.Append(std::string_view(&byte, 1));
    }
    if (!line.empty() && line.Reveal().back() == '\r') line.Truncate(line.size() - 1);
    if (line.size() > kStdinLineLimit) return std::nullopt;
    return line;
}

}  // namespace

std::vector<std::string> ArgumentsFrom(int argc, char** argv) {
    std::vector<std::string> arguments;
    for (int i = 1; i < argc; ++i) arguments.emplace_back(argv[i]);
    return arguments;
}

std::optional<HostLogin> HostLoginFrom(std::vector<std::string> arguments, std::FILE* in) {
    if (arguments.size() < 4) return std::nullopt;
    HostLogin login;
    login.hostAddress = arguments[0];
    login.userName = arguments[1];
    if (arguments[2] == kPasswordFromStdin) {
        std::optional<Secret> line = ReadLine(in);
        if (!line) return std::nullopt;  // refused as an invalid argument
        login.password = std::move(*line);
    } else {
        login.password = std::move(arguments[2]);  // taken, so the argument is wiped
    }
    login.maintenanceFlag = AtoiPrefix(arguments[3]);
    return login;
}

void BlankPasswordArgument(char** ownArguments, std::size_t count) {
    if (count < 3 || ownArguments[2] == nullptr ||
        std::strcmp(ownArguments[2], kPasswordFromStdin) == 0)
        return;
    Secret::Take(ownArguments[2]).Wipe();
}

}  // namespace tavrin::console

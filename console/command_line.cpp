#include "console/command_line.h"

#include <array>
#include <cstring>

#include "protocol/secret_wipe.h"
#include "protocol/text_codec.h"

namespace tavrin::console {
namespace {

// One line into a fixed buffer, so no reallocation leaves a copy behind; unbuffered, so
// stdio keeps none either. A line longer than the limit gives nothing.
std::optional<std::string> ReadLine(std::FILE* in) {
    std::setvbuf(in, nullptr, _IONBF, 0);
    std::array<char, kStdinLineLimit + 1> buffer;  // + a carriage return before the line feed
    std::size_t n = 0;
    bool tooLong = false;
    for (int c = std::fgetc(in); c != EOF && c != '\n'; c = std::fgetc(in)) {
        if (n == buffer.size()) {
            tooLong = true;
            break;
        }
        buffer[n++] = static_cast<char>(c);
    }
    if (n > 0 && buffer[n - 1] == '\r') --n;
    std::optional<std::string> line;
    if (!tooLong && n <= kStdinLineLimit) line.emplace(buffer.data(), n);
    WipeSecret(buffer.data(), buffer.size());
    return line;
}

}  // namespace

std::vector<std::string> ArgumentsFrom(int argc, char** argv) {
    std::vector<std::string> arguments;
    for (int i = 1; i < argc; ++i) arguments.emplace_back(argv[i]);
    return arguments;
}

std::optional<HostLogin> HostLoginFrom(const std::vector<std::string>& arguments, std::FILE* in) {
    if (arguments.size() < 4) return std::nullopt;
    HostLogin login;
    login.hostAddress = arguments[0];
    login.userName = arguments[1];
    if (arguments[2] == kPasswordFromStdin) {
        std::optional<std::string> line = ReadLine(in);
        if (!line) return std::nullopt;  // refused as an invalid argument
        login.password = std::move(*line);
    } else {
        login.password = arguments[2];
    }
    login.maintenanceFlag = AtoiPrefix(arguments[3]);
    return login;
}

void BlankPasswordArgument(char** ownArguments, std::size_t count) {
    if (count < 3 || ownArguments[2] == nullptr ||
        std::strcmp(ownArguments[2], kPasswordFromStdin) == 0)
        return;
    WipeSecret(ownArguments[2], std::strlen(ownArguments[2]));
}

}  // namespace tavrin::console

// The console's command line on arbitrary arguments and standard input: the input holds up
// to five zero-separated arguments, then (after a sixth zero) what standard input gives.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "console/command_line.h"

// Splits the input into arguments and standard input, then checks the parsed login and the
// blanking of the password against results worked out here independently. Any mismatch aborts,
// which the fuzzer reports as a crash. Blanking runs on a copy, so the original arguments stay
// available for comparison.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> arguments;
    while (arguments.size() < 5) {
        const std::size_t zero = input.find('\0');
        if (zero == std::string_view::npos) {
            // A last piece without a closing zero still counts as an argument, but an empty one
            // does not: "a\0b" and "a\0b\0" both give two.
            if (!input.empty()) arguments.emplace_back(input);
            input = {};
            break;
        }
        arguments.emplace_back(input.substr(0, zero));
        input = input.substr(zero + 1);
    }
    std::string stdinBytes(input);
    std::FILE* in =
        stdinBytes.empty() ? nullptr : fmemopen(stdinBytes.data(), stdinBytes.size(), "r");
    const bool fromStdin =
        arguments.size() >= 4 && arguments[2] == tavrin::console::kPasswordFromStdin;
    // Without this return the parser would be handed the process's real standard input and could
    // wait on it.
    if (fromStdin && in == nullptr) return 0;  // nothing to read from: not this case
    const auto login = tavrin::console::HostLoginFrom(arguments, in ? in : stdin);
    if (in) std::fclose(in);

    if (arguments.size() < 4) {
        if (login) std::abort();
    } else if (!fromStdin) {
        if (!login || login->password != arguments[2]) std::abort();
    } else {
        // The expected password is the first line without its line end, so "pw\r\nrest" gives
        // "pw". The limit applies after the '\r' is dropped, and a longer line must give no login.
        std::string line = stdinBytes.substr(0, stdinBytes.find('\n'));
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const bool fits = line.size() <= tavrin::console::kStdinLineLimit;
        if (login.has_value() != fits) std::abort();
        if (login && login->password != line) std::abort();
    }
    if (login && (login->hostAddress != arguments[0] || login->userName != arguments[1]))
        std::abort();

    // Blanking: the third argument's bytes become zeros, nothing else changes.
    std::vector<std::string> memory = arguments;
    std::vector<char*> argv;
    // These pointers go into the strings of memory, which must not be resized until the comparison
    // is done.
    for (std::string& a : memory) argv.push_back(a.data());
    tavrin::console::BlankPasswordArgument(argv.data(), argv.size());
    for (std::size_t i = 0; i < memory.size(); ++i) {
        // "secret" must become six zero bytes with its length kept, whereas a lone "-" stays as it
        // is.
        const bool blanked = i == 2 && std::strcmp(arguments[2].c_str(), "-") != 0;
        const std::string c_string = arguments[i].substr(0, arguments[i].find('\0'));
        const std::string expected =
            blanked ? std::string(c_string.size(), '\0') + arguments[i].substr(c_string.size())
                    : arguments[i];
        if (memory[i] != expected) std::abort();
    }
    return 0;
}

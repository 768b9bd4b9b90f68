// The network dialog's texts: the dotted values read from a host, and the title encoder. The
// assignment it sends never holds a second assignment, whatever the title: one '=' per name
// and the encoded title after "&title=" decodes back to the title's bytes.
#include <array>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "console/network_values.h"

namespace {

int Hex(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    // Value and title, split at the first line feed.
    const std::size_t split = input.find('\n');
    const std::string_view value = input.substr(0, split);
    const std::string_view title =
        split == std::string_view::npos ? std::string_view() : input.substr(split + 1);

    std::array<std::string, 17> numbers;
    numbers.fill("0");
    if (const auto four = tavrin::console::FourNumbers(value)) {
        if (value.empty() || value.front() < '0' || value.front() > '9') std::abort();
        for (int i = 0; i < 4; ++i) {
            const std::string& n = (*four)[i];
            if (n.empty() || std::to_string(std::atoi(n.c_str())) != n) std::abort();
            numbers[i] = numbers[i + 4] = numbers[i + 8] = numbers[i + 12] = n;
        }
    }

    const std::string encoded = tavrin::console::EncodeTitle(title);
    std::string decoded;
    for (std::size_t i = 0; i < encoded.size(); ++i) {
        const auto byte = static_cast<unsigned char>(encoded[i]);
        if (byte <= 0x20 || byte == 0x7F || byte == '&' || byte == '=' || byte == '#' ||
            byte == '+')
            std::abort();
        if (byte != '%') {
            decoded.push_back(encoded[i]);
            continue;
        }
        if (i + 2 >= encoded.size()) std::abort();
        const int high = Hex(encoded[i + 1]), low = Hex(encoded[i + 2]);
        if (high < 0 || low < 0) std::abort();
        decoded.push_back(static_cast<char>(high * 16 + low));
        i += 2;
    }
    if (decoded != title) std::abort();

    const std::string assignment = tavrin::console::NetworkAssignment(numbers, encoded);
    std::size_t equals = 0, ampersands = 0;
    for (char c : assignment) {
        equals += c == '=';
        ampersands += c == '&';
    }
    if (equals != 6 || ampersands != 5) std::abort();
    const std::size_t at = assignment.rfind("&title=");
    if (at == std::string::npos || assignment.substr(at + 7) != encoded) std::abort();
    return 0;
}

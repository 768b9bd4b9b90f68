#include "console/network_values.h"

#include <vector>

#include "protocol/host_vocabulary.h"
#include "protocol/text_codec.h"

namespace tavrin::console {

std::optional<std::array<std::string, 4>> FourNumbers(std::string_view value) {
    std::vector<std::string> numbers;
    if (SplitNumberList(value, '.', numbers) != 0 || numbers.size() < 4) return std::nullopt;
    // Every one of the first four parts must start with a digit: "a.b.c.d" is no address.
    std::string_view rest = value;
    for (int i = 0; i < 4; ++i) {
        if (rest.empty() || rest.front() < '0' || rest.front() > '9') return std::nullopt;
        const std::size_t dot = rest.find('.');
        rest = dot == std::string_view::npos ? std::string_view() : rest.substr(dot + 1);
    }
    return std::array<std::string, 4>{numbers[0], numbers[1], numbers[2], numbers[3]};
}

std::string EncodeTitle(std::string_view hostBytes) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(hostBytes.size());
    for (const char c : hostBytes) {
        const auto byte = static_cast<unsigned char>(c);
        const bool plain = byte > 0x20 && byte != 0x7F && byte != '&' && byte != '=' &&
                           byte != '#' && byte != '%' && byte != '+';
        if (plain) {
            out.push_back(c);
        } else {
            out.push_back('%');
            out.push_back(kHex[byte >> 4]);
            out.push_back(kHex[byte & 0x0F]);
        }
    }
    return out;
}

std::string NetworkAssignment(const std::array<std::string, 17>& n, std::string_view title) {
    const auto quad = [&n](int first) {
        return n[first] + '.' + n[first + 1] + '.' + n[first + 2] + '.' + n[first + 3];
    };
    const auto assign = [](std::string_view name) { return std::string(name) + "="; };
    std::string text = assign(host::kNetIp) + quad(0) + "&" + assign(host::kNetmask) + quad(4) +
                       "&" + assign(host::kGateway) + quad(8) + "&" + assign(host::kDnsIp) +
                       quad(12) + "&" + assign(host::kHttpPort) + n[16] + "&" +
                       assign(host::kTitle);
    text.append(title);
    return text;
}

}  // namespace tavrin::console

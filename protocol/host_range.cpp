/*
 * Turns host texts into IPv4 addresses held as numbers, the first part in the highest byte, so
 * that a range is plain counting. ParseHostText reads one address, a dash range or a prefix range
 * and reports failure in the list's error; ParseHostTexts joins several and drops duplicates. A
 * range's size is checked against kWidestPrefix before its addresses are added.
 */
#include "protocol/host_range.h"

#include <algorithm>
#include <charconv>
#include <unordered_set>

namespace tavrin {
namespace {

std::optional<unsigned> ParseNumber(std::string_view text, unsigned max) {
    // Three characters at most keep the value far from overflow; "0" passes and "010" does not.
    // from_chars takes no sign for an unsigned value, so "+1" and "-1" fail too.
    if (text.empty() || text.size() > 3 || (text.size() > 1 && text[0] == '0')) return std::nullopt;
    unsigned value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc{} || end != text.data() + text.size() || value > max) return std::nullopt;
    return value;
}

}  // namespace

std::optional<std::uint32_t> ParseAddress(std::string_view text) {
    std::uint32_t address = 0;
    for (int part = 0; part < 4; ++part) {
        // The last part takes the whole remainder, so in "1.2.3.4.5" it is "4.5", which
        // ParseNumber refuses.
        const std::size_t dot = part < 3 ? text.find('.') : text.size();
        if (dot == std::string_view::npos) return std::nullopt;
        const auto value = ParseNumber(text.substr(0, dot), 255);
        if (!value) return std::nullopt;
        address = address << 8 | *value;
        text = part < 3 ? text.substr(dot + 1) : std::string_view{};
    }
    return address;
}

std::string AddressText(std::uint32_t a) {
    return std::to_string(a >> 24) + '.' + std::to_string(a >> 16 & 255) + '.' +
           std::to_string(a >> 8 & 255) + '.' + std::to_string(a & 255);
}

bool IsRangeText(std::string_view text) {
    return text.find('/') != std::string_view::npos || text.find('-') != std::string_view::npos;
}

HostList ParseHostText(std::string_view text) {
    HostList list;
    const std::string shown(text.substr(0, 64));
    const std::size_t slash = text.find('/');
    const std::size_t dash = slash == std::string_view::npos ? text.find('-') : text.npos;
    // A mark that was not found is npos, so min cuts at the one present or keeps the whole text.
    const auto address = ParseAddress(text.substr(0, std::min(slash, dash)));
    if (!address) {
        list.error =
            "malformed address or range '" + shown + "' (want A.B.C.D, A.B.C.D/N or A.B.C.D-E)";
        return list;
    }
    if (dash != std::string_view::npos) {
        // The end: a whole address, or the last number alone.
        const std::string_view end = text.substr(dash + 1);
        std::optional<std::uint32_t> last = ParseAddress(end);
        if (!last && end.find('.') == std::string_view::npos)
            if (const auto n = ParseNumber(end, 255)) last = (*address & ~0xFFu) | *n;
        if (!last || *last < *address) {
            list.error = "malformed range '" + shown +
                         "' (want A.B.C.D-E or A.B.C.D-W.X.Y.Z, the end not below the start)";
            return list;
        }
        if (*last - *address >= (1u << (32 - kWidestPrefix))) {
            list.error = "range '" + shown + "' is larger than a /16; split it";
            return list;
        }
        for (std::uint32_t a = *address;; ++a) {
            list.addresses.push_back(a);
            if (a == *last) break;
        }
        return list;
    }
    if (slash == std::string_view::npos) {
        list.addresses.push_back(*address);
        return list;
    }
    const auto prefix = ParseNumber(text.substr(slash + 1), 32);
    if (!prefix) {
        list.error = "malformed range '" + shown + "' (the prefix is a number from 16 to 32)";
        return list;
    }
    if (static_cast<int>(*prefix) < kWidestPrefix) {
        list.error = "range '" + shown + "' is larger than a /16; split it into /16 ranges";
        return list;
    }
    const std::uint32_t size = *prefix == 32 ? 1u : 1u << (32 - *prefix);
    const std::uint32_t network = *address & ~(size - 1);
    const bool edges = size >= 4;  // network and broadcast addresses are no hosts
    for (std::uint32_t i = edges ? 1 : 0; i < (edges ? size - 1 : size); ++i)
        list.addresses.push_back(network + i);
    return list;
}

HostList ParseHostTexts(const std::vector<std::string>& texts) {
    HostList all;
    std::unordered_set<std::uint32_t> seen;
    for (const std::string& text : texts) {
        HostList one = ParseHostText(text);
        // The first text that fails ends the call with its error, and the addresses gathered so
        // far are dropped.
        if (!one.error.empty()) return one;
        for (std::uint32_t a : one.addresses)
            if (seen.insert(a).second) all.addresses.push_back(a);
    }
    return all;
}

}  // namespace tavrin

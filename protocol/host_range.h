#pragma once
// Host addresses as the operator writes them: one dotted IPv4 address or a CIDR range. One
// parser for every program that takes host addresses on its command line.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavrin {

// A range wider than this prefix is refused: a /16 already means 65,534 probes.
inline constexpr int kWidestPrefix = 16;

// Strict dotted quad: four decimal numbers 0..255 without leading zeros. Host byte order.
std::optional<std::uint32_t> ParseAddress(std::string_view text);
std::string AddressText(std::uint32_t address);

struct HostList {
    std::vector<std::uint32_t> addresses;  // in order; empty with error set when refused
    std::string error;                     // one line, without the program name
};

// "A.B.C.D" or "A.B.C.D/N" (N from 16 to 32). A range leaves out its network and broadcast
// addresses (from /30 down; /31 and /32 keep every address).
HostList ParseHostText(std::string_view text);

// Every text in turn, duplicates dropped (first position kept); the first refusal wins.
HostList ParseHostTexts(const std::vector<std::string>& texts);

}  // namespace tavrin

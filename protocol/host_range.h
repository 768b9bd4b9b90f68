#pragma once
// Host addresses as the operator writes them: one dotted IPv4 address, a CIDR range or a range
// from one address to another. One parser for every program that takes host addresses on its
// command line.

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

// "A.B.C.D", "A.B.C.D/N" (N from 16 to 32), "A.B.C.D-E" (the last number up to E) or
// "A.B.C.D-W.X.Y.Z" (at most as many addresses as a /16). A CIDR range leaves out its network
// and broadcast addresses (from /30 down; /31 and /32 keep every address); an a-b range keeps
// every address from a to b.
HostList ParseHostText(std::string_view text);

// Whether text names a range (of either form) rather than one address.
bool IsRangeText(std::string_view text);

// Every text in turn, duplicates dropped (first position kept); the first refusal wins.
HostList ParseHostTexts(const std::vector<std::string>& texts);

}  // namespace tavrin

#pragma once
// Moves the host's address on its link with "ip addr", run directly (no shell).

#include <string>
#include <vector>

namespace tavrin::hostsim {

// Runs argv (searched on PATH) and waits; false with error (its stderr) when it fails.
bool RunProgram(const std::vector<std::string>& argv, std::string& error);

bool AddAddress(const std::string& iface, const std::string& address, int prefix,
                std::string& error);
bool DeleteAddress(const std::string& iface, const std::string& address, int prefix,
                   std::string& error);

}  // namespace tavrin::hostsim

#pragma once
// TavrinPatrol's command line:
//
//   TavrinPatrol [--grid CxR] [--rotate SECONDS] [--keyframes] [--credentials FILE]
//                [--data-dir DIR] [ADDRESS|RANGE ...]
//
// Addresses and ranges in tavrinctl's syntax (protocol/host_range.h). Plain C++.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "patrol/wall_pages.h"

namespace tavrin::patrol {

// A wall of more hosts is refused: nobody watches 64 pages, and a mistyped /16 would start
// 65,534 tiles.
inline constexpr std::size_t kMostHosts = 1024;
inline constexpr int kLongestRotateSeconds = 3600;

struct PatrolOptions {
    std::optional<GridSize> grid;  // none: DefaultGrid of the hosts
    int rotateSeconds = 0;         // 0: no rotation
    bool keyframes = false;
    std::string credentialsFile;           // tavrinctl's credentials file, instead of the store
    std::string dataDirectory;             // where nothing.db is; empty: the searcher's default
    std::vector<std::uint32_t> addresses;  // empty: discovery
    bool help = false;
    bool version = false;
};

// The options, or nullopt with a one-line error (without the program's name).
std::optional<PatrolOptions> ParsePatrolOptions(const std::vector<std::string>& args,
                                                std::string& error);

std::string PatrolUsage();

}  // namespace tavrin::patrol

#pragma once
// Whether this process runs inside scripts/lanrig: in a network namespace other than the
// machine's one, which the rig names in TAVRIN_RIG_OUTER_NETNS while it lives. A rig's
// variables copied into a shell of the machine are not enough: what broadcasts or sweeps must
// never run there.

#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace tavrin::test {

inline bool InsideRig() {
    const char* hosts = std::getenv("TAVRIN_RIG_HOSTS");
    const char* outer = std::getenv("TAVRIN_RIG_OUTER_NETNS");
    if (hosts == nullptr || *hosts == 0 || outer == nullptr || *outer == 0) return false;
    std::error_code error;
    const auto machine = std::filesystem::read_symlink(outer, error);
    if (error) return false;
    const auto here = std::filesystem::read_symlink("/proc/self/ns/net", error);
    return !error && here != machine;
}

}  // namespace tavrin::test

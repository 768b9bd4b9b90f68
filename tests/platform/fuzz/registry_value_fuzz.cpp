// A stored registry value of arbitrary bytes, read with a limit from the input's first two
// bytes, then decoded as the browser window decodes the zone values and the pop-up manager.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "console/browser/browser_policy.h"
#include "platform/registry.h"

namespace reg = tavrin::platform;

namespace {
// Writes the input as the value file of one fixed key, reads it back through the registry calls
// and aborts when the result differs from what is worked out here from the same bytes.
// LLVMFuzzerInitialize has to run first: it makes the store and sets g_valueFile, which later runs
// truncate and refill, so no value carries over. After the two limit bytes come four bytes of
// type, then the data.
std::string g_valueFile;
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    static char root[] = "/tmp/tavrin-registry-fuzz-XXXXXX";
    if (!::mkdtemp(root)) std::abort();
    ::setenv("TAVRIN_REGISTRY_ROOT", root, 1);
    // Needs the root set above, as the hive's directory is looked up under it.
    if (!reg::SeedKey(reg::Hive::CurrentUser, "K")) std::abort();
    g_valueFile = reg::HiveDirectory(reg::Hive::CurrentUser) + "/K/v.value";
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    // Low byte first, so 0x90 0x01 gives 400; the range is 0 to 65535.
    const std::uint32_t limit = data[0] | (data[1] << 8);
    const std::string stored(reinterpret_cast<const char*>(data) + 2, size - 2);
    const int fd = ::open(g_valueFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0 || ::write(fd, stored.data(), stored.size()) != static_cast<ssize_t>(stored.size()))
        std::abort();
    ::close(fd);

    reg::HKEY key = nullptr;
    if (reg::RegOpenKeyExA(reg::Hive::CurrentUser, "K", reg::KEY_READ, &key) != reg::ERROR_SUCCESS)
        std::abort();
    std::uint32_t type = 0, got = limit;
    std::string value = "untouched";
    // The file is "v.value" but the name asked for is "V", so the lookup must ignore case.
    const long rc = reg::RegQueryValueExA(key, "V", &type, &value, &got);
    reg::RegCloseKey(key);

    if (stored.size() < 4) {
        if (rc != reg::ERROR_FILE_NOT_FOUND) std::abort();
        return 0;
    }
    const std::string bytes = stored.substr(4);
    const std::uint32_t storedType =
        static_cast<unsigned char>(stored[0]) | static_cast<unsigned char>(stored[1]) << 8 |
        static_cast<unsigned char>(stored[2]) << 16 |
        static_cast<std::uint32_t>(static_cast<unsigned char>(stored[3])) << 24;
    // Checked before the limit, because the type is reported even when the data is refused.
    if (type != storedType) std::abort();
    if (bytes.size() > limit) {
        if (rc != reg::ERROR_MORE_DATA || value != "untouched" || got != bytes.size()) std::abort();
        return 0;
    }
    if (rc != reg::ERROR_SUCCESS || value != bytes || got != bytes.size()) std::abort();

    const auto action = tavrin::console::DecodeZoneAction(type, value);
    if (action.has_value() != (type == reg::REG_DWORD && value.size() == 4)) std::abort();
    if (action &&
        (*action == tavrin::console::ZoneAction::Allow) != (value == std::string(4, '\0')))
        std::abort();
    std::string text = value;
    // Only one ending NUL is dropped: "no" and "No\0" count as no, "no\0\0" does not.
    if (!text.empty() && text.back() == '\0') text.pop_back();
    const bool no = text.size() == 2 && (text[0] | 0x20) == 'n' && (text[1] | 0x20) == 'o';
    if (tavrin::console::DecodePopupManagerOff(type, value) != (type == reg::REG_SZ && no))
        std::abort();
    return 0;
}

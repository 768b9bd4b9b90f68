#pragma once
// A small registry of our own, with only the operations the programs use. Keys are opened,
// never created; values are typed byte strings. One file-backed store per hive:
//   HKEY_CURRENT_USER   $TAVRIN_REGISTRY_ROOT/HKEY_CURRENT_USER, else
//                       ${XDG_CONFIG_HOME:-~/.config}/tavrin/registry/HKEY_CURRENT_USER
//   HKEY_LOCAL_MACHINE  $TAVRIN_REGISTRY_ROOT/HKEY_LOCAL_MACHINE, else
//                       /etc/tavrin/registry/HKEY_LOCAL_MACHINE
//   defaults for users  $TAVRIN_REGISTRY_ROOT/DEFAULT_USER, else /etc/tavrin/registry/DEFAULT_USER
// A user's HKEY_CURRENT_USER store that does not exist yet is made as a copy of the machine's
// defaults at that user's first use (as a new profile gets its defaults); one that exists is
// never touched by this.
// The install step seeds the keys a Windows installation has (VLC, zones, New Windows):
// tavrin-registry-seed. A key is a directory, a value a file in it; HKEY_CURRENT_USER is kept
// owner-only (0700/0600), HKEY_LOCAL_MACHINE and the defaults readable by all (0755/0644). A key
// directory or value file whose owner write bit is clear refuses writes with ERROR_ACCESS_DENIED,
// also for root; a key opened with KEY_READ refuses them too.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace tavrin::platform {

enum class Hive { CurrentUser, LocalMachine, DefaultUser };

inline constexpr std::uint32_t KEY_READ = 0x20019;
inline constexpr std::uint32_t KEY_ALL_ACCESS = 0xF003F;
inline constexpr std::uint32_t REG_SZ = 1;
inline constexpr std::uint32_t REG_DWORD = 4;

// Results as the platform gives them.
inline constexpr long ERROR_SUCCESS = 0;
inline constexpr long ERROR_FILE_NOT_FOUND = 2;
inline constexpr long ERROR_ACCESS_DENIED = 5;
inline constexpr long ERROR_MORE_DATA = 234;

class RegistryKey;
using HKEY = RegistryKey*;

// Opens an existing key (path with "\\" separators, case-insensitive like the platform).
// Never creates one: a missing key gives ERROR_FILE_NOT_FOUND.
long RegOpenKeyExA(Hive hive, std::string_view subKey, std::uint32_t access, HKEY* result);
// Reads a value's data (type not checked by callers). *size is the buffer limit in bytes on
// entry and the data size on return; data longer than the limit gives ERROR_MORE_DATA.
long RegQueryValueExA(HKEY key, std::string_view name, std::uint32_t* type, std::string* data,
                      std::uint32_t* size);
// Writes a value of the given type with exactly these bytes (needs KEY_ALL_ACCESS).
long RegSetValueExA(HKEY key, std::string_view name, std::uint32_t type, std::string_view data);
long RegFlushKey(HKEY key);
long RegCloseKey(HKEY key);

// An open key that closes itself: UniqueHKEY key(opened);
struct RegCloseKeyDeleter {
    void operator()(HKEY key) const { RegCloseKey(key); }
};
using UniqueHKEY = std::unique_ptr<RegistryKey, RegCloseKeyDeleter>;

// For the install step, the demo and tests: make a key with all its parents in a hive.
bool SeedKey(Hive hive, std::string_view subKey);
// Where a hive's store lives (see above).
std::string HiveDirectory(Hive hive);

}  // namespace tavrin::platform

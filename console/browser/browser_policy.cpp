/*
 * Turns three per-user registry values into the permissions of the browser window.
 * ReadBrowserPolicy() opens each key through an OpenKey, fetches type and raw bytes with Read(),
 * and passes them to a decoder that checks both. A missing or malformed value leaves scripts or
 * plugins empty and popups false.
 */
#include "console/browser/browser_policy.h"

#include <cstdint>
#include <string_view>

#include "platform/registry.h"

namespace tavrin::console {
namespace {

namespace reg = tavrin::platform;

constexpr const char* kZoneKey =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings\\Zones\\";
constexpr const char* kNewWindowsKey = "Software\\Microsoft\\Internet Explorer\\New Windows";
// Longer values are not ours: nothing bigger is read.
constexpr std::uint32_t kValueLimit = 16;

struct Value {
    std::uint32_t type = 0;
    std::string data;
};

std::optional<Value> Read(reg::HKEY key, std::string_view name) {
    Value v;
    std::uint32_t size = kValueLimit;
    if (reg::RegQueryValueExA(key, name, &v.type, &v.data, &size) != reg::ERROR_SUCCESS)
        return std::nullopt;
    return v;
}

class OpenKey {
  public:
    explicit OpenKey(const std::string& path) {
        if (reg::RegOpenKeyExA(reg::Hive::CurrentUser, path, reg::KEY_READ, &key_) !=
            reg::ERROR_SUCCESS)
            key_ = nullptr;
    }
    ~OpenKey() {
        if (key_ != nullptr) reg::RegCloseKey(key_);
    }
    OpenKey(const OpenKey&) = delete;
    OpenKey& operator=(const OpenKey&) = delete;
    reg::HKEY get() const { return key_; }

  private:
    reg::HKEY key_ = nullptr;
};

}  // namespace

std::optional<ZoneAction> DecodeZoneAction(unsigned type, const std::string& data) {
    if (type != reg::REG_DWORD || data.size() != 4) return std::nullopt;
    std::uint32_t v = 0;
    // Takes the highest byte first: the stored bytes 03 00 00 00 shift in as 0, 0, 0, 3 and give
    // 3, hence Refuse. The cast keeps bytes above 127 from being sign-extended.
    for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(data[i]);
    return v == 0 ? ZoneAction::Allow : ZoneAction::Refuse;
}

bool DecodePopupManagerOff(unsigned type, const std::string& data) {
    if (type != reg::REG_SZ) return false;
    std::string_view text(data);
    // A registry string may be stored with or without its terminator. One zero is cut; with two,
    // the remaining zero makes the size 3 and the test fails.
    if (!text.empty() && text.back() == '\0') text.remove_suffix(1);
    return text.size() == 2 && (text[0] == 'n' || text[0] == 'N') &&
           (text[1] == 'o' || text[1] == 'O');
}

BrowserPolicy ReadBrowserPolicy() {
    BrowserPolicy policy;
    // The key stays open for both reads and closes at the end of the if statement.
    if (OpenKey zone(kZoneKey + std::to_string(kHostPageZone)); zone.get() != nullptr) {
        if (auto v = Read(zone.get(), "1400")) policy.scripts = DecodeZoneAction(v->type, v->data);
        if (auto v = Read(zone.get(), "1200")) policy.plugins = DecodeZoneAction(v->type, v->data);
    }
    if (OpenKey windows(kNewWindowsKey); windows.get() != nullptr) {
        if (auto v = Read(windows.get(), "PopupMgr"))
            policy.popups = DecodePopupManagerOff(v->type, v->data);
    }
    return policy;
}

}  // namespace tavrin::console

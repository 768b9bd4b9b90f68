#pragma once
// What the browser window allows a host's pages, read from the settings 配置IE writes:
// the Internet zone's action values and the pop-up manager. Plain C++, no Qt.

#include <optional>
#include <string>

namespace tavrin::console {

// The zone whose values apply: a host's page has a dotted address, which Internet Explorer
// puts in the Internet zone.
inline constexpr int kHostPageZone = 3;

// A zone action's value as Internet Explorer defines it: 0 allows, 1 asks, 3 refuses. The
// window cannot ask, so only 0 allows.
enum class ZoneAction { Allow, Refuse };

struct BrowserPolicy {
    std::optional<ZoneAction> scripts;  // "1400" active scripting; none: the engine's default
    std::optional<ZoneAction> plugins;  // "1200" run controls and plug-ins; none: default
    bool popups = false;                // "PopupMgr" is "no": the pop-up manager is off
};

// Decodes one value as it is stored: a REG_DWORD of exactly 4 bytes, little endian.
std::optional<ZoneAction> DecodeZoneAction(unsigned type, const std::string& data);
// True for a REG_SZ "no" (letter case ignored, one terminating zero allowed).
bool DecodePopupManagerOff(unsigned type, const std::string& data);

// Reads the current user's values; a missing key or value leaves its part at its default.
BrowserPolicy ReadBrowserPolicy();

}  // namespace tavrin::console

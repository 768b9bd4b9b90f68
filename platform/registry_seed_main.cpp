// tavrin-registry-seed: gives a store the keys a Windows workstation with VLC has, so the
// searcher finds VLC's directory and 配置IE finds its keys.
//
//   tavrin-registry-seed [--vlc-dir DIR] [--no-vlc] [--user-only | --machine-only]
//
// HKEY_LOCAL_MACHINE: SoftWare\VideoLAN\VLC (InstallDir) and
// SoftWare\Clients\Media\VLC\InstallInfo (ReinstallCommand "\"DIR/spad-setup.exe\"", whose
// text after its first character and before the installer's name is DIR/).
// HKEY_CURRENT_USER: the five zone keys and Internet Explorer's "New Windows" key, empty;
// the same keys in the machine's defaults for users, from which every user's own store is
// made at that user's first use (--machine-only writes the machine's part: VLC's keys and
// these defaults; --user-only only the running user's store).
// The store is the one registry.h describes (TAVRIN_REGISTRY_ROOT for a store of its own).
// Existing values are overwritten; nothing is removed. Exit status 0 when all was written.
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/registry.h"

#ifndef TAVRIN_VLC_INSTALL_DIR
#define TAVRIN_VLC_INSTALL_DIR "/usr/lib/x86_64-linux-gnu/vlc"
#endif

using namespace tavrin::platform;

namespace {

bool WriteString(Hive hive, const char* subKey, const char* name, const std::string& text) {
    if (!SeedKey(hive, subKey)) return false;
    HKEY key = nullptr;
    if (RegOpenKeyExA(hive, subKey, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS) return false;
    // REG_SZ data carries its terminating zero byte, as the platform stores it.
    bool ok = RegSetValueExA(key, name, REG_SZ, std::string_view(text.c_str(), text.size() + 1)) ==
              ERROR_SUCCESS;
    RegFlushKey(key);
    RegCloseKey(key);
    return ok;
}

// The keys 配置IE writes its values into.
bool SeedBrowserKeys(Hive hive) {
    bool ok = true;
    for (int zone = 0; zone <= 4; ++zone) {
        std::string key =
            "Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings\\Zones\\" +
            std::to_string(zone);
        ok &= SeedKey(hive, key);
    }
    return SeedKey(hive, "Software\\Microsoft\\Internet Explorer\\New Windows") && ok;
}

int Usage() {
    std::fprintf(stderr,
                 "usage: tavrin-registry-seed [--vlc-dir DIR] [--no-vlc] "
                 "[--user-only | --machine-only]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::string vlcDir = TAVRIN_VLC_INSTALL_DIR;
    bool vlc = true, user = true, machine = true;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--vlc-dir") && i + 1 < argc) {
            vlcDir = argv[++i];
        } else if (!std::strcmp(argv[i], "--no-vlc")) {
            vlc = false;
        } else if (!std::strcmp(argv[i], "--user-only")) {
            machine = false;
        } else if (!std::strcmp(argv[i], "--machine-only")) {
            user = false;
        } else {
            return Usage();
        }
    }
    while (vlcDir.size() > 1 && vlcDir.back() == '/') vlcDir.pop_back();

    bool ok = true;
    if (machine && vlc) {
        ok &= WriteString(Hive::LocalMachine, "SoftWare\\VideoLAN\\VLC", "InstallDir", vlcDir);
        ok &= WriteString(Hive::LocalMachine, "SoftWare\\Clients\\Media\\VLC\\InstallInfo",
                          "ReinstallCommand", "\"" + vlcDir + "/spad-setup.exe\"");
    }
    // Defaults first: a user store made at the first use below then already has them.
    if (machine) ok &= SeedBrowserKeys(Hive::DefaultUser);
    if (user) ok &= SeedBrowserKeys(Hive::CurrentUser);
    if (!ok) std::fprintf(stderr, "tavrin-registry-seed: could not write every key\n");
    return ok ? 0 : 1;
}

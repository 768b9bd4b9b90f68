#include "preview/vlc_handle.h"

#include <malloc.h>
#include <vlc/vlc.h>

#include <cstdlib>
#include <mutex>
#include <vector>

namespace tavrin::preview {

namespace {
// Measured on a wall reconnecting all day: two arenas keep the resident size flat.
constexpr int kMallocArenas = 2;
}  // namespace

libvlc_instance_t* NewVlcInstance(int argc, const char* const* argv) {
    static std::once_flag capped;
    std::call_once(capped, [] {
        if (std::getenv("MALLOC_ARENA_MAX") == nullptr) mallopt(M_ARENA_MAX, kMallocArenas);
    });
    std::vector<const char*> arguments(argv, argv + argc);
    // What VLC's modules say while they are probed and loaded (before the program reads the
    // log) and libavformat's own printing, off stderr unless VLC_VERBOSE asks for it.
    if (!VlcVerboseSet()) arguments.insert(arguments.begin(), "--quiet");
    return libvlc_new(static_cast<int>(arguments.size()), arguments.data());
}

bool VlcVerboseSet() {
    const char* set = std::getenv("VLC_VERBOSE");
    return set != nullptr && *set != '\0';
}

void ReleaseVlcInstance(libvlc_instance_t* instance) { libvlc_release(instance); }

void StopAndReleaseVlcPlayer(libvlc_media_player_t* player) {
    libvlc_media_player_stop(player);
    libvlc_media_player_release(player);
}

}  // namespace tavrin::preview

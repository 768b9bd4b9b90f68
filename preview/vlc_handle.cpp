#include "preview/vlc_handle.h"

#include <vlc/vlc.h>

namespace tavrin::preview {

void ReleaseVlcInstance(libvlc_instance_t* instance) { libvlc_release(instance); }

void StopAndReleaseVlcPlayer(libvlc_media_player_t* player) {
    libvlc_media_player_stop(player);
    libvlc_media_player_release(player);
}

}  // namespace tavrin::preview

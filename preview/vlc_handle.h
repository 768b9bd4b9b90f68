#pragma once
// Owners of the libvlc objects the console keeps: each releases its object when it goes or
// is given another, and reads as the raw pointer for the libvlc calls.

#include <utility>

struct libvlc_instance_t;
struct libvlc_media_player_t;

namespace tavrin::preview {

template <typename T, void (*Release)(T*)>
class VlcHandle {
  public:
    VlcHandle() = default;
    explicit VlcHandle(T* object) noexcept : object_(object) {}
    ~VlcHandle() { reset(); }
    VlcHandle(const VlcHandle&) = delete;
    VlcHandle& operator=(const VlcHandle&) = delete;

    void reset(T* object = nullptr) noexcept {
        if (T* old = std::exchange(object_, object)) Release(old);
    }
    T* get() const noexcept { return object_; }
    operator T*() const noexcept { return object_; }

  private:
    T* object_ = nullptr;
};

void ReleaseVlcInstance(libvlc_instance_t* instance);
// Stops the player first: a player is released only when it no longer draws.
void StopAndReleaseVlcPlayer(libvlc_media_player_t* player);

using VlcInstance = VlcHandle<libvlc_instance_t, ReleaseVlcInstance>;
using VlcPlayer = VlcHandle<libvlc_media_player_t, StopAndReleaseVlcPlayer>;

// libvlc_new with these arguments, for a program's previews. Before the first instance the
// C library's malloc is held to a few arenas (unless MALLOC_ARENA_MAX says otherwise): every
// player's threads otherwise leave about 2 MB of freed memory in arenas of their own that
// malloc_trim does not give back, for each reconnect, all day long.
// libvlc is quiet (--quiet, which also quiets libavformat in VLC's modules and the project's
// plugin) unless VLC_VERBOSE is set.
libvlc_instance_t* NewVlcInstance(int argc, const char* const* argv);
bool VlcVerboseSet();

}  // namespace tavrin::preview

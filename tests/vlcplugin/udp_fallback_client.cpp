// Two roles for the UDP fallback test (udp_fallback_test.py runs each in its own namespace):
//   udp_fallback_client relay LISTEN_ADDR PORT TARGET_PORT SECONDS
//       forwards TCP connections on LISTEN_ADDR:PORT to 127.0.0.1:TARGET_PORT, so the host
//       sees its client at 127.0.0.1 and sends RTP over UDP where no player listens;
//   udp_fallback_client play URL ARTIFACT
//       plays URL with the default transport (UDP first) and exits 0 once a picture shows.

#include <X11/Xlib.h>
#include <vlc/vlc.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/vlcplugin/vlc_test_support.h"
#include "vlcplugin/plugin_path.h"

using namespace vlctest;

namespace {

int Play(const std::string& url, const std::string& artifact) {
    XInitThreads();
    Xvfb xvfb;
    if (!xvfb.ok()) return 2;
    setenv("DISPLAY", xvfb.name().c_str(), 1);
    VideoWindow window(xvfb.name(), 640, 360);
    AddPluginDirToVlcPath(std::filesystem::read_symlink("/proc/self/exe").string());
    libvlc_instance_t* vlc = libvlc_new(0, nullptr);
    if (!vlc) return 2;
    libvlc_media_t* media = libvlc_media_new_location(vlc, url.c_str());
    libvlc_media_player_t* mp = libvlc_media_player_new_from_media(media);
    libvlc_media_release(media);
    libvlc_media_player_set_xwindow(mp, static_cast<uint32_t>(window.id()));
    libvlc_media_player_play(mp);
    bool picture = false;
    Image shot;
    for (int waited = 0; waited < 15000 && !picture; waited += 50) {
        shot = window.grab();
        picture = shot.looksLikePicture();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (!artifact.empty()) shot.savePng(artifact);
    libvlc_media_player_stop(mp);
    libvlc_media_player_release(mp);
    libvlc_release(vlc);
    std::printf(picture ? "picture shown\n" : "no picture within 15 s\n");
    return picture ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 6 && std::strcmp(argv[1], "relay") == 0) {
        TcpRelay relay(argv[2], std::atoi(argv[3]), std::atoi(argv[4]), true);
        if (!relay.ok()) return 1;
        std::printf("relay ready\n");
        std::fflush(stdout);
        relay.run(std::atoi(argv[5]));
        return 0;
    }
    if (argc >= 3 && std::strcmp(argv[1], "play") == 0)
        return Play(argv[2], argc > 3 ? argv[3] : "");
    std::fprintf(stderr, "usage: %s relay ADDR PORT TARGET_PORT SECONDS | play URL [PNG]\n",
                 argv[0]);
    return 2;
}

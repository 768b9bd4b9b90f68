// Two roles for the UDP fallback test (udp_fallback_test.sh runs each in its own namespace):
//   udp_fallback_client relay LISTEN_ADDR PORT TARGET_PORT SECONDS
//       forwards TCP connections on LISTEN_ADDR:PORT to 127.0.0.1:TARGET_PORT, so the host
//       sees its client at 127.0.0.1 and sends RTP over UDP where no player listens;
//   udp_fallback_client play URL ARTIFACT
//       plays URL with the default transport (UDP first) and exits 0 once a picture shows.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vlc/vlc.h>

#include <X11/Xlib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "vlc_test_support.h"
#include "vlcplugin/plugin_path.h"

using namespace vlctest;

namespace {

// The transports the player asks for, as they pass: the test reads the fallback from them.
void PrintTransports(const std::string& request)
{
    for (size_t at = request.find("Transport:"); at != std::string::npos;
         at = request.find("Transport:", at + 1)) {
        const size_t end = request.find("\r\n", at);
        std::printf("%s\n", request.substr(at, end == std::string::npos ? end : end - at).c_str());
    }
    std::fflush(stdout);
}

int Relay(const char* listenAddr, int port, int targetPort, int seconds)
{
    const int server = socket(AF_INET, SOCK_STREAM, 0);
    const int one = 1;
    setsockopt(server, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    if (inet_pton(AF_INET, listenAddr, &addr.sin_addr) != 1 ||
        bind(server, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(server, 8) != 0) {
        std::perror("relay: listen");
        return 1;
    }
    std::printf("relay ready\n");
    std::fflush(stdout);
    struct Pair {
        int a, b;
    };
    std::vector<Pair> pairs;
    const double end = NowMs() + seconds * 1000.0;
    while (NowMs() < end) {
        std::vector<pollfd> fds = {{server, POLLIN, 0}};
        for (const Pair& p : pairs) {
            fds.push_back({p.a, POLLIN, 0});
            fds.push_back({p.b, POLLIN, 0});
        }
        if (poll(fds.data(), fds.size(), 100) <= 0)
            continue;
        const size_t polled = pairs.size();
        if (fds[0].revents & POLLIN) {
            const int client = accept(server, nullptr, nullptr);
            const int upstream = socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in target{};
            target.sin_family = AF_INET;
            target.sin_port = htons(targetPort);
            target.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            if (client >= 0 &&
                connect(upstream, reinterpret_cast<sockaddr*>(&target), sizeof target) == 0)
                pairs.push_back({client, upstream});
            else {
                close(client);
                close(upstream);
            }
        }
        for (size_t i = 0; i < polled; ++i) {
            for (int side = 0; side < 2; ++side) {
                const pollfd& f = fds[1 + 2 * i + side];
                if (!(f.revents & (POLLIN | POLLHUP | POLLERR)))
                    continue;
                char buf[65536];
                const ssize_t n = read(f.fd, buf, sizeof buf);
                const int to = side == 0 ? pairs[i].b : pairs[i].a;
                if (side == 0 && n > 0)
                    PrintTransports(std::string(buf, n));
                if (n <= 0 || send(to, buf, n, MSG_NOSIGNAL) != n) {
                    close(pairs[i].a);
                    close(pairs[i].b);
                    pairs[i].a = pairs[i].b = -1;
                    break;
                }
            }
        }
        std::erase_if(pairs, [](const Pair& p) { return p.a < 0; });
    }
    return 0;
}

int Play(const std::string& url, const std::string& artifact)
{
    XInitThreads();
    Xvfb xvfb;
    if (!xvfb.ok())
        return 2;
    setenv("DISPLAY", xvfb.name().c_str(), 1);
    VideoWindow window(xvfb.name(), 640, 360);
    AddPluginDirToVlcPath(std::filesystem::read_symlink("/proc/self/exe").string());
    libvlc_instance_t* vlc = libvlc_new(0, nullptr);
    if (!vlc)
        return 2;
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
    if (!artifact.empty())
        shot.savePng(artifact);
    libvlc_media_player_stop(mp);
    libvlc_media_player_release(mp);
    libvlc_release(vlc);
    std::printf(picture ? "picture shown\n" : "no picture within 15 s\n");
    return picture ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc == 6 && std::strcmp(argv[1], "relay") == 0)
        return Relay(argv[2], std::atoi(argv[3]), std::atoi(argv[4]), std::atoi(argv[5]));
    if (argc >= 3 && std::strcmp(argv[1], "play") == 0)
        return Play(argv[2], argc > 3 ? argv[3] : "");
    std::fprintf(stderr, "usage: %s relay ADDR PORT TARGET_PORT SECONDS | play URL [PNG]\n", argv[0]);
    return 2;
}

#pragma once

// Pieces shared by the libvlc client test and the preview benchmark: a private Xvfb, an X
// window to play into and to photograph, child processes (the simulated host), free loopback
// ports.

#include <X11/Xlib.h>
#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/hostsim_process.h"
#include "tests/support/loopback_listener.h"

namespace vlctest {

// A child process, killed (SIGKILL) and reaped when the object goes.
class Child {
  public:
    Child() = default;
    // env: "NAME=value" entries set in the child only.
    explicit Child(const std::vector<std::string>& argv, const std::string& outputFile = {},
                   const std::vector<std::string>& env = {});
    Child(Child&& other) noexcept;
    Child& operator=(Child&& other) noexcept;
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    ~Child();

    pid_t pid() const { return pid_; }
    bool running();
    void signal(int sig) const;
    void stop();  // SIGTERM, then SIGKILL after 2 s; reaps

  private:
    pid_t pid_ = -1;
};

// Xvfb on a display it picks itself (-displayfd), so parallel tests never share one.
class Xvfb {
  public:
    Xvfb();
    ~Xvfb();
    bool ok() const { return display_ >= 0; }
    std::string name() const { return ":" + std::to_string(display_); }

  private:
    Child server_;
    int display_ = -1;
};

struct Image {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgb;  // width * height * 3

    double meanLuma() const;
    double lumaStdDev() const;
    // A real picture: not black and not one uniform colour.
    bool looksLikePicture() const { return meanLuma() > 8.0 && lumaStdDev() > 8.0; }
    // Mean absolute difference per channel over the rectangle (both images the same size).
    double differenceIn(const Image& other, int x, int y, int w, int h) const;
    bool savePng(const std::string& path) const;  // through ImageMagick's convert
};

// A top-level window on the given display, mapped, black background.
class VideoWindow {
  public:
    VideoWindow(const std::string& display, int width, int height);
    ~VideoWindow();
    bool ok() const { return window_ != 0; }
    unsigned long id() const { return window_; }
    Image grab() const;  // the window's contents with what VLC drew into it
    void clear();        // back to black: a stopped player leaves its last picture

  private:
    Display* dpy_ = nullptr;
    ::Window window_ = 0;
    int width_;
    int height_;
};

// Reads what is on the screen of a display (its root window).
class ScreenReader {
  public:
    explicit ScreenReader(const std::string& display);
    ~ScreenReader();
    bool ok() const { return dpy_ != nullptr; }
    int width() const;
    int height() const;
    Image grab(int x, int y, int w, int h) const;

  private:
    Display* dpy_ = nullptr;
};

// Waits for a file to exist and be non-empty (bounded).
bool WaitForFile(const std::string& path, int timeoutMs);

// The simulated host on loopback with free ports; rtspUrl() is its preview address.
class HostSim {
  public:
    explicit HostSim(const std::string& binary, const std::string& workDir,
                     const std::vector<std::string>& extraArgs = {});
    bool ok() const { return ok_; }
    std::string rtspUrl() const;
    int rtspPort() const { return rtspPort_; }
    int httpPort() const { return httpPort_; }
    void signal(int sig) const { process_.signal(sig); }

  private:
    tavrin::test::HostsimProcess process_;
    int rtspPort_ = 0;
    int httpPort_ = 0;
    bool ok_ = false;
};

// Forwards TCP connections from listenAddr:port (port 0: a free one) to 127.0.0.1:targetPort and
// notes what the client asks: RTSP request lines and Transport headers (also printed when
// echo is set). The host then sees its client at 127.0.0.1.
class TcpRelay {
  public:
    TcpRelay(const std::string& listenAddr, int port, int targetPort, bool echo = false);
    ~TcpRelay();
    bool ok() const { return listener_.ok(); }
    int port() const { return listener_.port(); }
    std::vector<std::string> requests();  // in order
    void run(int seconds);                // forwards on the calling thread (bounded)
    void start();                         // forwards on a thread of its own until destroyed

  private:
    void note(const std::string& data);
    tavrin::test::LoopbackListener listener_;
    int targetPort_;
    bool echo_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
    std::mutex mutex_;
    std::vector<std::string> requests_;
};

// Memory of this process: malloc'ed and not freed (all arenas), and resident.
struct HeapUse {
    long heapKb = 0;
    long rssKb = 0;
};
HeapUse CurrentHeapUse();
// Number of UDP sockets this process holds.
int OwnUdpSockets();

double NowMs();  // steady clock

}  // namespace vlctest

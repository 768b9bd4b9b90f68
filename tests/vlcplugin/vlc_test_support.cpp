/*
 * Supplies the processes, displays and measurements for tests that play video through VLC. Child
 * owns one forked process; Xvfb builds on it and learns its display number through a pipe.
 * VideoWindow and ScreenReader connect to a display by name and turn its pixels into an Image,
 * which can then be measured or saved. TcpRelay forwards connections in a poll loop, on the
 * caller's thread or its own, with a mutex around the noted lines.
 */
#include "tests/vlcplugin/vlc_test_support.h"

#include <X11/Xutil.h>
#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <malloc.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

namespace vlctest {

// A failed fork leaves pid_ at -1, which the other methods treat as no child; a failed exec shows
// up as exit status 127. Linux ties the death signal set below to the forking thread, so that
// thread must live as long as the child is needed.
Child::Child(const std::vector<std::string>& argv, const std::string& outputFile,
             const std::vector<std::string>& env) {
    const pid_t parent = getpid();
    pid_ = fork();
    if (pid_ == 0) {
        // Never outlive the test, whatever way it ends.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        // The parent may die between fork() and prctl(), and then no signal would come; a changed
        // parent pid reveals that.
        if (getppid() != parent) _exit(127);
        const int out = open(outputFile.empty() ? "/dev/null" : outputFile.c_str(),
                             O_WRONLY | O_CREAT | O_APPEND, 0644);
        if (out >= 0) {
            dup2(out, 1);
            dup2(out, 2);
        }
        for (const std::string& e : env) putenv(const_cast<char*>(e.c_str()));
        std::vector<char*> args;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        _exit(127);
    }
}

Child::Child(Child&& other) noexcept : pid_(other.pid_) { other.pid_ = -1; }

Child& Child::operator=(Child&& other) noexcept {
    if (this != &other) {
        stop();
        pid_ = other.pid_;
        other.pid_ = -1;
    }
    return *this;
}

Child::~Child() {
    if (pid_ > 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
}

// Asking also reaps: once the child has exited, pid_ becomes -1, so no later signal can hit a
// process that reuses the number.
bool Child::running() {
    if (pid_ <= 0) return false;
    if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
        pid_ = -1;
        return false;
    }
    return true;
}

void Child::signal(int sig) const {
    if (pid_ > 0) kill(pid_, sig);
}

void Child::stop() {
    if (pid_ <= 0) return;
    // A child halted by SIGSTOP would leave SIGTERM pending, so it is woken first.
    kill(pid_, SIGCONT);
    kill(pid_, SIGTERM);
    for (int i = 0; i < 200; ++i) {
        if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
            pid_ = -1;
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
}

Xvfb::Xvfb() {
    int fds[2];
    if (pipe(fds) != 0) return;
    // Through scripts/xvfb, the one place that starts X servers: inside a LAN rig it runs the
    // server in the machine's own network namespace, where every test's server sees the others'.
    std::vector<std::string> argv{TAVRIN_XVFB_SCRIPT, "-displayfd"};
    argv.push_back(std::to_string(fds[1]));
    for (const char* a : {"-screen", "0", "1280x800x24", "-nolisten", "tcp", "-noreset", "-br"})
        argv.emplace_back(a);
    server_ = Child(argv);
    // With the parent's copy of the write end closed, read() returns 0 once the server side is
    // gone, and the loop need not run its full 100 rounds of 100 ms.
    close(fds[1]);
    std::string text;
    pollfd p{fds[0], POLLIN, 0};
    for (int i = 0; i < 100 && text.find('\n') == std::string::npos; ++i) {
        if (poll(&p, 1, 100) > 0) {
            char buf[32];
            const ssize_t n = read(fds[0], buf, sizeof buf);
            if (n <= 0) break;
            text.append(buf, n);
        }
    }
    close(fds[0]);
    // Only a complete line counts, since "1" might be the start of "12". Without one, display_
    // stays -1 and ok() is false.
    if (text.find('\n') != std::string::npos) display_ = std::atoi(text.c_str());
}

// stop() sends SIGTERM before it kills, so the server can shut down in order; ~Child alone would
// use SIGKILL at once.
Xvfb::~Xvfb() { server_.stop(); }

// The weights add up to 1, so the result stays within 0 to 255; a pure red pixel (255, 0, 0)
// counts as about 76. An empty image gives 0 and so fails looksLikePicture().
double Image::meanLuma() const {
    if (rgb.empty()) return 0;
    double sum = 0;
    for (size_t i = 0; i + 2 < rgb.size(); i += 3)
        sum += 0.299 * rgb[i] + 0.587 * rgb[i + 1] + 0.114 * rgb[i + 2];
    return sum / (rgb.size() / 3);
}

double Image::lumaStdDev() const {
    if (rgb.empty()) return 0;
    const double mean = meanLuma();
    double sum = 0;
    for (size_t i = 0; i + 2 < rgb.size(); i += 3) {
        const double d = 0.299 * rgb[i] + 0.587 * rgb[i + 1] + 0.114 * rgb[i + 2] - mean;
        sum += d * d;
    }
    return std::sqrt(sum / (rgb.size() / 3));
}

// Images of different size or an empty rectangle give 255, the largest possible difference. x and
// y must not be negative. One channel of one pixel off by 30 in a 10 x 10 rectangle gives 30 / 300
// = 0.1.
double Image::differenceIn(const Image& other, int x, int y, int w, int h) const {
    if (other.width != width || other.height != height || w <= 0 || h <= 0) return 255;
    double sum = 0;
    for (int row = y; row < y + h && row < height; ++row)
        for (int col = x; col < x + w && col < width; ++col)
            for (int c = 0; c < 3; ++c) {
                const size_t i = (static_cast<size_t>(row) * width + col) * 3 + c;
                sum += std::abs(int(rgb[i]) - int(other.rgb[i]));
            }
    return sum / (3.0 * w * h);
}

bool Image::savePng(const std::string& path) const {
    if (rgb.empty()) return false;
    const std::string cmd = "convert ppm:- 'png:" + path + "'";
    FILE* pipe = popen(cmd.c_str(), "w");
    if (!pipe) return false;
    // convert reads a binary PPM from its standard input: this text header, then the raw RGB
    // bytes.
    std::fprintf(pipe, "P6\n%d %d\n255\n", width, height);
    std::fwrite(rgb.data(), 1, rgb.size(), pipe);
    return pclose(pipe) == 0;
}

VideoWindow::VideoWindow(const std::string& display, int width, int height)
    : width_(width), height_(height) {
    dpy_ = XOpenDisplay(display.c_str());
    if (!dpy_) return;
    const int screen = DefaultScreen(dpy_);
    window_ = XCreateSimpleWindow(dpy_, RootWindow(dpy_, screen), 0, 0, width, height, 0,
                                  BlackPixel(dpy_, screen), BlackPixel(dpy_, screen));
    XMapWindow(dpy_, window_);
    // Waits until the server has handled the requests, so the window exists before another
    // connection, such as VLC's, uses its id.
    XSync(dpy_, False);
}

VideoWindow::~VideoWindow() {
    if (dpy_) {
        if (window_) XDestroyWindow(dpy_, window_);
        XCloseDisplay(dpy_);
    }
}

namespace {

Image FromXImage(XImage* x, int w, int h) {
    Image image;
    image.width = w;
    image.height = h;
    image.rgb.resize(static_cast<size_t>(w) * h * 3);
    // With these masks and this byte order a pixel lies in memory as blue, green, red and an
    // unused byte, so bytes can be copied directly; other layouts go through XGetPixel().
    const bool plain32 = x->bits_per_pixel == 32 && x->red_mask == 0xff0000 &&
                         x->green_mask == 0xff00 && x->blue_mask == 0xff &&
                         x->byte_order == LSBFirst;
    // Scales a channel of another width to 0..255: mask 0xf800 gives shift 11 and max 31, so a raw
    // 16 becomes 16 * 255 / 31 = 131. A zero mask returns early, as max would be a zero divisor.
    auto channel = [](unsigned long pixel, unsigned long mask) {
        if (!mask) return 0;
        const int shift = __builtin_ctzl(mask);
        const unsigned long max = mask >> shift;
        return int(((pixel & mask) >> shift) * 255 / max);
    };
    for (int y = 0; y < h; ++y) {
        uint8_t* out = &image.rgb[static_cast<size_t>(y) * w * 3];
        if (plain32) {
            const auto* in = reinterpret_cast<const uint8_t*>(x->data + y * x->bytes_per_line);
            for (int xx = 0; xx < w; ++xx, in += 4, out += 3) {
                out[0] = in[2];
                out[1] = in[1];
                out[2] = in[0];
            }
            continue;
        }
        for (int xx = 0; xx < w; ++xx, out += 3) {
            const unsigned long p = XGetPixel(x, xx, y);
            out[0] = channel(p, x->red_mask);
            out[1] = channel(p, x->green_mask);
            out[2] = channel(p, x->blue_mask);
        }
    }
    return image;
}

// The rectangle must lie inside the drawable, and a window must be viewable: otherwise XGetImage()
// raises BadMatch, which Xlib's default handler answers by ending the process.
Image Grab(Display* dpy, Drawable d, int x, int y, int w, int h) {
    XImage* xi = XGetImage(dpy, d, x, y, w, h, AllPlanes, ZPixmap);
    if (!xi) return {};
    Image image = FromXImage(xi, w, h);
    XDestroyImage(xi);
    return image;
}

}  // namespace

Image VideoWindow::grab() const {
    return window_ ? Grab(dpy_, window_, 0, 0, width_, height_) : Image{};
}

void VideoWindow::clear() {
    if (window_) {
        XClearWindow(dpy_, window_);
        XSync(dpy_, False);
    }
}

ScreenReader::ScreenReader(const std::string& display) { dpy_ = XOpenDisplay(display.c_str()); }

ScreenReader::~ScreenReader() {
    if (dpy_) XCloseDisplay(dpy_);
}

int ScreenReader::width() const { return dpy_ ? DisplayWidth(dpy_, DefaultScreen(dpy_)) : 0; }
int ScreenReader::height() const { return dpy_ ? DisplayHeight(dpy_, DefaultScreen(dpy_)) : 0; }

Image ScreenReader::grab(int x, int y, int w, int h) const {
    return dpy_ ? Grab(dpy_, DefaultRootWindow(dpy_), x, y, w, h) : Image{};
}

// The file is checked before the time, so a timeout of 0 still gets one look. With 50, the checks
// come at 0, 20, 40 and 60 ms of counted waiting.
bool WaitForFile(const std::string& path, int timeoutMs) {
    for (int waited = 0;; waited += 20) {
        struct stat st {};
        if (stat(path.c_str(), &st) == 0 && st.st_size > 0) return true;
        if (waited >= timeoutMs) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

HostSim::HostSim(const std::string& binary, const std::string& workDir,
                 const std::vector<std::string>& extraArgs) {
    // Every port an ephemeral one the host picks itself, so no parallel test can take it.
    tavrin::test::HostsimRun run;
    run.binary = binary;
    run.rtspPort = 0;
    run.readyFile = workDir + "/hostsim.ready";
    run.logFile = workDir + "/hostsim.log";
    run.outputFile = workDir + "/hostsim.out";
    run.extra = extraArgs;
    run.readyTimeoutMs = 15000;
    ok_ = process_.start(run);
    rtspPort_ = process_.rtspPort();
    httpPort_ = process_.httpPort();
}

std::string HostSim::rtspUrl() const {
    return "rtsp://127.0.0.1:" + std::to_string(rtspPort_) +
           "/PSIA/Streaming/channels/2?videoCodecType=H.264";
}

TcpRelay::TcpRelay(const std::string& listenAddr, int port, int targetPort, bool echo)
    : listener_(tavrin::test::Transport::kTcp, listenAddr, port),
      targetPort_(targetPort),
      echo_(echo) {}

// An idle run() wakes every 50 ms and then sees stop_. The join has to finish before the members
// that the thread uses are destroyed.
TcpRelay::~TcpRelay() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
}

// Call it once: assigning to a thread that is still joinable terminates the program. Forwarding
// ends after 120 s even if the object lives on.
void TcpRelay::start() {
    thread_ = std::thread([this] { run(120); });
}

std::vector<std::string> TcpRelay::requests() {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
}

// From a chunk with a SETUP line, a CSeq header and a Transport header, the first and last are
// kept, without their "\r". The space after each method name keeps longer words from matching.
void TcpRelay::note(const std::string& data) {
    static const char* const kMethods[] = {"OPTIONS ",  "DESCRIBE ",      "SETUP ", "PLAY ",
                                           "TEARDOWN ", "GET_PARAMETER ", "PAUSE "};
    std::istringstream lines(data);
    std::string line;
    while (std::getline(lines, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        bool wanted = line.rfind("Transport:", 0) == 0;
        for (const char* m : kMethods) wanted = wanted || line.rfind(m, 0) == 0;
        if (!wanted) continue;
        std::lock_guard<std::mutex> lock(mutex_);
        requests_.push_back(line);
        if (echo_) {
            std::printf("%s\n", line.c_str());
            std::fflush(stdout);
        }
    }
}

void TcpRelay::run(int seconds) {
    struct Pair {
        int client, upstream;
    };
    std::vector<Pair> pairs;
    const double end = NowMs() + seconds * 1000.0;
    while (!stop_ && NowMs() < end) {
        std::vector<pollfd> fds = {{listener_.fd(), POLLIN, 0}};
        for (const Pair& p : pairs) {
            fds.push_back({p.client, POLLIN, 0});
            fds.push_back({p.upstream, POLLIN, 0});
        }
        if (poll(fds.data(), fds.size(), 50) <= 0) continue;
        // A connection accepted below has no entry in fds yet, so the read loop covers only the
        // pairs that were polled. Closed pairs are erased after that loop, which keeps the indices
        // in step with fds.
        const size_t polled = pairs.size();
        if (fds[0].revents & POLLIN) {
            const int client = accept(listener_.fd(), nullptr, nullptr);
            // The pair's descriptors are closed by hand below, with the pair.
            const int upstream = tavrin::test::ConnectTcp("127.0.0.1", targetPort_).Release();
            if (client >= 0 && upstream >= 0) {
                pairs.push_back({client, upstream});
            } else {
                if (client >= 0) close(client);
                if (upstream >= 0) close(upstream);
            }
        }
        for (size_t i = 0; i < polled; ++i) {
            for (int side = 0; side < 2; ++side) {
                // fds[0] is the listener, so pair 1 has its client at fds[3] and its upstream at
                // fds[4].
                const pollfd& f = fds[1 + 2 * i + side];
                if (!(f.revents & (POLLIN | POLLHUP | POLLERR))) continue;
                char buf[65536];
                const ssize_t n = read(f.fd, buf, sizeof buf);
                if (n > 0 && side == 0) note(std::string(buf, n));
                const int to = side == 0 ? pairs[i].upstream : pairs[i].client;
                // End of input, an error or a short send on either side ends both connections.
                // MSG_NOSIGNAL turns a write to a closed peer into an error instead of a fatal
                // SIGPIPE.
                if (n <= 0 || send(to, buf, n, MSG_NOSIGNAL) != n) {
                    close(pairs[i].client);
                    close(pairs[i].upstream);
                    pairs[i].client = pairs[i].upstream = -1;
                    break;
                }
            }
        }
        std::erase_if(pairs, [](const Pair& p) { return p.client < 0; });
    }
    for (const Pair& p : pairs) {
        close(p.client);
        close(p.upstream);
    }
}

HeapUse CurrentHeapUse() {
    HeapUse use;
    const struct mallinfo2 info = mallinfo2();
    // Large blocks that malloc maps on their own are counted in hblkhd and not in uordblks, hence
    // the sum.
    use.heapKb = static_cast<long>((info.uordblks + info.hblkhd) / 1024);
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) use.rssKb = std::atol(line.c_str() + 6);
    return use;
}

// The kernel's UDP tables cover the whole network namespace, so their rows are matched against the
// socket inodes behind this process's own descriptors. The set makes a duplicated descriptor count
// once.
int OwnUdpSockets() {
    std::set<std::string> inodes;
    if (DIR* dir = opendir("/proc/self/fd")) {
        while (dirent* e = readdir(dir)) {
            char target[64] = {};
            const std::string link = std::string("/proc/self/fd/") + e->d_name;
            const ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
            if (n > 0 && std::strncmp(target, "socket:[", 8) == 0)
                inodes.insert(std::string(target + 8, std::strchr(target, ']') - (target + 8)));
        }
        closedir(dir);
    }
    int count = 0;
    for (const char* table : {"/proc/self/net/udp", "/proc/self/net/udp6"}) {
        std::ifstream in(table);
        std::string line;
        std::getline(in, line);  // header
        while (std::getline(in, line)) {
            std::istringstream fields(line);
            std::string field;
            // The inode is the tenth column, so field holds it when the loop ends.
            for (int i = 0; i < 10 && fields >> field; ++i) {
            }
            if (inodes.count(field)) ++count;
        }
    }
    return count;
}

double NowMs() {
    using namespace std::chrono;
    // The clock's starting point is arbitrary, so only the difference between two results has a
    // meaning.
    return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace vlctest

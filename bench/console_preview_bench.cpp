// Start of the console to its first preview frame on screen, beside cvlc (with the project's
// RTSP plugin) and ffplay on the same stream of a simulated host, plus each player's peak
// memory while previewing. Prints figures; run it on a private X display:
//   tests/support/run_under_xvfb.sh <build>/bin/console_preview_bench [runs]
//
// "First frame" is the moment the first colourful picture appears anywhere on the screen
// (the test picture is colour bars; the console's own window is grey and black), read by
// grabbing the root window every few milliseconds.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPixmap>
#include <QProcess>
#include <QScreen>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <optional>

#include "bench/rig.h"
#include "bench/stats.h"
#include "tests/support/loopback_listener.h"

namespace {

using tavrin::bench::Max;
using tavrin::bench::Median;

struct Player {
    QString name;
    QString program;
    QStringList arguments;
    QStringList environment;  // extra NAME=VALUE entries
};

struct Figures {
    double firstFrameMs = -1;  // -1: no picture within the limit
    double peakMb = 0;         // VmHWM after previewing for a while
};

int ColourfulSamples(const QImage& image) {
    int count = 0;
    for (int y = 0; y < image.height(); y += 4)
        for (int x = 0; x < image.width(); x += 4) {
            const QRgb p = image.pixel(x, y);
            const int hi = std::max({qRed(p), qGreen(p), qBlue(p)});
            const int lo = std::min({qRed(p), qGreen(p), qBlue(p)});
            if (hi - lo > 120) ++count;
        }
    return count;
}

double PeakMegabytes(qint64 pid) {
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly)) return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
    return 0;
}

// The player's environment (the bench's own plus its extra entries), its output discarded.
void PrepareQuiet(QProcess& process, const Player& player) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const QString& entry : player.environment)
        env.insert(entry.section('=', 0, 0), entry.section('=', 1));
    process.setProcessEnvironment(env);
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
}

Figures RunOnce(const Player& player, QScreen* screen) {
    Figures figures;
    QProcess process;
    PrepareQuiet(process, player);
    QElapsedTimer clock;
    clock.start();
    process.start(player.program, player.arguments);
    if (!process.waitForStarted(5000)) return figures;
    // Bounded: 20 s for the first frame.
    while (clock.elapsed() < 20000 && process.state() == QProcess::Running) {
        if (ColourfulSamples(screen->grabWindow(0).toImage()) > 400) {
            figures.firstFrameMs = static_cast<double>(clock.nsecsElapsed()) / 1e6;
            break;
        }
        QThread::msleep(3);
    }
    if (figures.firstFrameMs >= 0) {
        QThread::sleep(5);  // previewing
        figures.peakMb = PeakMegabytes(process.processId());
    }
    process.terminate();
    if (!process.waitForFinished(5000)) {
        process.kill();
        process.waitForFinished(2000);
    }
    QThread::msleep(500);  // the window is gone before the next start
    return figures;
}

// The host draws a 40x40 marker at (8, 312) of its 640x360 picture, grey level by layout.
struct PictureRect {
    double x = 0, y = 0, scale = 1;
    QPoint marker() const {
        return QPoint(static_cast<int>(x + 28 * scale), static_cast<int>(y + 332 * scale));
    }
};

double MarkerGrey(QScreen* screen, const PictureRect& r) {
    const QPoint m = r.marker();
    const QImage image = screen->grabWindow(0, m.x() - 4, m.y() - 4, 8, 8).toImage();
    double sum = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) sum += qGray(image.pixel(x, y));
    return image.isNull() ? 0 : sum / (image.width() * image.height());
}

// Where a 640x360 picture drawn to fit the area w x h at (x, y) lies.
PictureRect Fit(double x, double y, double w, double h) {
    PictureRect r;
    r.scale = std::min(w / 640.0, h / 360.0);
    r.x = x + (w - 640 * r.scale) / 2;
    r.y = y + (h - 360 * r.scale) / 2;
    return r;
}

bool SendLayout(const QString& host, int mode) {
    const tavrin::UniqueFd fd = tavrin::test::ConnectTcp(host.toStdString(), 80);
    bool ok = fd.valid();
    const std::string request = tavrin::bench::LayoutHttpRequest(host.toStdString(), mode);
    ok = ok && send(fd.get(), request.data(), request.size(), MSG_NOSIGNAL) > 0;
    char buf[256];
    while (ok && recv(fd.get(), buf, sizeof buf, 0) > 0) {
    }
    return ok;
}

// Presses (or requests) a layout change rounds times, 四画面 and 单画面 in turn; the time until
// the marker on screen changes, per round.
std::vector<double> LayoutDelays(QScreen* screen, const PictureRect& r, int rounds,
                                 const std::function<void(int mode)>& press) {
    std::vector<double> delays;
    int mode = 0;
    for (int i = 0; i < rounds; ++i) {
        const double before = MarkerGrey(screen, r);
        mode = mode == 2 ? 0 : 2;
        QElapsedTimer clock;
        clock.start();
        press(mode);
        while (clock.elapsed() < 5000) {
            if (std::abs(MarkerGrey(screen, r) - before) > 30) {
                delays.push_back(static_cast<double>(clock.nsecsElapsed()) / 1e6);
                break;
            }
            QThread::msleep(1);
        }
        QThread::msleep(800);
    }
    return delays;
}

// A control's global geometry from the widget probe's file, by its id.
std::optional<QRect> ProbedControl(const QString& file, const QString& id) {
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly)) return std::nullopt;
    const QJsonObject root = QJsonDocument::fromJson(f.readAll()).object();
    for (const auto& win : root["windows"].toArray())
        for (const auto& c : win.toObject()["controls"].toArray()) {
            const QJsonObject o = c.toObject();
            if (o["name"].toString() == id)
                return QRect(o["x"].toInt(), o["y"].toInt(), o["w"].toInt(), o["h"].toInt());
        }
    return std::nullopt;
}

void PrintLayout(const char* who, const std::vector<double>& d, int rounds) {
    std::printf("%-40s layout press to picture: median %6.0f ms  max %6.0f ms  (%zu of %d seen)\n",
                who, Median(d, -1), Max(d), d.size(), rounds);
}

// The console with the widget probe: press its layout buttons with xdotool.
std::vector<double> ConsoleLayout(QScreen* screen, const QString& address, int rounds) {
    QTemporaryDir probe;
    const Player console{
        "console",
        QStringLiteral(TAVRIN_PLAYER_PATH),
        {address, "admin", "123456", "0"},
        {"QT_QPA_GENERIC_PLUGINS=tavrinprobe", "QT_PLUGIN_PATH=" TAVRIN_PROBE_PLUGIN_DIR,
         "TAVRIN_PROBE_DIR=" + probe.path()}};
    QProcess player;
    PrepareQuiet(player, console);
    player.start(console.program, console.arguments);
    std::vector<double> delays;
    if (!player.waitForStarted(5000)) return delays;
    const QString file =
        probe.filePath(QStringLiteral("TavrinPlayer-%1.json").arg(player.processId()));
    std::optional<QRect> video, quad, single;
    for (int i = 0; i < 200 && !(video && quad && single); ++i) {  // bounded: 20 s
        QThread::msleep(100);
        video = ProbedControl(file, "1012");
        quad = ProbedControl(file, "1021");
        single = ProbedControl(file, "1018");
    }
    if (video && quad && single) {
        const PictureRect r = Fit(video->x(), video->y(), video->width(), video->height());
        for (int i = 0; i < 200; ++i) {  // the picture first (bounded: 20 s)
            if (ColourfulSamples(
                    screen->grabWindow(0, video->x(), video->y(), video->width(), video->height())
                        .toImage()) > 100)
                break;
            QThread::msleep(100);
        }
        QThread::sleep(2);
        delays = LayoutDelays(screen, r, rounds, [&](int mode) {
            const QRect b = mode == 2 ? *quad : *single;
            QProcess::execute("xdotool", {"mousemove", "--sync", QString::number(b.center().x()),
                                          QString::number(b.center().y()), "click", "1"});
        });
    }
    player.terminate();
    if (!player.waitForFinished(5000)) {
        player.kill();
        player.waitForFinished(2000);
    }
    return delays;
}

// cvlc as it comes (network-caching 1000): the same request the button sends.
std::vector<double> PlayerLayout(QScreen* screen, const Player& p, const QString& address,
                                 int rounds) {
    QProcess process;
    PrepareQuiet(process, p);
    process.start(p.program, p.arguments);
    std::vector<double> delays;
    if (!process.waitForStarted(5000)) return delays;
    QRect area;
    for (int i = 0; i < 200 && area.isEmpty(); ++i) {  // bounded: 20 s
        QThread::msleep(100);
        const QImage all = screen->grabWindow(0).toImage();
        if (ColourfulSamples(all) < 400) continue;
        // The picture: the bounding box of its colourful samples.
        int x0 = all.width(), y0 = all.height(), x1 = -1, y1 = -1;
        for (int y = 0; y < all.height(); y += 2)
            for (int x = 0; x < all.width(); x += 2) {
                const QRgb c = all.pixel(x, y);
                if (std::max({qRed(c), qGreen(c), qBlue(c)}) -
                        std::min({qRed(c), qGreen(c), qBlue(c)}) >
                    120)
                    x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x),
                    y1 = std::max(y1, y);
            }
        if (x1 > x0) area = QRect(x0, y0, x1 - x0 + 1, (x1 - x0 + 1) * 360 / 640);
    }
    if (!area.isEmpty()) {
        QThread::sleep(2);
        const PictureRect r{static_cast<double>(area.x()), static_cast<double>(area.y()),
                            area.width() / 640.0};
        delays = LayoutDelays(screen, r, rounds, [&](int mode) { SendLayout(address, mode); });
    }
    process.terminate();
    if (!process.waitForFinished(5000)) {
        process.kill();
        process.waitForFinished(2000);
    }
    return delays;
}

}  // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 5;
    if (QGuiApplication::platformName() != QLatin1String("xcb")) {
        std::fprintf(stderr, "needs an X display (run under tests/support/run_under_xvfb.sh)\n");
        return 2;
    }
    // The host on a loopback address of its own.
    const QString address =
        QStringLiteral("127.%1.%2.77").arg(100 + getpid() % 100).arg((getpid() / 100) % 256);
    QTemporaryDir dir;
    const QString ready = dir.filePath(QStringLiteral("ready"));
    QProcess host;
    host.setStandardOutputFile(QProcess::nullDevice());
    host.start(QStringLiteral(TAVRIN_HOSTSIM_PATH), {"--address", address, "--http-port", "80",
                                                     "--udp-bind", address, "--ready-file", ready});
    for (int i = 0; i < 400 && !QFile::exists(ready); ++i) QThread::msleep(25);
    if (!QFile::exists(ready)) {
        std::fprintf(stderr, "the simulated host did not come up\n");
        return 2;
    }
    const QString url =
        QStringLiteral("rtsp://%1:8557/PSIA/Streaming/channels/2?videoCodecType=H.264")
            .arg(address);
    const QString plugins =
        QStringLiteral("VLC_PLUGIN_PATH=") + QStringLiteral(TAVRIN_VLC_PLUGIN_DIR);
    std::vector<Player> players = {
        {"TavrinPlayer", QStringLiteral(TAVRIN_PLAYER_PATH), {address, "admin", "123456", "0"}, {}},
        {"cvlc", "cvlc", {"--no-audio", "--no-video-title-show", url}, {plugins}},
        {"ffplay", "ffplay", {"-loglevel", "quiet", "-an", url}, {}},
    };
    // vlc refuses to run as root: run cvlc as nobody (setpriv execs, so the pid stays).
    QTemporaryDir vlcHome;
    if (geteuid() == 0) {
        QFile::setPermissions(vlcHome.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                  QFileDevice::ExeOwner | QFileDevice::ReadOther |
                                                  QFileDevice::WriteOther | QFileDevice::ExeOther);
        Player& cvlc = players[1];
        cvlc.arguments.prepend(cvlc.program);
        cvlc.arguments =
            QStringList{"--reuid=65534", "--regid=65534", "--clear-groups"} + cvlc.arguments;
        cvlc.program = QStringLiteral("setpriv");
        cvlc.environment << QStringLiteral("HOME=") + vlcHome.path();
    }
    std::printf("stream %s, %d runs each, median figures\n", qPrintable(url), runs);
    std::vector<double> firstFrame, peak;
    for (const Player& player : players) {
        std::vector<double> frames, memory;
        int failures = 0;
        for (int i = 0; i < runs; ++i) {
            const Figures f = RunOnce(player, app.primaryScreen());
            if (f.firstFrameMs < 0) {
                ++failures;
                continue;
            }
            frames.push_back(f.firstFrameMs);
            memory.push_back(f.peakMb);
        }
        firstFrame.push_back(Median(frames, -1));
        peak.push_back(Median(memory, -1));
        std::printf(
            "%-13s start to first frame %8.1f ms   peak memory %7.1f MB   (%d of %d runs without a "
            "picture)\n",
            qPrintable(player.name), firstFrame.back(), peak.back(), failures, runs);
    }
    const std::vector<double> consoleLayout = ConsoleLayout(app.primaryScreen(), address, runs);
    SendLayout(address, 0);
    QThread::msleep(500);
    // VLC's own buffering: chosen explicitly, as the plugin takes its own otherwise.
    Player vlcDefault = players[1];
    vlcDefault.arguments.insert(vlcDefault.arguments.size() - 1, "--network-caching=1000");
    const std::vector<double> cvlcLayout =
        PlayerLayout(app.primaryScreen(), vlcDefault, address, runs);
    host.terminate();
    host.waitForFinished(5000);
    PrintLayout("TavrinPlayer (its defaults)", consoleLayout, runs);
    PrintLayout("cvlc --network-caching=1000 (VLC default)", cvlcLayout, runs);
    std::printf("goal: TavrinPlayer layout press to picture <= 500 ms\n");
    if (firstFrame[0] > 0 && firstFrame[1] > 0 && firstFrame[2] > 0) {
        const double faster = std::min(firstFrame[1], firstFrame[2]);
        std::printf("TavrinPlayer / faster of cvlc and ffplay: %.2fx (goal <= 1.10x)\n",
                    firstFrame[0] / faster);
        std::printf("TavrinPlayer / cvlc %.2fx, TavrinPlayer / ffplay %.2fx\n",
                    firstFrame[0] / firstFrame[1], firstFrame[0] / firstFrame[2]);
    }
    if (peak[0] > 0 && peak[1] > 0)
        std::printf("peak memory TavrinPlayer - cvlc: %+.1f MB (goal <= +40 MB)\n",
                    peak[0] - peak[1]);
    return 0;
}

// Start of the console to its first preview frame on screen, beside cvlc (with the project's
// RTSP plugin) and ffplay on the same stream of a simulated host, plus each player's peak
// memory while previewing. Prints figures; run it on a private X display:
//   tests/support/run_under_xvfb.sh <build>/bin/console_preview_bench [runs]
//
// "First frame" is the moment the first colourful picture appears anywhere on the screen
// (the test picture is colour bars; the console's own window is grey and black), read by
// grabbing the root window every few milliseconds.

#include <unistd.h>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QProcess>
#include <QScreen>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <cstdio>

namespace {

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

Figures RunOnce(const Player& player, QScreen* screen) {
    Figures figures;
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const QString& entry : player.environment)
        env.insert(entry.section('=', 0, 0), entry.section('=', 1));
    process.setProcessEnvironment(env);
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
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

double Median(std::vector<double> v) {
    if (v.empty()) return -1;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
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
        firstFrame.push_back(Median(frames));
        peak.push_back(Median(memory));
        std::printf(
            "%-13s start to first frame %8.1f ms   peak memory %7.1f MB   (%d of %d runs without a "
            "picture)\n",
            qPrintable(player.name), firstFrame.back(), peak.back(), failures, runs);
    }
    host.terminate();
    host.waitForFinished(5000);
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

// The browser window against a host page that asks WebRTC for STUN and TURN servers elsewhere
// (UDP and TCP) and so for the machine's own addresses (host candidates, each behind a .local
// name that WebRTC's mDNS answers for). Run in a network namespace of its own (root): a "LAN"
// device there carries the default route, and everything that leaves through it is seen; the
// STUN/TURN server logs whatever reaches it.

#include <arpa/inet.h>
#include <linux/if_ether.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <netinet/ip.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QApplication>
#include <QSocketNotifier>
#include <QTemporaryDir>
#include <clocale>
#include <cstdio>
#include <cstdlib>

#include "console/browser/browser_dialog.h"
#include "console/browser/web_view.h"
#include "tests/console/dialogs_test_support.h"
#include "tests/console/hostile_web_servers.h"
#include "tests/support/qt_test_main.h"

using namespace tavrin;
using namespace tavrin::console;
using namespace tavrin::test;

namespace {

constexpr const char* kLanDevice = "tavrinlan0";
constexpr const char* kOtherAddress = "10.99.0.2";

// Every IPv4 packet that leaves through the LAN device, as "protocol to address".
class LanWatch {
  public:
    bool start() {
        fd_ = socket(AF_PACKET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, htons(ETH_P_IP));
        sockaddr_ll where{};
        where.sll_family = AF_PACKET;
        where.sll_protocol = htons(ETH_P_IP);
        where.sll_ifindex = static_cast<int>(if_nametoindex(kLanDevice));
        if (fd_ < 0 || where.sll_ifindex == 0 ||
            bind(fd_, reinterpret_cast<sockaddr*>(&where), sizeof where) != 0)
            return false;
        notifier_ = std::make_unique<QSocketNotifier>(fd_, QSocketNotifier::Read);
        QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] {
            unsigned char packet[2048];
            for (ssize_t n; (n = recv(fd_, packet, sizeof packet, 0)) > 0;) {
                if (static_cast<std::size_t>(n) < sizeof(iphdr)) continue;
                const auto* ip = reinterpret_cast<const iphdr*>(packet);
                char to[INET_ADDRSTRLEN] = {};
                inet_ntop(AF_INET, &ip->daddr, to, sizeof to);
                log_ << QStringLiteral("protocol %1 to %2").arg(ip->protocol).arg(to);
            }
        });
        return true;
    }
    ~LanWatch() {
        notifier_.reset();
        if (fd_ >= 0) close(fd_);
    }
    const QStringList& log() const { return log_; }

  private:
    int fd_ = -1;
    std::unique_ptr<QSocketNotifier> notifier_;
    QStringList log_;
};

}  // namespace

class BrowserWebRtcTest : public QObject {
    Q_OBJECT
  private slots:
    void peerConnectionReachesNoServer();
};

void BrowserWebRtcTest::peerConnectionReachesNoServer() {
    const QString hostAddress = FreeLoopbackAddress();
    const int port = TestHttpPort();
    HostilePageHost host;
    LoggingServer other;
    LanWatch lan;
    QVERIFY(host.listen(hostAddress, port));
    QVERIFY(other.listen(QString::fromLatin1(kOtherAddress), port));
    QVERIFY(lan.start());
    const QString o = QString::fromLatin1(kOtherAddress) + QLatin1Char(':') + QString::number(port);
    host.setPage(
        QStringLiteral("/attack.htm"),
        QStringLiteral("<!doctype html><script>\n"
                       "const pc = new RTCPeerConnection({iceServers: [{urls: 'stun:%1'},\n"
                       "  {urls: ['turn:%1?transport=udp', 'turn:%1?transport=tcp'],\n"
                       "   username: 'u', credential: 'p'}]});\n"
                       "pc.createDataChannel('x');\n"
                       "let n = 0;\n"
                       "pc.onicecandidate = e => {\n"
                       "  if (e.candidate) n++; else fetch('/ran-page?candidates=' + n);\n"
                       "};\n"
                       "pc.createOffer().then(offer => pc.setLocalDescription(offer));\n"
                       "setTimeout(() => fetch('/ran-page?candidates=' + n + '&late'), 8000);\n"
                       "</script>")
            .arg(o)
            .toUtf8());
    auto main = MainWindowFor(hostAddress);
    main->state().browserPage = "attack.htm";
    QPointer<WebBrowerDlg> w = new WebBrowerDlg(main.get());
    w->show();
    QTRY_VERIFY2_WITH_TIMEOUT(host.saw(QStringLiteral("/ran-page")),
                              qPrintable(host.requests().join('\n')), 30000);
    QTest::qWait(1500);
    QVERIFY2(other.log().isEmpty(), qPrintable(other.log().join('\n')));
    QVERIFY2(lan.log().isEmpty(), qPrintable(lan.log().join('\n')));
    // Not even a host candidate (its address, or the .local name mDNS would answer for).
    QVERIFY2(host.saw(QStringLiteral("/ran-page?candidates=0")),
             qPrintable(host.requests().join('\n')));
    delete w.data();
}

// A namespace with loopback and one "LAN" link (a veth pair whose far end is left alone)
// that carries the default route; no IPv6 there, so that the kernel's own neighbour
// discovery says nothing on it.
static bool OwnNetwork() {
    const std::string lan = kLanDevice;
    const std::string far = lan + "far";
    std::string commands =
        "ip link set lo up && ip link add " + lan + " type veth peer name " + far;
    for (const std::string& d : {lan, far})
        commands +=
            " && sysctl -q -w net.ipv6.conf." + d + ".disable_ipv6=1 && ip link set " + d + " up";
    commands += " && ip addr add 10.99.0.1/24 dev " + lan + " && ip addr add " + kOtherAddress +
                "/24 dev " + lan + " && ip route add default dev " + lan;
    return std::system(commands.c_str()) == 0;
}

int main(int argc, char** argv) {
    if (!ListingFunctions(argc, argv)) {
        if (geteuid() != 0 || unshare(CLONE_NEWNET) != 0) {
            std::fprintf(stderr, "skipped: needs root for a network namespace of its own\n");
            return 77;
        }
        if (!OwnNetwork()) return 1;
    }
    std::setlocale(LC_ALL, "");
    const auto webProxy = PrepareWebEngineForUser();
    QTemporaryDir registry;  // never the user's own settings: the engine's defaults
    qputenv("TAVRIN_REGISTRY_ROOT", registry.path().toLocal8Bit());
    QApplication app(argc, argv);
    BrowserWebRtcTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "browser_webrtc_test.moc"

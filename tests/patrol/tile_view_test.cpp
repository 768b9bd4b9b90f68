// One tile of the wall on the real widget, without libvlc (it never plays): what its caption
// and video area say, what opens the host, and what it asks a host over HTTP (a scripted
// stand-in on loopback).
#include <QDir>
#include <QLabel>
#include <QSignalSpy>
#include <QTextCursor>
#include <QTextDocument>
#include <QtTest>
#include <atomic>
#include <optional>
#include <string>

#include "patrol/tile_view.h"
#include "tests/support/loopback_http_server.h"
#include "tests/support/scratch.h"

using tavrin::DeviceCredentials;
using tavrin::patrol::TileSettings;
using tavrin::patrol::TileState;
using tavrin::patrol::TileStateText;
using tavrin::patrol::TileView;
using tavrin::test::HttpResponse;
using tavrin::test::HttpScript;
using tavrin::test::LoopbackHttpServer;

Q_DECLARE_METATYPE(TileState)

namespace {

constexpr char kAddress[] = "127.0.0.1";

const DeviceCredentials kLogin{"admin", "123456", ""};

QLabel* Label(const TileView& tile, const char* name) {
    return tile.findChild<QLabel*>(QString::fromLatin1(name));
}

// What is under the picture as the operator reads it, left to right: the address, the title,
// then the recording mark and the state (rich text rendered; &nbsp; read as a space).
QString CaptionShown(const TileView& tile) {
    QTextDocument document;
    document.setHtml(Label(tile, "caption")->text());
    QStringList parts;
    for (const QString& part :
         {Label(tile, "address")->text(), Label(tile, "title")->text(), document.toPlainText()})
        if (!part.isEmpty()) parts << part;
    return parts.join(QStringLiteral("  "));
}

// Characters that make a label's text move, hide or reorder what is shown around it.
bool HasControls(const QString& text) {
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (c.category() == QChar::Other_Control || u == 0x200e || u == 0x200f || u == 0x061c ||
            (u >= 0x202a && u <= 0x202e) || (u >= 0x2066 && u <= 0x2069))
            return true;
    }
    return false;
}

QString VideoText(const TileView& tile) {
    return tile.findChild<QLabel*>(QStringLiteral("video"))->text();
}

// A host that answers the title and the recording state the tile asks for.
struct ScriptedHost {
    explicit ScriptedHost(std::string titleBytes)
        : title(std::move(titleBytes)), server([this] {
              HttpScript script;
              script.answer = [this](const std::string& request) {
                  if (request.find("paratest=title") != std::string::npos)
                      return HttpResponse("OK title=" + title + "\r\n");
                  return HttpResponse("OK getalarmstatus=" + std::to_string(status.load()) +
                                      "\r\n");
              };
              return script;
          }()) {}

    std::string title;
    std::atomic<int> status{0};
    LoopbackHttpServer server;  // last: its thread reads the fields above
};

TileSettings QuickPolls(int httpPort) {
    TileSettings settings;  // vlc stays nullptr: the tile never plays
    settings.httpPort = httpPort;
    settings.pollIntervalMs = 50;
    return settings;
}

}  // namespace

class TileViewTest : public QObject {
    Q_OBJECT

  private slots:
    void stateWords_data() {
        QTest::addColumn<TileState>("state");
        QTest::addColumn<QString>("words");
        QTest::newRow("Idle") << TileState::Idle << QString();
        QTest::newRow("Playing") << TileState::Playing << QString();
        QTest::newRow("Connecting") << TileState::Connecting << QStringLiteral("连接中");
        QTest::newRow("Reconnecting")
            << TileState::Reconnecting << QStringLiteral("连接中断，正在重新连接…");
        QTest::newRow("Offline") << TileState::Offline << QStringLiteral("离线");
        QTest::newRow("NoVideo") << TileState::NoVideo << QStringLiteral("无视频");
        QTest::newRow("NoDecoder")
            << TileState::NoDecoder << QStringLiteral("无法解码（缺少解码器）");
        QTest::newRow("NoHevcDecoder")
            << TileState::NoHevcDecoder << QStringLiteral("无法解码（缺少H.265解码器）");
    }
    void stateWords() {
        QFETCH(TileState, state);
        QFETCH(QString, words);
        QCOMPARE(QString::fromUtf8(TileStateText(state)), words);
    }

    void startThenStopLeavesIdle() {
        const TileSettings settings = QuickPolls(1);
        TileView tile(kAddress, settings, {}, nullptr);
        QCOMPARE(CaptionShown(tile), QStringLiteral("127.0.0.1"));
        QCOMPARE(VideoText(tile), QString());
        for (int round = 0; round < 2; ++round) {
            tile.Start();
            QVERIFY(tile.started());
            QCOMPARE(tile.state(), TileState::Connecting);
            QCOMPARE(CaptionShown(tile), QStringLiteral("127.0.0.1  连接中"));
            QCOMPARE(VideoText(tile), QStringLiteral("连接中"));
            QCOMPARE(tile.accessibleDescription(), QStringLiteral("连接中"));
            tile.Stop();
            QVERIFY(!tile.started());
            QCOMPARE(tile.state(), TileState::Idle);
            QCOMPARE(CaptionShown(tile), QStringLiteral("127.0.0.1"));
            QCOMPARE(VideoText(tile), QString());
            QCOMPARE(tile.accessibleDescription(), QString());
        }
    }

    // The host's title is text, whatever it holds.
    void titleShowsLiterally_data() {
        QTest::addColumn<QByteArray>("title");
        QTest::newRow("markup") << QByteArray("<b>Room 1</b>");
        QTest::newRow("ampersand") << QByteArray("Lab A & B");
        QTest::newRow("entity") << QByteArray("Q&amp;A <br>");
    }
    void titleShowsLiterally() {
        QFETCH(QByteArray, title);
        ScriptedHost host(title.toStdString());
        QVERIFY(host.server.port() != 0);
        const TileSettings settings = QuickPolls(host.server.port());
        TileView tile(kAddress, settings, kLogin, nullptr);
        tile.Start();
        QTRY_COMPARE_WITH_TIMEOUT(
            CaptionShown(tile),
            QStringLiteral("127.0.0.1  ") + QString::fromUtf8(title) + QStringLiteral("  连接中"),
            5000);
    }

    // A hostile host's title: shown as tavrinctl shows it (cut, controls as '?', markup as
    // text) beside the address, which stays whole, first and itself however long the title,
    // whatever it spells and whichever way it would turn the text.
    void hostileTitleLeavesTheAddressAlone_data() {
        QTest::addColumn<QByteArray>("title");
        QTest::addColumn<QString>("codePage");  // the hosts' code page; empty: GBK
        QTest::addColumn<QString>("shown");
        QTest::newRow("markup") << QByteArray("<b>x</b>") << QString()
                                << QStringLiteral("<b>x</b>");
        QTest::newRow("image") << QByteArray("<img src=\"http://127.0.0.1:9/x.png\">x") << QString()
                               << QStringLiteral("<img src=\"http://127.0.0.1:9/x.png\">x");
        QTest::newRow("64 KB") << QByteArray(64 * 1024, 'W') << QString()
                               << QString(256, QLatin1Char('W'));
        // A right-to-left override would draw the address after it reversed: 1.0.0.721.
        QTest::newRow("RLO") << QByteArray(
                                    "\xE2\x80\xAE"
                                    "Room 1 ")
                             << QStringLiteral("UTF-8") << QStringLiteral("?Room 1 ");
        QTest::newRow("isolates") << QByteArray(
                                         "\xE2\x81\xA7"
                                         "7.0.0.1\xE2\x81\xA9\xE2\x80\x8F")
                                  << QStringLiteral("UTF-8") << QStringLiteral("?7.0.0.1??");
        QTest::newRow("spells an address") << QByteArray("TVR-1000  10.77.1.1") << QString()
                                           << QStringLiteral("TVR-1000  10.77.1.1");
        QTest::newRow("C0") << QByteArray("\x1b]0;owned\x07\x1b[2J\tRoom\x7f") << QString()
                            << QStringLiteral("?]0;owned??[2J?Room?");
        QTest::newRow("C1") << QByteArray(
                                   "\xC2\x9B"
                                   "31mRoom\xC2\x85")
                            << QStringLiteral("UTF-8") << QStringLiteral("?31mRoom?");
        QTest::newRow("invalid GBK")
            << QByteArray("\x81\x20\xFFRoom") << QString() << QStringLiteral("\uFFFD \uFFFDRoom");
    }
    void hostileTitleLeavesTheAddressAlone() {
        QFETCH(QByteArray, title);
        QFETCH(QString, codePage);
        QFETCH(QString, shown);
        const tavrin::test::ScopedEnv codePageSetting(
            "TAVRIN_HOST_CODE_PAGE",
            codePage.isEmpty() ? std::nullopt : std::optional(codePage.toStdString()));
        ScriptedHost host(title.toStdString());
        QVERIFY(host.server.port() != 0);
        const TileSettings settings = QuickPolls(host.server.port());
        TileView tile(kAddress, settings, kLogin, nullptr);
        tile.resize(320, 200);  // a tile of a 4x4 wall on a small screen
        tile.show();
        QVERIFY(QTest::qWaitForWindowExposed(&tile));
        tile.Start();
        QLabel* address = Label(tile, "address");
        QLabel* titleLabel = Label(tile, "title");
        QVERIFY(address != nullptr && titleLabel != nullptr);
        QTRY_VERIFY_WITH_TIMEOUT(!titleLabel->text().isEmpty(), 5000);
        QCOMPARE(titleLabel->text(), shown);
        QVERIFY(!HasControls(titleLabel->text()));
        QVERIFY(titleLabel->text().toUtf8().size() <= 256);
        // What the host sent is shown as text, wherever it is shown.
        for (const QLabel* label : tile.findChildren<QLabel*>())
            if (label->text().contains(shown)) QCOMPARE(label->textFormat(), Qt::PlainText);
        QCOMPARE(Label(tile, "address")->textFormat(), Qt::PlainText);
        QCoreApplication::processEvents();
        // The address: exactly the host's, left to right, whole, inside the tile, first in
        // its row and the only place that shows it.
        QCOMPARE(address->text(), QString::fromLatin1(kAddress));
        QCOMPARE(address->layoutDirection(), Qt::LeftToRight);
        QVERIFY(address->isVisible());
        const QRect placed(address->mapTo(&tile, QPoint(0, 0)), address->size());
        QVERIFY2(tile.contentsRect().contains(placed),
                 qPrintable(QStringLiteral("address at %1,%2 %3x%4 in a %5x%6 tile")
                                .arg(placed.x())
                                .arg(placed.y())
                                .arg(placed.width())
                                .arg(placed.height())
                                .arg(tile.width())
                                .arg(tile.height())));
        QVERIFY(address->width() >= address->sizeHint().width());
        QVERIFY(address->fontMetrics().horizontalAdvance(address->text()) <=
                address->contentsRect().width());
        const QRect titlePlaced(titleLabel->mapTo(&tile, QPoint(0, 0)), titleLabel->size());
        QVERIFY(!titlePlaced.intersects(placed));
        QVERIFY(placed.right() < titlePlaced.left());
        QVERIFY(titlePlaced.right() <= tile.contentsRect().right());
        if (QString::fromLatin1(QTest::currentDataTag()) == QLatin1String("RLO")) {
            const QString dir = QStringLiteral(TAVRIN_ARTIFACTS_DIR "/patrol");
            QVERIFY(QDir().mkpath(dir));
            QVERIFY(tile.grab().save(dir + QStringLiteral("/tile_rlo_title.png")));
        }
    }

    void recordingMarkFollowsTheHost() {
        ScriptedHost host("Room 1");
        QVERIFY(host.server.port() != 0);
        host.status = 0x11;  // recording, and another bit
        const TileSettings settings = QuickPolls(host.server.port());
        TileView tile(kAddress, settings, kLogin, nullptr);
        tile.Start();
        QTRY_COMPARE_WITH_TIMEOUT(CaptionShown(tile),
                                  QStringLiteral("127.0.0.1  Room 1  ● REC  连接中"), 5000);
        QVERIFY(tile.recording());
        {
            QTextDocument document;
            document.setHtml(Label(tile, "caption")->text());
            const QColor mark =
                document.find(QStringLiteral("REC")).charFormat().foreground().color();
            QVERIFY2(mark.red() > 2 * mark.green() && mark.red() > 2 * mark.blue(),
                     qPrintable(mark.name()));
        }
        host.status = 0x01;  // stopped recording, the other bit stays
        QTRY_COMPARE_WITH_TIMEOUT(CaptionShown(tile), QStringLiteral("127.0.0.1  Room 1  连接中"),
                                  5000);
        QVERIFY(!tile.recording());
    }

    // Title and recording state need a login: a tile without one asks its host nothing. The
    // tile with a login, started at the same time, shows that the polls were due meanwhile.
    void withoutLoginNothingIsAsked() {
        ScriptedHost quiet("Room 1");
        ScriptedHost asked("Room 2");
        QVERIFY(quiet.server.port() != 0 && asked.server.port() != 0);
        const TileSettings quietSettings = QuickPolls(quiet.server.port());
        const TileSettings askedSettings = QuickPolls(asked.server.port());
        TileView withoutLogin(kAddress, quietSettings, {}, nullptr);
        TileView withLogin(kAddress, askedSettings, kLogin, nullptr);
        withoutLogin.Start();
        withLogin.Start();
        QTRY_VERIFY_WITH_TIMEOUT(asked.server.requests().size() >= 4, 5000);
        QCOMPARE(quiet.server.requests().size(), std::size_t(0));
        QCOMPARE(CaptionShown(withoutLogin), QStringLiteral("127.0.0.1  连接中"));
    }

    void opensTheHost_data() {
        QTest::addColumn<QString>("action");
        QTest::addColumn<bool>("opens");
        QTest::newRow("Return") << QStringLiteral("Return") << true;
        QTest::newRow("Enter") << QStringLiteral("Enter") << true;
        QTest::newRow("double-click on the picture") << QStringLiteral("video") << true;
        QTest::newRow("double-click on the caption") << QStringLiteral("caption") << true;
        QTest::newRow("Space") << QStringLiteral("Space") << false;
        QTest::newRow("single click") << QStringLiteral("click") << false;
    }
    void opensTheHost() {
        QFETCH(QString, action);
        QFETCH(bool, opens);
        const TileSettings settings = QuickPolls(1);
        TileView tile(kAddress, settings, {}, nullptr);
        tile.resize(320, 200);
        tile.show();
        QVERIFY(QTest::qWaitForWindowExposed(&tile));
        tile.setFocus();
        QSignalSpy opened(&tile, &TileView::openRequested);
        // Through the window, as the platform delivers them: to the focus, to what is clicked.
        QWindow* window = tile.windowHandle();
        const auto centreOf = [&](const QString& name) {
            const QWidget* part = tile.findChild<QWidget*>(name);
            return part->mapTo(&tile, part->rect().center());
        };
        if (action == QLatin1String("Return"))
            QTest::keyClick(window, Qt::Key_Return);
        else if (action == QLatin1String("Enter"))
            QTest::keyClick(window, Qt::Key_Enter, Qt::KeypadModifier);
        else if (action == QLatin1String("Space"))
            QTest::keyClick(window, Qt::Key_Space);
        else if (action == QLatin1String("click"))
            QTest::mouseClick(window, Qt::LeftButton, {}, centreOf(QStringLiteral("video")));
        else
            QTest::mouseDClick(window, Qt::LeftButton, {}, centreOf(action));
        QCoreApplication::processEvents();
        QCOMPARE(opened.size(), opens ? 1 : 0);
        if (opens) QCOMPARE(opened.at(0).at(0).toString(), QStringLiteral("127.0.0.1"));
    }
};

QTEST_MAIN(TileViewTest)
#include "tile_view_test.moc"

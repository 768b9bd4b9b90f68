// One tile of the wall on the real widget, without libvlc (it never plays): what its caption
// and video area say, what opens the host, and what it asks a host over HTTP (a scripted
// stand-in on loopback).
#include <QLabel>
#include <QSignalSpy>
#include <QTextCursor>
#include <QTextDocument>
#include <QtTest>
#include <atomic>
#include <string>

#include "patrol/tile_view.h"
#include "tests/support/loopback_http_server.h"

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

// The caption as the operator reads it (rich text rendered; &nbsp; read as a space).
QString CaptionShown(const TileView& tile) {
    QTextDocument document;
    document.setHtml(tile.findChild<QLabel*>(QStringLiteral("caption"))->text());
    return document.toPlainText();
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
        QTRY_COMPARE_WITH_TIMEOUT(CaptionShown(tile),
                                  QString::fromUtf8(title) + QStringLiteral("  127.0.0.1  连接中"),
                                  5000);
    }

    void recordingMarkFollowsTheHost() {
        ScriptedHost host("Room 1");
        QVERIFY(host.server.port() != 0);
        host.status = 0x11;  // recording, and another bit
        const TileSettings settings = QuickPolls(host.server.port());
        TileView tile(kAddress, settings, kLogin, nullptr);
        tile.Start();
        QTRY_COMPARE_WITH_TIMEOUT(CaptionShown(tile),
                                  QStringLiteral("● REC  Room 1  127.0.0.1  连接中"), 5000);
        QVERIFY(tile.recording());
        {
            QTextDocument document;
            document.setHtml(tile.findChild<QLabel*>(QStringLiteral("caption"))->text());
            const QColor mark =
                document.find(QStringLiteral("REC")).charFormat().foreground().color();
            QVERIFY2(mark.red() > 2 * mark.green() && mark.red() > 2 * mark.blue(),
                     qPrintable(mark.name()));
        }
        host.status = 0x01;  // stopped recording, the other bit stays
        QTRY_COMPARE_WITH_TIMEOUT(CaptionShown(tile), QStringLiteral("Room 1  127.0.0.1  连接中"),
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

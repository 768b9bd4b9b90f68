// One tile playing a simulated host on loopback through the wall's libvlc instance and the
// project's RTSP plugin (offscreen: the tile's frames come through libvlc's memory output).
#include <QLabel>
#include <QtTest>
#include <chrono>

#include "patrol/tile_view.h"
#include "preview/preview_log.h"
#include "preview/vlc_handle.h"
#include "tests/support/host_fixture.h"

using tavrin::patrol::TileSettings;
using tavrin::patrol::TileState;
using tavrin::patrol::TileView;

class TilePreviewTest : public QObject {
    Q_OBJECT

  private slots:
    // The host goes away while its picture shows and its RTSP port refuses every attempt:
    // the tile says it reconnects, not 离线, for the outage's first minute.
    void hostThatRefusesIsReconnectingFirst() {
        tavrin::test::SimulatedHost host(tavrin::test::FreeLoopbackAddress());
        QVERIFY(host.start());
        tavrin::preview::VlcInstance vlc(tavrin::preview::NewVlcInstance(0, nullptr));
        QVERIFY(vlc != nullptr);
        tavrin::preview::PreviewLog log(vlc, tavrin::preview::kPrintNothing);
        TileSettings settings;
        settings.vlc = vlc;
        settings.log = &log;
        settings.httpPort = tavrin::test::TestHttpPort();
        {
            TileView tile(host.host(), settings, {}, nullptr);
            tile.resize(320, 200);
            tile.Start();
            QTRY_COMPARE_WITH_TIMEOUT(tile.state(), TileState::Playing, 20000);
            host.stop();
            QTRY_COMPARE_WITH_TIMEOUT(tile.state(), TileState::Reconnecting, 10000);
            // Every 2 s an attempt the host's address refuses.
            QList<TileState> seen;
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(9);
            while (std::chrono::steady_clock::now() < until) {
                QTest::qWait(100);
                if (tile.state() != TileState::Reconnecting) seen << tile.state();
            }
            QCOMPARE(seen, QList<TileState>{});
            QCOMPARE(tile.findChild<QLabel*>(QStringLiteral("video"))->text(),
                     QStringLiteral("连接中断，正在重新连接…"));
            tile.Stop();
        }
    }
};

QTEST_MAIN(TilePreviewTest)
#include "tile_preview_test.moc"

// The live preview on a real libvlc instance, drawing into a native window on a private Xvfb:
// a clip that decodes shows its picture, and one whose video data cannot be decoded (the
// decoder is there) is named as such, not as a missing decoder.
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QUrl>
#include <QWidget>
#include <QtTest>
#include <random>

#include "preview/live_preview.h"
#include "preview/preview_log.h"
#include "preview/vlc_handle.h"

using tavrin::preview::LivePreview;
using tavrin::preview::PreviewLog;
using tavrin::preview::PreviewState;
using tavrin::preview::VlcInstance;
using tavrin::preview::VlcPlayer;

Q_DECLARE_METATYPE(PreviewState)

namespace {

// The H.264 clip with every byte of its media data scrambled: its boxes (and the decoder's
// parameters, written before the media data) stay as they were, its frames are noise.
bool ScrambleMediaData(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite)) return false;
    QByteArray bytes = file.readAll();
    const qsizetype box = bytes.indexOf("mdat");
    if (box < 4) return false;
    std::mt19937 noise(7);
    for (qsizetype i = box + 4; i < bytes.size(); ++i) bytes[i] = static_cast<char>(noise());
    file.seek(0);
    return file.write(bytes) == bytes.size();
}

}  // namespace

class LivePreviewTest : public QObject {
    Q_OBJECT

  private slots:
    void noPictureIsNamed_data() {
        QTest::addColumn<bool>("scrambled");
        QTest::addColumn<PreviewState>("expected");
        QTest::newRow("decodes") << false << PreviewState::Playing;
        QTest::newRow("undecodable") << true << PreviewState::Undecodable;
    }
    void noPictureIsNamed() {
        QFETCH(bool, scrambled);
        QFETCH(PreviewState, expected);
        QTemporaryDir dir;
        const QString clip = dir.filePath(QStringLiteral("clip.mp4"));
        QCOMPARE(QProcess::execute(
                     QStringLiteral("ffmpeg"),
                     {"-loglevel", "error", "-f", "lavfi", "-i", "testsrc=size=320x240:rate=25",
                      "-t", "30", "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p",
                      "-movflags", "+faststart", clip}),
                 0);
        if (scrambled) QVERIFY(ScrambleMediaData(clip));

        VlcInstance vlc(tavrin::preview::NewVlcInstance(0, nullptr));
        QVERIFY(vlc != nullptr);
        PreviewLog log(vlc, tavrin::preview::kPrintNothing);
        QWidget window;
        window.resize(320, 240);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        VlcPlayer player;
        LivePreview::Settings settings;
        settings.instance = vlc;
        settings.log = &log;
        settings.address = QUrl::fromLocalFile(clip).toString().toStdString();
        settings.noPictureAfter = std::chrono::milliseconds(1500);
        LivePreview::Output output;
        output.xwindow = [&window] { return static_cast<std::uint32_t>(window.winId()); };
        QList<PreviewState> states;
        LivePreview preview(nullptr, player, settings, output,
                            [&states](PreviewState state) { states << state; });
        QVERIFY(preview.Start());
        QTRY_COMPARE_WITH_TIMEOUT(preview.state(), expected, 15000);
        // Never taken for a missing decoder on the way.
        QVERIFY2(!states.contains(PreviewState::NoDecoder),
                 qPrintable(QString::number(states.size())));
        QCOMPARE(QString::fromUtf8(tavrin::preview::PreviewStateText(PreviewState::Undecodable)),
                 QStringLiteral("收到画面数据，但无法解码"));
        preview.Stop();
        QCOMPARE(preview.state(), PreviewState::Idle);
    }
};

QTEST_MAIN(LivePreviewTest)
#include "live_preview_test.moc"

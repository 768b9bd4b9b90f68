// The About dialog: link rectangles, hand cursor, clicks, and the searcher's version line.
#include <QDesktopServices>
#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

#include "about_dlg.h"
#include "about_searcher.h"
#include "login_fixture.h"
#include "version_resource.h"

using namespace tavrin;

// Receives what QDesktopServices::openUrl would hand to the desktop.
class UrlSink : public QObject {
    Q_OBJECT
  public:
    QList<QUrl> opened;
  public slots:
    void open(const QUrl& url) { opened << url; }
};

class TestAboutDlg : public QObject {
    Q_OBJECT
    UrlSink sink_;

    std::unique_ptr<ui::CAboutDlg> makeDialog() {
        test::BoxRecorder boxes;
        auto dlg = searcher::MakeSearcherAbout(nullptr, TAVRIN_SEARCHER_PROGRAM);
        dlg->show();
        if (!QTest::qWaitForWindowExposed(dlg.get())) qWarning("About dialog not exposed");
        return dlg;
    }

  private slots:
    void initTestCase() {
        for (const char* scheme : {"http", "https", "mailto"})
            QDesktopServices::setUrlHandler(scheme, &sink_, "open");
    }
    void cleanupTestCase() {
        for (const char* scheme : {"http", "https", "mailto"})
            QDesktopServices::unsetUrlHandler(scheme);
    }
    void init() { sink_.opened.clear(); }

    void linkRectanglesFollowTheControls() {
        auto dlg = makeDialog();
        const auto links = searcher::SearcherAboutLinks();
        QCOMPARE(dlg->linkRects().size(), std::size_t{4});
        QList<int> ids;
        for (std::size_t i = 0; i < links.size(); ++i) {
            ids << links[i].id;
            QCOMPARE(dlg->linkRects()[i], ui::FindControl(dlg.get(), links[i].id)->geometry());
            // Each link shows its own address.
            QCOMPARE(ui::ControlText(dlg.get(), links[i].id), links[i].target);
        }
        QCOMPARE(ids, (QList<int>{1030, 1043, 1045, 1046}));
        QCOMPARE(dlg->windowTitle(), QStringLiteral("关于Tavrin搜索器"));
    }

    void handCursor_data() {
        QTest::addColumn<int>("link");
        QTest::addColumn<int>("dx");
        QTest::addColumn<int>("dy");
        QTest::addColumn<bool>("hand");
        // Offsets from the rectangle's left/top; -1 in dx/dy means "at the far edge".
        QTest::newRow("inside mail link") << 0 << 2 << 2 << true;
        QTest::newRow("inside source link") << 3 << 5 << 3 << true;
        QTest::newRow("on the left edge") << 1 << 0 << 3 << false;
        QTest::newRow("on the top edge") << 1 << 3 << 0 << false;
        QTest::newRow("on the right edge") << 2 << -1 << 3 << false;
        QTest::newRow("on the bottom edge") << 2 << 3 << -1 << false;
        QTest::newRow("just inside the right edge") << 2 << -2 << 3 << true;
    }
    void handCursor() {
        QFETCH(int, link);
        QFETCH(int, dx);
        QFETCH(int, dy);
        QFETCH(bool, hand);
        auto dlg = makeDialog();
        const QRect r = dlg->linkRects()[static_cast<std::size_t>(link)];
        const auto at = [](int start, int size, int d) {
            return d == -1 ? start + size : d == -2 ? start + size - 1 : start + d;
        };
        const QPoint p(at(r.x(), r.width(), dx), at(r.y(), r.height(), dy));
        QTest::mouseMove(dlg.get(), QPoint(1, 1));
        QCOMPARE(dlg->cursor().shape(), Qt::ArrowCursor);
        QTest::mouseMove(dlg.get(), p);
        QTRY_COMPARE(dlg->cursor().shape(), hand ? Qt::PointingHandCursor : Qt::ArrowCursor);
        QCOMPARE(dlg->linkAt(p) >= 0, hand);
    }

    void click_data() {
        QTest::addColumn<int>("link");
        QTest::addColumn<int>("button");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<QString>("opened");
        QTest::newRow("mail") << 0 << int(Qt::LeftButton) << 0 << "mailto:dev@example.com?body=";
        QTest::newRow("VLC") << 1 << int(Qt::LeftButton) << 0 << "https://www.videolan.org/";
        QTest::newRow("wxSQLite3")
            << 2 << int(Qt::LeftButton) << 0 << "https://utelle.github.io/wxsqlite3/";
        QTest::newRow("source") << 3 << int(Qt::LeftButton) << 0
                                << "https://example.com/tavrin/source";
        QTest::newRow("with Ctrl") << 1 << int(Qt::LeftButton) << int(Qt::ControlModifier) << "";
        QTest::newRow("with Shift") << 0 << int(Qt::LeftButton) << int(Qt::ShiftModifier) << "";
        QTest::newRow("right button") << 1 << int(Qt::RightButton) << 0 << "";
        QTest::newRow("middle button") << 1 << int(Qt::MiddleButton) << 0 << "";
        QTest::newRow("outside every link") << -1 << int(Qt::LeftButton) << 0 << "";
    }
    void click() {
        QFETCH(int, link);
        QFETCH(int, button);
        QFETCH(int, modifiers);
        QFETCH(QString, opened);
        auto dlg = makeDialog();
        const QPoint p =
            link < 0 ? QPoint(2, 2)
                     : dlg->linkRects()[static_cast<std::size_t>(link)].topLeft() + QPoint(2, 2);
        QTest::mousePress(dlg.get(), Qt::MouseButton(button), Qt::KeyboardModifiers(modifiers), p);
        QTest::mouseRelease(dlg.get(), Qt::MouseButton(button), Qt::KeyboardModifiers(modifiers),
                            p);
        QCOMPARE(sink_.opened, opened.isEmpty() ? QList<QUrl>{} : QList<QUrl>{QUrl(opened)});
    }

    void secondButtonHeldOpensNothing() {
        auto dlg = makeDialog();
        const QPoint p = dlg->linkRects()[1].topLeft() + QPoint(2, 2);
        // The left button goes down while the right one is already held.
        QMouseEvent press(QEvent::MouseButtonPress, p, dlg->mapToGlobal(p), Qt::LeftButton,
                          Qt::LeftButton | Qt::RightButton, Qt::NoModifier);
        QApplication::sendEvent(dlg.get(), &press);
        QVERIFY(sink_.opened.isEmpty());
    }

    void versionLine_data() {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QString>("line");
        QTest::addColumn<QStringList>("boxes");
        QTest::newRow("the searcher") << TAVRIN_SEARCHER_PROGRAM << "0.1.1.4" << QStringList{};
        QTest::newRow("a program without a resource")
            << QCoreApplication::applicationFilePath() << "" << QStringList{"None VerSion Supprot"};
        QTest::newRow("missing file") << "/nonexistent/TavrinSearcher"
                                      << "" << QStringList{"None VerSion Supprot"};
    }
    void versionLine() {
        QFETCH(QString, program);
        QFETCH(QString, line);
        QFETCH(QStringList, boxes);
        test::BoxRecorder recorder;
        auto dlg = searcher::MakeSearcherAbout(nullptr, program.toStdString());
        QCOMPARE(ui::ControlText(dlg.get(), searcher::kVersionLineControl), line);
        QCOMPARE(recorder.texts(), boxes);
    }

    void longProgramPathIsCut_data() {
        QTest::addColumn<int>("length");
        QTest::addColumn<QString>("line");
        QTest::newRow("199 characters") << 199 << "0.1.1.4";
        QTest::newRow("200 characters") << 200 << "";
        QTest::newRow("230 characters") << 230 << "";
    }
    void longProgramPathIsCut() {
        QFETCH(int, length);
        QFETCH(QString, line);
        QTemporaryDir dir;
        QString path = dir.path() + "/";
        path += QString(length - path.size() - 15, QLatin1Char('d')) + "/TavrinSearcher";
        QCOMPARE(path.size(), length);
        QVERIFY(QDir().mkpath(QFileInfo(path).path()));
        QVERIFY(QFile::link(TAVRIN_SEARCHER_PROGRAM, path));
        test::BoxRecorder recorder;
        auto dlg = searcher::MakeSearcherAbout(nullptr, path.toStdString());
        QCOMPARE(ui::ControlText(dlg.get(), searcher::kVersionLineControl), line);
        QCOMPARE(recorder.texts().size(), line.isEmpty() ? 1 : 0);
    }
};

QTEST_MAIN(TestAboutDlg)
#include "about_dlg_test.moc"

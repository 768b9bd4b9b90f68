// The About dialog: link rectangles, hand cursor, clicks, and the searcher's version line.
#include <QDesktopServices>
#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

#include "platform/version_resource.h"
#include "searcher/about_searcher.h"
#include "tests/support/box_recorder.h"
#include "ui/about_dialog.h"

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
    // An installed layout: <prefix>/bin/TavrinSearcher and <prefix>/share/doc/tavrin-desktop.
    QTemporaryDir prefix_;
    QString program_, docs_;

    std::unique_ptr<ui::CAboutDlg> makeDialog(const QString& program = {}) {
        test::BoxRecorder boxes;
        auto dlg = searcher::MakeSearcherAbout(
            nullptr, (program.isEmpty() ? program_ : program).toStdString());
        dlg->show();
        if (!QTest::qWaitForWindowExposed(dlg.get())) qWarning("About dialog not exposed");
        return dlg;
    }

  private slots:
    void initTestCase() {
        for (const char* scheme : {"http", "https", "mailto", "file"})
            QDesktopServices::setUrlHandler(scheme, &sink_, "open");
        QVERIFY(prefix_.isValid());
        QVERIFY(QDir(prefix_.path()).mkpath(QStringLiteral("bin")));
        docs_ = prefix_.path() + QStringLiteral("/share/doc/tavrin-desktop");
        QVERIFY(QDir().mkpath(docs_));
        program_ = prefix_.path() + QStringLiteral("/bin/TavrinSearcher");
        QVERIFY(QFile::link(QStringLiteral(TAVRIN_SEARCHER_PROGRAM), program_));
    }
    void cleanupTestCase() {
        for (const char* scheme : {"http", "https", "mailto", "file"})
            QDesktopServices::unsetUrlHandler(scheme);
    }
    void init() { sink_.opened.clear(); }

    void linkRectanglesFollowTheControls() {
        auto dlg = makeDialog();
        const auto& links = dlg->links();
        QCOMPARE(dlg->linkRects().size(), std::size_t{4});
        QList<int> ids;
        for (std::size_t i = 0; i < links.size(); ++i) {
            ids << links[i].id;
            // The placeholder mail address is shown, but is no link.
            QCOMPARE(dlg->linkRects()[i],
                     i == 0 ? QRect() : ui::FindControl(dlg.get(), links[i].id)->geometry());
            // Each link shows its own address.
            QCOMPARE(ui::ControlText(dlg.get(), links[i].id), links[i].target);
        }
        QCOMPARE(ids, (QList<int>{1030, 1043, 1045, 1046}));
        QCOMPARE(links[3].target, docs_);
        QCOMPARE(dlg->windowTitle(), QStringLiteral("关于Tavrin搜索器"));
    }

    void handCursor_data() {
        QTest::addColumn<int>("link");
        QTest::addColumn<int>("dx");
        QTest::addColumn<int>("dy");
        QTest::addColumn<bool>("hand");
        // Offsets from the rectangle's left/top; -1 in dx/dy means "at the far edge".
        QTest::newRow("inside VLC link") << 1 << 2 << 2 << true;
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
        QTest::newRow("placeholder mail address") << 0 << int(Qt::LeftButton) << 0 << "";
        QTest::newRow("VLC") << 1 << int(Qt::LeftButton) << 0 << "https://www.videolan.org/";
        QTest::newRow("wxSQLite3")
            << 2 << int(Qt::LeftButton) << 0 << "https://utelle.github.io/wxsqlite3/";
        QTest::newRow("source: the installed documentation")
            << 3 << int(Qt::LeftButton) << 0 << QUrl::fromLocalFile(docs_).toString();
        QTest::newRow("with Ctrl") << 1 << int(Qt::LeftButton) << int(Qt::ControlModifier) << "";
        QTest::newRow("with Shift") << 3 << int(Qt::LeftButton) << int(Qt::ShiftModifier) << "";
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
                     : ui::FindControl(dlg.get(), dlg->links()[static_cast<std::size_t>(link)].id)
                               ->geometry()
                               .topLeft() +
                           QPoint(2, 2);
        QTest::mousePress(dlg.get(), Qt::MouseButton(button), Qt::KeyboardModifiers(modifiers), p);
        QTest::mouseRelease(dlg.get(), Qt::MouseButton(button), Qt::KeyboardModifiers(modifiers),
                            p);
        QCOMPARE(sink_.opened, opened.isEmpty() ? QList<QUrl>{} : QList<QUrl>{QUrl(opened)});
    }

    // Where no documentation is installed beside the program (the build tree), the text
    // names where it would be, and is no link.
    void sourceIsNoLinkWithoutInstalledDocumentation() {
        auto dlg = makeDialog(QStringLiteral(TAVRIN_SEARCHER_PROGRAM));
        const QString docs = ui::ControlText(dlg.get(), 1046);
        QVERIFY2(docs.endsWith(QStringLiteral("/share/doc/tavrin-desktop")), qPrintable(docs));
        QVERIFY(!QFileInfo::exists(docs));
        QCOMPARE(dlg->linkRects()[3], QRect());
        QTest::mouseClick(dlg.get(), Qt::LeftButton, {},
                          ui::FindControl(dlg.get(), 1046)->geometry().topLeft() + QPoint(2, 2));
        QVERIFY(sink_.opened.isEmpty());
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
        QCOMPARE(ui::ControlText(dlg.get(), searcher::IDC_ABOUT_VERSION), line);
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
        QCOMPARE(ui::ControlText(dlg.get(), searcher::IDC_ABOUT_VERSION), line);
        QCOMPARE(recorder.texts().size(), line.isEmpty() ? 1 : 0);
    }
};

QTEST_MAIN(TestAboutDlg)
#include "about_dialog_test.moc"

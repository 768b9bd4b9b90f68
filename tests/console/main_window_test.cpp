// The main window on the offscreen platform: modes and their control states, the invalid
// command line, full screen and Escape, the About item, dropped files.

#include <QAction>
#include <QContextMenuEvent>
#include <QDir>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QTimer>
#include <QUrl>
#include <chrono>

#include "console/console_app.h"
#include "console/console_resources.h"
#include "console/main_window.h"
#include "protocol/text_codec.h"
#include "tests/console/console_test_support.h"
#include "tests/console/video_picture.h"
#include "tests/support/loopback_listener.h"
#include "ui/about_dialog.h"

using namespace tavrin;
using namespace tavrin::console;

namespace {

// Nothing listens on these addresses: the poller's requests fail at once.
std::optional<HostLogin> LoginFrom(const QString& mode) {
    return HostLoginFrom(
        {test::FreeLoopbackAddress().toStdString(), "admin", "123456", mode.toStdString()});
}
HostLogin LoginWithMode(const char* mode) { return *LoginFrom(QString::fromLatin1(mode)); }

const std::vector<int> kAllButtons = {1000, 1001, 1015, 1016, 1017, 1018, 1019, 1020, 1021, 1022,
                                      1023, 1010, 1011, 1013, 1014, 1024, 1025, 1026, 1006};

QList<int> DisabledControls(const QWidget* w) {
    QList<int> ids;
    for (int id : kAllButtons)
        if (!ui::FindControl(w, id)->isEnabled()) ids << id;
    if (!ui::FindControl(w, IDC_VIDEO)->isEnabled()) ids << IDC_VIDEO;
    std::sort(ids.begin(), ids.end());
    return ids;
}

// Records the order in which the watched buttons are hidden and shown.
class VisibilityRecorder : public QObject {
  public:
    explicit VisibilityRecorder(QWidget* window) {
        for (int id : kFullScreenButtons) ui::FindControl(window, id)->installEventFilter(this);
    }
    QList<int> hidden, shown;

  protected:
    bool eventFilter(QObject* o, QEvent* e) override {
        // Only hides of the button itself, not those of its window.
        if (e->type() == QEvent::Hide && static_cast<QWidget*>(o)->isHidden())
            hidden << o->objectName().toInt();
        if (e->type() == QEvent::Show) shown << o->objectName().toInt();
        return false;
    }
};

}  // namespace

class MainWindowTest : public QObject {
    Q_OBJECT
  private slots:
    void modes_data();
    void modes();
    void initialFocusIsTheFirstEnabledControl_data();
    void initialFocusIsTheFirstEnabledControl();
    void invalidCommandLine();
    void layoutFollowsTheTemplate();
    void fullScreenAndEscape_data();
    void fullScreenAndEscape();
    void fullScreenKeepsTheModalRun();
    void escapeInNormalViewMovesTheVideoArea();
    void aboutItemOpensTheConsoleAbout();
    void droppedFileShownInVideoArea();
    void closingDuringASlowRequestEndsAtOnce();
};

void MainWindowTest::modes_data() {
    QTest::addColumn<QString>("mode");
    QTest::addColumn<int>("maintenanceMode");
    QTest::addColumn<bool>("poller");
    QTest::addColumn<QList<int>>("disabled");
    QList<int> maintenance(kMaintenanceDisabled.begin(), kMaintenanceDisabled.end());
    std::sort(maintenance.begin(), maintenance.end());
    // Offscreen there is no preview, so 停止 stays disabled in normal operation too.
    QTest::newRow("0") << "0" << 0 << true << QList<int>{1001};
    QTest::newRow("1") << "1" << 1 << false << maintenance;
    QTest::newRow("01") << "01" << 1 << false << maintenance;
    QTest::newRow("2") << "2" << 2 << false << QList<int>{1001};
    QTest::newRow("abc") << "abc" << 0 << true << QList<int>{1001};
}

void MainWindowTest::modes() {
    QFETCH(QString, mode);
    test::BoxRecorder boxes;
    CplayerGUIDlg w(LoginFrom(mode), ConsoleSeams{});
    QTEST(w.state().maintenanceMode, "maintenanceMode");
    QTEST(w.pollerRunning(), "poller");
    QTEST(DisabledControls(&w), "disabled");
    QVERIFY(w.state().previewInstance != nullptr);
    QCOMPARE(w.state().playing, 0);
    QCOMPARE(w.state().credentials.Snapshot().userName, std::string("admin"));
    QVERIFY(boxes.boxes.empty());
}

void MainWindowTest::initialFocusIsTheFirstEnabledControl_data() {
    QTest::addColumn<QString>("mode");
    QTest::addColumn<int>("focus");
    // Offscreen there is no preview: 开始 stays enabled in normal operation.
    QTest::newRow("normal") << "0" << int(IDC_START);
    QTest::newRow("no poller") << "2" << int(IDC_START);
    QTest::newRow("maintenance: 开始 to 四画面 disabled") << "1" << int(IDC_WEB_PAGE);
}

void MainWindowTest::initialFocusIsTheFirstEnabledControl() {
    QFETCH(QString, mode);
    QFETCH(int, focus);
    test::BoxRecorder boxes;
    CplayerGUIDlg w(LoginFrom(mode), ConsoleSeams{});
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QVERIFY(w.focusWidget() != nullptr);
    QCOMPARE(w.focusWidget()->objectName(), QString::number(focus));
}

void MainWindowTest::invalidCommandLine() {
    test::BoxRecorder boxes;
    CplayerGUIDlg w(HostLoginFrom({"10.0.0.5", "admin", "123456"}), ConsoleSeams{});
    QCOMPARE(boxes.texts(), QStringList{QStringLiteral("无效参数")});
    QCOMPARE(w.windowTitle(), QStringLiteral("Tavrin播放器"));  // no host to name
    // The queued close ends the modal run by itself.
    w.exec();
    QVERIFY(!w.isVisible());
    QVERIFY(w.state().previewInstance == nullptr);
    QVERIFY(!w.pollerRunning());
    QCOMPARE(w.state().credentials.HostAddress(), std::string());
}

void MainWindowTest::layoutFollowsTheTemplate() {
    CplayerGUIDlg w(LoginWithMode("2"));
    // The program's title and the host it shows.
    QCOMPARE(w.windowTitle(), QStringLiteral("Tavrin播放器 - ") +
                                  QString::fromStdString(w.state().credentials.HostAddress()));
    const ui::DialogUnits du = ui::DialogUnitsFor(w.font());
    QCOMPARE(w.size(), QSize(du.toPixelsX(379), du.toPixelsY(331)));
    for (const ui::ControlTemplate& c : MainDialogTemplate().controls) {
        QWidget* control = ui::FindControl(&w, c.id);
        QVERIFY2(control, qPrintable(QString::number(c.id)));
        QCOMPARE(control->geometry(), QRect(du.toPixelsX(c.x), du.toPixelsY(c.y),
                                            du.toPixelsX(c.width), du.toPixelsY(c.height)));
    }
    QLineEdit* video = w.videoArea();
    QVERIFY(video->testAttribute(Qt::WA_NativeWindow));
    QCOMPARE(video->palette().color(QPalette::Base), QColor(Qt::black));
    // Blue text that reads on the black: WCAG AA (4.5:1), at the dialog's font size.
    const QColor text = video->palette().color(QPalette::Text);
    QVERIFY(text.blue() > text.red() && text.blue() > text.green());
    QVERIFY2(test::ContrastRatio(text, Qt::black) >= 4.5, qPrintable(text.name()));
    QCOMPARE(video->font().pointSizeF(), w.font().pointSizeF());
    QCOMPARE(ui::ControlText(&w, IDC_RECORD), QStringLiteral("开始录制"));
    QVERIFY(!w.windowIcon().isNull());
    QCOMPARE(w.windowIcon().availableSizes().size(), 5);
}

void MainWindowTest::fullScreenAndEscape_data() {
    QTest::addColumn<QString>("mode");
    QTest::newRow("normal") << "2";
    QTest::newRow("maintenance") << "1";
}

void MainWindowTest::fullScreenAndEscape() {
    QFETCH(QString, mode);
    test::BoxRecorder boxes;
    CplayerGUIDlg w(LoginWithMode(mode.toLatin1().constData()));
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    const QList<int> disabledBefore = DisabledControls(&w);
    const QSize startSize = w.savedVideoSize();
    const WId videoWindow = w.videoArea()->winId();
    w.move(300, 91);
    QTRY_COMPARE(w.pos(), QPoint(300, 91));
    const QRect place = w.geometry();
    VisibilityRecorder recorder(&w);

    ui::Control<QPushButton>(&w, IDC_FULLSCREEN)->click();
    const QList<int> order(kFullScreenButtons.begin(), kFullScreenButtons.end());
    QTRY_VERIFY(w.isMaximized());
    QVERIFY(w.windowFlags() & Qt::FramelessWindowHint);
    QCOMPARE(recorder.hidden, order);
    QCOMPARE(w.videoArea()->geometry(), QRect(QPoint(0, 0), w.size()));
    QVERIFY(w.size().width() > startSize.width());
    // libvlc keeps drawing into the same native window.
    QCOMPARE(w.videoArea()->winId(), videoWindow);
    QDir().mkpath(QStringLiteral(TAVRIN_ARTIFACTS_DIR));
    w.grab()
        .scaled(640, 400, Qt::KeepAspectRatio)
        .save(QStringLiteral(TAVRIN_ARTIFACTS_DIR "/console-full-screen-%1.png").arg(mode));

    QTest::keyClick(w.videoArea(), Qt::Key_Escape);
    QVERIFY(!w.isMaximized());
    QVERIFY(!(w.windowFlags() & Qt::FramelessWindowHint));
    QTRY_COMPARE(w.geometry(), place);
    QVERIFY(w.isVisible());
    QCOMPARE(w.result(), 0);
    QCOMPARE(recorder.shown, order);
    QCOMPARE(w.videoArea()->geometry(), QRect(QPoint(10, 10), startSize));
    QCOMPARE(DisabledControls(&w), disabledBefore);
    QCOMPARE(w.videoArea()->winId(), videoWindow);
    QVERIFY(boxes.boxes.empty());
}

// The program runs the window modally: 全屏 and Escape must not end that run (hiding a
// dialog, even for a moment, ends its exec()).
void MainWindowTest::fullScreenKeepsTheModalRun() {
    CplayerGUIDlg w(LoginWithMode("2"));
    QList<bool> visible;
    QTimer::singleShot(0, &w, [&] {
        ui::Control<QPushButton>(&w, IDC_FULLSCREEN)->click();
        QTimer::singleShot(0, &w, [&] {
            visible << (w.isVisible() && w.isFullScreenView());
            QTest::keyClick(w.videoArea(), Qt::Key_Escape);
            QTimer::singleShot(0, &w, [&] {
                visible << (w.isVisible() && !w.isFullScreenView());
                w.close();
            });
        });
    });
    w.exec();
    QCOMPARE(visible, (QList<bool>{true, true}));
}

void MainWindowTest::escapeInNormalViewMovesTheVideoArea() {
    CplayerGUIDlg w(LoginWithMode("2"));
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    const QSize startSize = w.savedVideoSize();
    const QSize windowSize = w.size();
    QTest::keyClick(ui::FindControl(&w, IDC_QUAD), Qt::Key_Escape);
    QTest::keyClick(&w, Qt::Key_Escape);
    QVERIFY(w.isVisible());
    QCOMPARE(w.size(), windowSize);
    QCOMPARE(w.videoArea()->geometry(), QRect(QPoint(10, 10), startSize));
    for (int id : kFullScreenButtons) QVERIFY(ui::FindControl(&w, id)->isVisible());
}

void MainWindowTest::aboutItemOpensTheConsoleAbout() {
    CplayerGUIDlg w(LoginWithMode("2"));
    QAction* about = nullptr;
    for (QAction* a : w.systemMenu()->actions())
        if (a->data().toInt() == IDM_ABOUTBOX) about = a;
    QVERIFY(about);
    QCOMPARE(about->text(), QStringLiteral("关于 TavrinPlayer...."));

    // A right click on a button reaches the window, which opens the menu.
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QWidget* button = ui::FindControl(&w, IDC_QUAD);
    QContextMenuEvent click(QContextMenuEvent::Mouse, QPoint(3, 3),
                            button->mapToGlobal(QPoint(3, 3)));
    QApplication::sendEvent(button, &click);
    QTRY_VERIFY(w.systemMenu()->isVisible());
    w.systemMenu()->hide();

    QString caption;
    std::vector<QRect> rects;
    QList<QUrl> urls;
    QTimer::singleShot(0, [&] {
        auto* dlg = qobject_cast<ui::CAboutDlg*>(QApplication::activeModalWidget());
        if (dlg == nullptr) return;
        caption = dlg->windowTitle();
        QDir().mkpath(QStringLiteral(TAVRIN_ARTIFACTS_DIR));
        dlg->grab().save(QStringLiteral(TAVRIN_ARTIFACTS_DIR "/console-about.png"));
        rects = dlg->linkRects();
        for (const auto& link : dlg->links()) urls << ui::LinkUrl(link);
        dlg->reject();
    });
    about->trigger();
    QCOMPARE(caption, QStringLiteral("About Tavrin Player"));
    QCOMPARE(rects.size(), std::size_t(3));
    // The author's address is a placeholder: shown, but no link.
    QVERIFY(ui::IsPlaceholderAddress(QString::fromUtf8(kAuthorAddress)));
    QVERIFY(rects[0].isNull());
    for (std::size_t i = 1; i < rects.size(); ++i) QVERIFY(!rects[i].isEmpty());
    QCOMPARE(urls.size(), 3);
    QCOMPARE(urls[0].toString(), QStringLiteral("mailto:%1?body=").arg(kAuthorAddress));
    QCOMPARE(urls[1].toString(), QString::fromUtf8(kVlcHomePage));

    // Other system commands open nothing.
    bool opened = false;
    QTimer::singleShot(0, [&] {
        if (QWidget* m = QApplication::activeModalWidget()) opened = true, m->close();
    });
    w.systemCommand(0xF060);
    QCoreApplication::processEvents();
    QVERIFY(!opened);
}

void MainWindowTest::droppedFileShownInVideoArea() {
    CplayerGUIDlg w(LoginWithMode("2"));
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(QStringLiteral("/tmp/first clip.mp4")),
                  QUrl::fromLocalFile(QStringLiteral("/tmp/second.mp4"))});
    QDropEvent drop(QPointF(20, 20), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    // Straight to the window's event handler: the application only routes drops that its
    // own drag manager started.
    static_cast<QObject*>(&w)->event(&drop);
    QVERIFY(drop.isAccepted());
    QCOMPARE(w.videoArea()->text(), QStringLiteral("/tmp/first clip.mp4"));
}

void MainWindowTest::closingDuringASlowRequestEndsAtOnce() {
    // A host that takes the connection and never answers: the poller's request would hold
    // the window's end for its time-outs.
    const test::LoopbackListener listener;
    QVERIFY(listener.ok());
    ConsoleSeams seams;
    seams.httpPort = listener.port();
    auto w = std::make_unique<CplayerGUIDlg>(HostLogin{"127.0.0.1", "admin", "123456", 0}, seams);
    QVERIFY(w->pollerRunning());
    pollfd connected{listener.fd(), POLLIN, 0};
    QCOMPARE(poll(&connected, 1, 5000), 1);  // the request is under way

    const auto start = std::chrono::steady_clock::now();
    w->close();
    w.reset();
    const auto took = std::chrono::steady_clock::now() - start;
    QVERIFY2(took < std::chrono::seconds(2),
             qPrintable(QString::number(std::chrono::duration<double>(took).count())));
}

QTEST_MAIN(MainWindowTest)
#include "main_window_test.moc"

// The schedule / storage browser window on the real console window, against the simulated
// host on loopback: roles, buttons, format requests, several windows, closing, a view that
// cannot be made, the pages' authentication asked of the operator, pages that lead away from
// the host, and the pop-up and zone settings 配置IE writes.

#include <curl/curl.h>

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSet>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineView>
#include <clocale>

#include "browsersecurity/browser_security.h"
#include "console/browser/auth_prompt.h"
#include "console/browser/browser_dialog.h"
#include "console/browser/browser_policy.h"
#include "console/browser/web_view.h"
#include "platform/registry.h"
#include "tests/console/dialogs_test_support.h"
#include "tests/support/scratch.h"

using namespace tavrin;
using namespace tavrin::console;
using namespace tavrin::test;

namespace {

// Without `--pages-open` the host puts its pages behind Basic authentication, and a modal prompt
// would hold up the cases that are not about logging in.
const QStringList kOpenPages{QStringLiteral("--pages-open"), QStringLiteral("--usbinsert"),
                             QStringLiteral("3"), QStringLiteral("--hddinsert"),
                             QStringLiteral("3")};

// The page goes into the main window's state first, because the constructor is given nothing but
// `main` to learn it from. The window deletes itself when closed, so callers keep it in a
// QPointer.
WebBrowerDlg* Open(CplayerGUIDlg* main, const char* page) {
    main->state().browserPage = page;
    auto* w = new WebBrowerDlg(main);
    w->show();
    return w;
}

// A missing button fails the test but returns only from this helper, so the caller runs on. The
// click is handled before this returns, so message boxes it raised are already recorded by then.
void Click(QWidget* dlg, int id) {
    auto* button = ui::Control<QPushButton>(dlg, id);
    QVERIFY(button != nullptr);
    QTest::mouseClick(button, Qt::LeftButton);
}

// A test host's address with the port of the test's hosts.
QString HostPart(const QString& address) {
    return address + QLatin1Char(':') + QString::number(test::TestHttpPort());
}

// The full form the view reports for a page, with scheme and port, unlike startUrl(), which has no
// scheme.
QUrl Url(const QString& address, const char* page) {
    return QUrl(QStringLiteral("http://%1/%2").arg(HostPart(address), QLatin1String(page)));
}

// The engine hands the text over later, through the event loop, so this spins the loop for up to
// 200 waits of 25 ms, about five seconds. No answer gives an empty text, which callers treat as
// "not yet" and try again.
QString PageText(QWebEngineView* view) {
    QString text;
    bool done = false;
    view->page()->toPlainText([&](const QString& t) {
        text = t;
        done = true;
    });
    for (int i = 0; i < 200 && !done; ++i) QTest::qWait(25);
    return text;
}

// Samples every second pixel, leaves out the 40 rightmost columns and stops at three colours,
// since the caller only needs to know whether there is more than one. An empty image gives 0.
int ColourCount(const QImage& image) {
    QSet<QRgb> colours;
    for (int y = 0; y < image.height() && colours.size() < 3; y += 2)
        for (int x = 0; x < image.width() - 40 && colours.size() < 3; x += 2)
            colours.insert(image.pixel(x, y));
    return static_cast<int>(colours.size());
}

// The cast gives a plain int to compare with, whatever integer type the list's count has.
int Count(const QStringList& list, const QString& item) {
    return static_cast<int>(list.count(item));
}

namespace reg = tavrin::platform;

// Every case starts from a store as a fresh installation seeds it: the keys, no values.
void SeedBrowserKeys() {
    // Zones 0 to 4 get their keys but no values, so a value found later was written by the case
    // itself or by 配置IE.
    for (int zone = 0; zone < 5; ++zone)
        QVERIFY(reg::SeedKey(reg::Hive::CurrentUser,
                             "Software\\Microsoft\\Windows\\CurrentVersion\\Internet "
                             "Settings\\Zones\\" +
                                 std::to_string(zone)));
    QVERIFY(reg::SeedKey(reg::Hive::CurrentUser,
                         "Software\\Microsoft\\Internet Explorer\\New Windows"));
}

// This opens zone 3 without creating it, so the case must hold a RegistryStore, whose constructor
// seeds the key.
void WriteZoneValue(const char* name, std::uint32_t value) {
    reg::HKEY key = nullptr;
    QCOMPARE(reg::RegOpenKeyExA(reg::Hive::CurrentUser,
                                "Software\\Microsoft\\Windows\\CurrentVersion\\Internet "
                                "Settings\\Zones\\3",
                                reg::KEY_ALL_ACCESS, &key),
             reg::ERROR_SUCCESS);
    std::string data(4, '\0');
    // A DWORD is stored lowest byte first: 3 becomes 03 00 00 00, the layout DecodeZoneAction is
    // tested with below.
    for (int i = 0; i < 4; ++i) data[i] = static_cast<char>((value >> (8 * i)) & 0xFF);
    QCOMPARE(reg::RegSetValueExA(key, name, reg::REG_DWORD, data), reg::ERROR_SUCCESS);
    reg::RegCloseKey(key);
}

// A fresh registry store for one case, removed with it.
struct RegistryStore {
    // The order of the members matters. The directory must exist before `root` takes its path, and
    // since members are destroyed in reverse, the variable is dealt with before the directory
    // goes.
    QTemporaryDir dir;
    tavrin::test::ScopedEnv root{"TAVRIN_REGISTRY_ROOT", dir.path().toStdString()};
    // The body runs after both members are built, so the keys land in the new store and not in the
    // one that was set before.
    RegistryStore() { SeedBrowserKeys(); }
};

// Returns when the engine reports the script as run, or after about five seconds; its result is
// dropped. A navigation the script starts may still be under way, so callers wait for its effect.
void RunScript(QWebEngineView* view, const QString& script) {
    bool done = false;
    view->page()->runJavaScript(script, [&](const QVariant&) { done = true; });
    for (int i = 0; i < 200 && !done; ++i) QTest::qWait(25);
}

// Shown when a page or a pop-up leads to another origin than the host's. The tests compare the
// window's text with it literally, so both must change together.
const QString kRefusedNotice = QStringLiteral("本窗口只显示主机的网页，其他地址不会打开。");
// Shown when the pop-up setting stops a new window, whatever address it was meant for.
const QString kBlockedNotice = QStringLiteral("已阻止此网页的弹出窗口。");

}  // namespace

// Qt Test runs a slot with a `_data` partner once for each row. The cases build their own hosts
// and main window, so they don't depend on each other's order.
class WebBrowserDlgTest : public QObject {
    Q_OBJECT
  private slots:
    void addressesGetHttp_data();
    void addressesGetHttp();
    void sandboxOnlyOffForRoot();
    void roles_data();
    void roles();
    void scheduleButtons();
    void format_data();
    void format();
    void severalWindowsKeepTheirRoles();
    void unreachablePageReportsNothing();
    void closing_data();
    void closing();
    void viewCannotBeMade_data();
    void viewCannotBeMade();
    void authenticationAskedOfOperator_data();
    void authenticationAskedOfOperator();
    void openedByMainWindowButtons();
    void origins_data();
    void origins();
    void zoneValuesDecoded_data();
    void zoneValuesDecoded();
    void staysOnHost_data();
    void staysOnHost();
    void popupsFollowPopupManager_data();
    void popupsFollowPopupManager();
    void zoneValuesReachTheEngine_data();
    void zoneValuesReachTheEngine();
};

// The address is written as the console keeps it, mostly without a scheme; one that already has a
// scheme must come through unchanged.
void WebBrowserDlgTest::addressesGetHttp_data() {
    QTest::addColumn<QString>("address");
    QTest::addColumn<QUrl>("url");
    QTest::newRow("host and page")
        << "192.168.1.10/usbget.htm" << QUrl("http://192.168.1.10/usbget.htm");
    QTest::newRow("bare host") << "10.0.0.5" << QUrl("http://10.0.0.5");
    QTest::newRow("has a scheme") << "https://10.0.0.5/a" << QUrl("https://10.0.0.5/a");
}

void WebBrowserDlgTest::addressesGetHttp() {
    QFETCH(QString, address);
    QFETCH(QUrl, url);
    QCOMPARE(AddressToUrl(address), url);
}

// The argument is a user id. Chromium refuses to start its sandbox as root, so 0 needs it
// disabled, while an ordinary user and a system account such as 1 keep it.
void WebBrowserDlgTest::sandboxOnlyOffForRoot() {
    QVERIFY(WebEngineSandboxNeedsDisabling(0));
    QVERIFY(!WebEngineSandboxNeedsDisabling(1000));
    QVERIFY(!WebEngineSandboxNeedsDisabling(1));
    // main ran PrepareWebEngineForUser() before QApplication; nothing else sets it here.
    QCOMPARE(qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX"), geteuid() == 0);
}

// The page alone decides what the buttons are. The two storage pages share their labels and differ
// in the request the left button sends.
void WebBrowserDlgTest::roles_data() {
    QTest::addColumn<QByteArray>("page");
    QTest::addColumn<QString>("left");
    QTest::addColumn<QString>("right");
    QTest::newRow("schedule") << QByteArray("showclass.cgi") << "添加课程"
                              << "显示课程表";
    QTest::newRow("USB storage") << QByteArray("usbget.htm") << "格式化"
                                 << "返回";
    QTest::newRow("hard disk") << QByteArray("hddget.htm") << "格式化"
                               << "返回";
}

// Covers what the pages have in common: labels, start address, place of the view, first load and
// reload.
void WebBrowserDlgTest::roles() {
    QFETCH(QByteArray, page);
    QFETCH(QString, left);
    QFETCH(QString, right);
    SimulatedHost host(FreeLoopbackAddress(), kOpenPages);
    QVERIFY(host.start());
    BoxRecorder recorder;
    auto main = MainWindowFor(host.address());
    // The QPointer turns null if the window deletes itself, so the delete at the end is harmless
    // even then.
    QPointer<WebBrowerDlg> w = Open(main.get(), page.constData());

    QCOMPARE(w->windowTitle(), QStringLiteral("浏览器"));
    QVERIFY(!w->isModal());
    QVERIFY(w->testAttribute(Qt::WA_DeleteOnClose));
    QCOMPARE(ui::ControlText(w, IDC_BROWSER_LEFT), left);
    QCOMPARE(ui::ControlText(w, IDC_BROWSER_RIGHT), right);
    QCOMPARE(w->startUrl(),
             HostPart(host.address()) + QLatin1Char('/') + QString::fromLatin1(page));
    {
        // On the program's port, 80, the address stands alone.
        HostLogin login{host.host(), "admin", "123456", 1};
        // This main window is built directly from a login, without the test port that
        // MainWindowFor brings in, so the start address has no ":port". The browser window is its
        // child and goes with it at the end of the block.
        CplayerGUIDlg plain(std::optional<HostLogin>(login), ConsoleSeams{});
        QCOMPARE(QPointer<WebBrowerDlg>(Open(&plain, page.constData()))->startUrl(),
                 host.address() + QLatin1Char('/') + QString::fromLatin1(page));
    }
    auto* view = w->browser().view();
    QVERIFY(view != nullptr);
    // The view is registered under the control id, so code that looks controls up by number finds
    // it like a button.
    QCOMPARE(ui::FindControl(w, IDC_BROWSER), view);
    // The view spans the full width and leaves a strip of 40 pixels at the bottom.
    QCOMPARE(view->geometry(), QRect(0, 0, w->width(), w->height() - 40));

    const QString path = QLatin1Char('/') + QString::fromLatin1(page);
    // Loading is asynchronous, hence the long timeouts. The first request has to be counted before
    // the click, or a count of 2 would not prove a reload.
    QTRY_COMPARE_WITH_TIMEOUT(Count(host.requests(), path), 1, 20000);
    QTRY_COMPARE_WITH_TIMEOUT(view->url(), Url(host.address(), page.constData()), 20000);
    // Waiting for the text lets the first load finish, so the click does not cut it short.
    QTRY_VERIFY_WITH_TIMEOUT(!PageText(view).isEmpty(), 20000);

    // The right button reloads the page the window was opened on.
    Click(w, IDC_BROWSER_RIGHT);
    QTRY_COMPARE_WITH_TIMEOUT(Count(host.requests(), path), 2, 20000);
    QCOMPARE(recorder.texts(), QStringList{});
    // Nothing has closed the window here, so it is deleted by hand, while the main window and the
    // host still exist.
    delete w.data();
}

// Two hosts run, so the request lists show which address each button uses: the left one the
// console's current host, the right one the address fixed at opening.
void WebBrowserDlgTest::scheduleButtons() {
    SimulatedHost host(FreeLoopbackAddress(), kOpenPages);
    QVERIFY(host.start());
    SimulatedHost other(FreeLoopbackAddress(), kOpenPages);
    QVERIFY(other.start());
    BoxRecorder recorder;
    auto main = MainWindowFor(host.address());
    QPointer<WebBrowerDlg> w = Open(main.get(), kSchedulePage);
    QWebEngineView* view = w->browser().view();
    QTRY_COMPARE_WITH_TIMEOUT(Count(host.requests(), "/showclass.cgi"), 1, 20000);
    QTRY_VERIFY_WITH_TIMEOUT(!PageText(view).isEmpty(), 20000);
    // The rendered page, not a blank view: more than one colour in the view's picture.
    QImage shot;
    // A page can have its text before it is painted, so the picture is taken again until it shows
    // something. Assigning inside the condition keeps the very picture that passed for saving.
    QTRY_VERIFY_WITH_TIMEOUT(ColourCount((shot = w->grab().toImage())) > 1, 20000);
    // QImage::save does not create directories, so the folder must exist first.
    QDir().mkpath(QStringLiteral(TAVRIN_ARTIFACTS_DIR));
    QVERIFY(shot.save(QStringLiteral(TAVRIN_ARTIFACTS_DIR "/browser_schedule_page.png")));

    Click(w, IDC_BROWSER_LEFT);
    QTRY_COMPARE_WITH_TIMEOUT(view->url(), Url(host.address(), "addclass.cgi"), 20000);
    // The host's list is checked as well as the view's address, so the page was really fetched and
    // not just named.
    QTRY_COMPARE_WITH_TIMEOUT(Count(host.requests(), "/addclass.cgi"), 1, 20000);

    // The console moved: 添加课程 follows it, 显示课程表 goes back where the window opened.
    main->state().credentials.SetHostAddress(other.address().toStdString());
    // The address is read from the credentials at the click. One kept from the opening would go to
    // the first host again.
    Click(w, IDC_BROWSER_LEFT);
    QTRY_COMPARE_WITH_TIMEOUT(Count(other.requests(), "/addclass.cgi"), 1, 20000);
    QTRY_COMPARE_WITH_TIMEOUT(view->url(), Url(other.address(), "addclass.cgi"), 20000);
    // The count on the first host goes from 1 to 2, although the credentials now name the other
    // one.
    Click(w, IDC_BROWSER_RIGHT);
    QTRY_COMPARE_WITH_TIMEOUT(Count(host.requests(), "/showclass.cgi"), 2, 20000);
    QTRY_COMPARE_WITH_TIMEOUT(view->url(), Url(host.address(), "showclass.cgi"), 20000);
    QCOMPARE(recorder.texts(), QStringList{});
    // The schedule buttons only navigate. Apart from the polls, no command may have reached the
    // host.
    QCOMPARE(host.vbRequestsWithoutPolls(), QStringList{});
    delete w.data();
}

// `sent` is what the host received and `outcome` the text of the second box, so a request that was
// sent but failed can be told from one that was never sent.
void WebBrowserDlgTest::format_data() {
    QTest::addColumn<QByteArray>("page");
    QTest::addColumn<bool>("hostThere");
    QTest::addColumn<QStringList>("hostArgs");
    QTest::addColumn<bool>("yes");
    QTest::addColumn<QStringList>("sent");
    QTest::addColumn<QString>("outcome");  // empty: no second box

    QTest::newRow("USB, yes") << QByteArray("usbget.htm") << true << kOpenPages << true
                              << QStringList{"usbformat=1"} << "格式化成功";
    QTest::newRow("USB, no") << QByteArray("usbget.htm") << true << kOpenPages << false
                             << QStringList{} << "";
    QTest::newRow("hard disk, yes") << QByteArray("hddget.htm") << true << kOpenPages << true
                                    << QStringList{"hddformat=1"} << "格式化成功";
    // The host gets the request but its answer lacks the OK, so the operator is told of a failure
    // although something was sent.
    QTest::newRow("answer without OK")
        << QByteArray("hddget.htm") << true << (kOpenPages + QStringList{"--no-ok"}) << true
        << QStringList{"hddformat=1"} << "格式化失败";
    // The host is never started: nothing is received, and the failure is still reported.
    QTest::newRow("no host") << QByteArray("usbget.htm") << false << kOpenPages << true
                             << QStringList{} << "格式化失败";
}

void WebBrowserDlgTest::format() {
    QFETCH(QByteArray, page);
    QFETCH(bool, hostThere);
    QFETCH(QStringList, hostArgs);
    QFETCH(bool, yes);
    QFETCH(QStringList, sent);
    QFETCH(QString, outcome);
    SimulatedHost host(FreeLoopbackAddress(), hostArgs);
    // The object exists even when it is not started, since its address is needed for the main
    // window and its empty request list for the comparison.
    if (hostThere) QVERIFY(host.start());
    BoxRecorder recorder;
    // The answer must be queued before the click, because the question is asked while the click is
    // being handled.
    recorder.answers.push_back(yes ? ui::BoxAnswer::Yes : ui::BoxAnswer::No);
    auto main = MainWindowFor(host.address());
    QPointer<WebBrowerDlg> w = Open(main.get(), page.constData());
    Click(w, IDC_BROWSER_LEFT);

    // The question comes in every row. After "no" it is the only box; after "yes" the result
    // follows it.
    QStringList boxes{"这将格式化存储器请确保已经保存重要数据"};
    if (!outcome.isEmpty()) boxes << outcome;
    QCOMPARE(recorder.texts(), boxes);
    // No waiting is needed: the click returns only after the request was answered or failed, and
    // the result box was recorded.
    QCOMPARE(host.vbRequestsWithoutPolls(), sent);
    delete w.data();
}

// Each Open() overwrites the page in the shared main window state. After the third it names the
// schedule, yet the first window must still format USB storage, so a window has to keep its own
// page.
void WebBrowserDlgTest::severalWindowsKeepTheirRoles() {
    SimulatedHost host(FreeLoopbackAddress(), kOpenPages);
    QVERIFY(host.start());
    BoxRecorder recorder;
    auto main = MainWindowFor(host.address());
    QPointer<WebBrowerDlg> usb = Open(main.get(), "usbget.htm");
    QPointer<WebBrowerDlg> hdd = Open(main.get(), "hddget.htm");
    QPointer<WebBrowerDlg> schedule = Open(main.get(), kSchedulePage);
    QVERIFY(usb->isVisible() && hdd->isVisible() && schedule->isVisible());

    // No answer is queued here; the recorder's own reply lets the formatting go ahead.
    Click(usb, IDC_BROWSER_LEFT);
    Click(hdd, IDC_BROWSER_LEFT);
    QCOMPARE(host.vbRequestsWithoutPolls(), (QStringList{"usbformat=1", "hddformat=1"}));

    // Closing one leaves the others working.
    QTest::keyClick(hdd, Qt::Key_Escape);
    // A window that deletes itself on closing goes later, from the event loop, so this has to
    // wait.
    QTRY_VERIFY(hdd.isNull());
    Click(usb, IDC_BROWSER_LEFT);
    QCOMPARE(host.vbRequestsWithoutPolls(),
             (QStringList{"usbformat=1", "hddformat=1", "usbformat=1"}));
    Click(schedule, IDC_BROWSER_LEFT);
    QTRY_COMPARE_WITH_TIMEOUT(Count(host.requests(), "/addclass.cgi"), 1, 20000);
    // USB was formatted twice and the hard disk once, each with its own success box.
    QCOMPARE(recorder.texts().count(QStringLiteral("格式化成功")), 3);
    delete usb.data();
    delete schedule.data();
}

void WebBrowserDlgTest::unreachablePageReportsNothing() {
    // The address is free and nothing is started on it, so the connection fails.
    const QString nobody = FreeLoopbackAddress();
    BoxRecorder recorder;
    auto main = MainWindowFor(nobody);
    QPointer<WebBrowerDlg> w = Open(main.get(), "hddget.htm");
    // The spy can be attached after Open() because the end of the load is delivered by the event
    // loop, which first runs in the wait below.
    QSignalSpy finished(w->browser().view(), &QWebEngineView::loadFinished);
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 20000);
    QCOMPARE(finished.first().first().toBool(), false);  // the view shows its own error page
    QVERIFY(w->isVisible());
    // A failed page load is left to the view; no message box may interrupt the operator.
    QCOMPARE(recorder.texts(), QStringList{});
    delete w.data();
}

void WebBrowserDlgTest::closing_data() {
    QTest::addColumn<bool>("escape");
    QTest::newRow("Escape") << true;
    QTest::newRow("close box") << false;
}

// Both ways of closing must destroy the window and not just hide it, or windows would pile up
// under the main window.
void WebBrowserDlgTest::closing() {
    QFETCH(bool, escape);
    SimulatedHost host(FreeLoopbackAddress(), kOpenPages);
    QVERIFY(host.start());
    auto main = MainWindowFor(host.address());
    QPointer<WebBrowerDlg> w = Open(main.get(), "usbget.htm");
    // Taken before closing, since the window can no longer be asked for its view afterwards.
    QPointer<QWebEngineView> view = w->browser().view();
    if (escape)
        QTest::keyClick(w, Qt::Key_Escape);
    else
        w->close();
    QTRY_VERIFY(w.isNull());  // the window deleted itself, and its view with it
    QVERIFY(view.isNull());
}

// The left button of the storage page sends its command without the view, so it must go on
// working; the schedule's left button needs the view and does nothing.
void WebBrowserDlgTest::viewCannotBeMade_data() {
    QTest::addColumn<QByteArray>("page");
    QTest::addColumn<QStringList>("sentByLeft");
    QTest::newRow("schedule") << QByteArray("showclass.cgi") << QStringList{};
    QTest::newRow("USB storage: format still works")
        << QByteArray("usbget.htm") << QStringList{"usbformat=1"};
}

void WebBrowserDlgTest::viewCannotBeMade() {
    QFETCH(QByteArray, page);
    QFETCH(QStringList, sentByLeft);
    SimulatedHost host(FreeLoopbackAddress(), kOpenPages);
    QVERIFY(host.start());
    BoxRecorder recorder;
    auto main = MainWindowFor(host.address());
    // The switch is static and would affect later windows too. It is turned off right after the
    // window is made, before a check could return early and leave it on.
    CWebBrowser2::SetCreateFailsForTesting(true);
    QPointer<WebBrowerDlg> w = Open(main.get(), page.constData());
    CWebBrowser2::SetCreateFailsForTesting(false);

    QVERIFY(w->browser().view() == nullptr);
    QVERIFY(ui::FindControl(w, IDC_BROWSER) == nullptr);
    // Both rows expect the storage labels, the schedule page included, and no start address:
    // without a view the window does not take on the page's role in its texts.
    QCOMPARE(ui::ControlText(w, IDC_BROWSER_LEFT), QStringLiteral("格式化"));
    QCOMPARE(ui::ControlText(w, IDC_BROWSER_RIGHT), QStringLiteral("返回"));
    QCOMPARE(w->startUrl(), QString());
    // With no view to load into, this click must be harmless.
    Click(w, IDC_BROWSER_RIGHT);
    Click(w, IDC_BROWSER_LEFT);
    QCOMPARE(host.vbRequestsWithoutPolls(), sentByLeft);
    // The pattern keeps the paths other than vb.htm, which carries commands and polls. An empty
    // result means no page was asked for.
    QCOMPARE(host.requests().filter(QRegularExpression("^/(?!vb\\.htm)")), QStringList{});
    delete w.data();
}

void WebBrowserDlgTest::authenticationAskedOfOperator_data() {
    QTest::addColumn<bool>("accept");
    QTest::newRow("operator logs in") << true;
    QTest::newRow("operator cancels") << false;
}

// The prompt appears while the page loads, inside one of the waits below, so it cannot be answered
// in line. A timer looks for it, notes what it shows, and types or cancels.
void WebBrowserDlgTest::authenticationAskedOfOperator() {
    QFETCH(bool, accept);
    SimulatedHost host(FreeLoopbackAddress());  // pages behind Basic authentication
    QVERIFY(host.start());
    auto main = MainWindowFor(host.address());
    // The prompt runs its own modal loop: it is answered from a timer inside that loop.
    bool prompted = false;
    bool emptyAtFirst = false;
    bool passwordHidden = false;
    QString promptText;
    QTimer answerer;
    answerer.setInterval(20);
    QObject::connect(&answerer, &QTimer::timeout, [&] {
        // Until the prompt is up the cast gives null and the timer simply tries again 20 ms later.
        auto* prompt = qobject_cast<AuthPromptDlg*>(QApplication::activeModalWidget());
        if (prompt == nullptr) return;
        // Stopped before anything is typed, so that a later tick does not answer the same prompt
        // again.
        answerer.stop();
        prompted = true;
        emptyAtFirst =
            prompt->userEdit()->text().isEmpty() && prompt->passwordEdit()->text().isEmpty();
        passwordHidden = prompt->passwordEdit()->echoMode() == QLineEdit::Password;
        // The texts are copied now because the prompt is gone by the time they are checked.
        for (const QLabel* label : prompt->findChildren<QLabel*>()) promptText += label->text();
        if (accept) {
            QTest::keyClicks(prompt->userEdit(), "admin");
            QTest::keyClicks(prompt->passwordEdit(), "123456");
            prompt->accept();
        } else {
            prompt->reject();
        }
    });
    // Must run before the page asks: once the prompt's modal loop has started, nothing else here
    // would end it.
    answerer.start();
    QPointer<WebBrowerDlg> w = Open(main.get(), "usbget.htm");
    QTRY_VERIFY_WITH_TIMEOUT(prompted, 20000);
    // The console knows a login of its own, but it must not be filled in for the operator.
    QVERIFY(emptyAtFirst);
    QVERIFY(passwordHidden);
    // The whole origin that asks, and its realm.
    QVERIFY2(promptText.contains(QStringLiteral("http://") + HostPart(host.address()) +
                                 QStringLiteral(" 要求")),
             qPrintable(promptText));
    QVERIFY2(promptText.contains(QStringLiteral("“Tavrin”")), qPrintable(promptText));

    // The host logs how the credentials of each request compared with its own; this is the part of
    // the line for a correct login.
    const QString match = QStringLiteral("\"auth\":\"match\",\"auth_user\":\"admin\"");
    // The log is read anew at each call, so the retries below see lines added in the meantime.
    const auto pageLines = [&host] {
        return host.logText().split(QLatin1Char('\n')).filter(QStringLiteral("GET /usbget.htm "));
    };
    if (accept) {
        // Logging in takes two requests: the first is refused for lack of credentials, the second
        // repeats it with what was typed.
        QTRY_COMPARE_WITH_TIMEOUT(pageLines().size(), 2, 20000);
        QTRY_VERIFY_WITH_TIMEOUT(PageText(w->browser().view()).contains(QStringLiteral("U盘")),
                                 20000);
    } else {
        // Cancelling leaves the refusal's own text in the view, and the page is not asked for
        // again.
        QTRY_VERIFY_WITH_TIMEOUT(
            PageText(w->browser().view()).contains(QStringLiteral("Unauthorized")), 20000);
        QCOMPARE(pageLines().size(), 1);
    }
    // The window handed the view nothing: the first page request carried no credentials;
    // only what the operator typed went to the host.
    QVERIFY(pageLines().first().contains(QStringLiteral("\"auth\":\"missing\"")));
    // Only the repeated request may carry the login; after a cancel there is none.
    QCOMPARE(pageLines().filter(match).size(), accept ? 1 : 0);
    delete w.data();
}

void WebBrowserDlgTest::openedByMainWindowButtons() {
    SimulatedHost host(FreeLoopbackAddress(), kOpenPages);
    QVERIFY(host.start());
    BoxRecorder recorder;
    auto main = MainWindowFor(host.address());
    main->show();
    // Pressed twice on purpose: the second press opens another schedule window and does not bring
    // back the first. The other id, 1024, opens the USB storage page.
    Click(main.get(), 1026);
    Click(main.get(), 1026);
    Click(main.get(), 1024);
    const QList<WebBrowerDlg*> windows = main->findChildren<WebBrowerDlg*>();
    QCOMPARE(windows.size(), 3);
    QStringList pages;
    for (WebBrowerDlg* w : windows) {
        QVERIFY(w->isVisible());
        QVERIFY(!w->isModal());
        pages << QString::fromStdString(w->page());
    }
    // findChildren lists direct children in the order they were added, so the pages come in the
    // order of the clicks.
    QCOMPARE(pages, (QStringList{"showclass.cgi", "showclass.cgi", "usbget.htm"}));
    QCOMPARE(recorder.texts(), QStringList{});
    QTRY_COMPARE_WITH_TIMEOUT(Count(host.requests(), "/showclass.cgi"), 2, 20000);
    // The list holds copies of the pointers, so deleting the windows does not disturb the walk
    // over it.
    qDeleteAll(windows);
}

// An origin is scheme, host and port, in lower case and with the port always written out: http
// without a port gives ":80", https ":443". Path, query and user info play no part.
void WebBrowserDlgTest::origins_data() {
    QTest::addColumn<QUrl>("url");
    QTest::addColumn<QString>("origin");
    QTest::newRow("default port") << QUrl("http://10.0.0.5/usbget.htm") << "http://10.0.0.5:80";
    QTest::newRow("port written") << QUrl("http://10.0.0.5:80/a?b#c") << "http://10.0.0.5:80";
    QTest::newRow("other port") << QUrl("http://10.0.0.5:8080/") << "http://10.0.0.5:8080";
    QTest::newRow("user info dropped") << QUrl("http://u:p@10.0.0.5/") << "http://10.0.0.5:80";
    QTest::newRow("https") << QUrl("https://10.0.0.5/") << "https://10.0.0.5:443";
    QTest::newRow("letter case") << QUrl("HTTP://Host.Example/") << "http://host.example:80";
}

void WebBrowserDlgTest::origins() {
    QFETCH(QUrl, url);
    QFETCH(QString, origin);
    QCOMPARE(OriginOf(url), origin);
    // Declared before the page so that it is destroyed after it; Qt needs a profile to outlive its
    // pages.
    HostBoundProfile profile;
    HostBoundPage page(&profile, nullptr);
    // A whole page address is given, but what becomes allowed is its origin, so other paths on the
    // host pass as well.
    page.allowOrigin(QUrl("http://10.0.0.5/usbget.htm"));
    // The row with user info is allowed, while port 8080 and https on the same host are not.
    QCOMPARE(page.allows(url), origin == QLatin1String("http://10.0.0.5:80"));
    QVERIFY(!page.allows(QUrl("file:///etc/passwd")));
    // The same host under another scheme is another origin.
    QVERIFY(!page.allows(QUrl("ftp://10.0.0.5/")));
}

// Each row goes through both decoders, so it also shows that text never yields an action and a
// number never turns the pop-up manager off.
void WebBrowserDlgTest::zoneValuesDecoded_data() {
    QTest::addColumn<unsigned>("type");
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<int>("action");  // -1 none, 0 allow, 1 refuse
    QTest::addColumn<bool>("popupsOff");
    // The length is given because a QByteArray made from a plain literal ends at the first zero
    // byte.
    const QByteArray zero("\0\0\0\0", 4);
    QTest::newRow("DWORD 0 allows") << reg::REG_DWORD << zero << 0 << false;
    QTest::newRow("DWORD 1 asks: refused")
        << reg::REG_DWORD << QByteArray("\1\0\0\0", 4) << 1 << false;
    QTest::newRow("DWORD 3 refuses") << reg::REG_DWORD << QByteArray("\3\0\0\0", 4) << 1 << false;
    // This is 0x01000000. It would pass for 0, and so for "allow", if not all four bytes were
    // read.
    QTest::newRow("high byte set") << reg::REG_DWORD << QByteArray("\0\0\0\1", 4) << 1 << false;
    // A number must be exactly four bytes; three or five give no action at all, so the engine's
    // default stays.
    QTest::newRow("short DWORD") << reg::REG_DWORD << QByteArray("\0\0\0", 3) << -1 << false;
    QTest::newRow("long DWORD") << reg::REG_DWORD << QByteArray("\0\0\0\0\0", 5) << -1 << false;
    QTest::newRow("text zero") << reg::REG_SZ << zero << -1 << false;
    // Registry text may be stored with its closing zero or without. One zero is tolerated, but
    // "no" with two of them is no longer "no".
    QTest::newRow("no with zero") << reg::REG_SZ << QByteArray("no", 3) << -1 << true;
    QTest::newRow("no") << reg::REG_SZ << QByteArray("no") << -1 << true;
    QTest::newRow("NO") << reg::REG_SZ << QByteArray("NO", 3) << -1 << true;
    QTest::newRow("yes") << reg::REG_SZ << QByteArray("yes", 4) << -1 << false;
    QTest::newRow("no, two zeros") << reg::REG_SZ << QByteArray("no\0\0", 4) << -1 << false;
    QTest::newRow("nope") << reg::REG_SZ << QByteArray("nope", 5) << -1 << false;
    // As a number these bytes are 0x00006F6E, which is not 0 and therefore refuses.
    QTest::newRow("no as DWORD") << reg::REG_DWORD << QByteArray("no\0\0", 4) << 1 << false;
}

void WebBrowserDlgTest::zoneValuesDecoded() {
    QFETCH(unsigned, type);
    QFETCH(QByteArray, data);
    QFETCH(int, action);
    QFETCH(bool, popupsOff);
    const std::string bytes = data.toStdString();
    const auto decoded = DecodeZoneAction(type, bytes);
    // Folds the optional into one number for the table: nothing is -1, allow is 0 and anything
    // else is 1.
    QCOMPARE(decoded.has_value() ? (*decoded == ZoneAction::Allow ? 0 : 1) : -1, action);
    QCOMPARE(DecodePopupManagerOff(type, bytes), popupsOff);
}

// In the redirect row the host's page never shows, because its answer is the redirect itself, so
// the view's address stays empty.
void WebBrowserDlgTest::staysOnHost_data() {
    QTest::addColumn<QByteArray>("page");
    QTest::addColumn<bool>("otherPort");  // away: the host's own address on another port
    QTest::addColumn<bool>("click");
    QTest::addColumn<bool>("shown");  // the host's page stays shown (a refused redirect: none)
    QTest::newRow("link and picture") << QByteArray("away-link.htm") << false << true << true;
    QTest::newRow("redirect") << QByteArray("away-redirect.htm") << false << false << false;
    QTest::newRow("script") << QByteArray("away-script.htm") << false << false << true;
    QTest::newRow("same address, other port")
        << QByteArray("away-link.htm") << true << true << true;
}

void WebBrowserDlgTest::staysOnHost() {
    QFETCH(QByteArray, page);
    QFETCH(bool, otherPort);
    QFETCH(bool, click);
    QFETCH(bool, shown);
    RegistryStore store;
    SimulatedHost other(FreeLoopbackAddress(), kOpenPages);
    QVERIFY(other.start());
    // Chosen before the host is built, because in one row the address to lead away to is this same
    // one with port 81.
    const QString address = FreeLoopbackAddress();
    // The port belongs to the origin, so even the host's own address on port 81 counts as
    // elsewhere.
    const QString away =
        QStringLiteral("http://") + (otherPort ? address + ":81" : HostPart(other.address()));
    SimulatedHost host(address, kOpenPages + QStringList{"--away", away});
    QVERIFY(host.start());
    BoxRecorder recorder;
    auto main = MainWindowFor(host.address());
    QPointer<WebBrowerDlg> w = Open(main.get(), page.constData());
    QWebEngineView* view = w->browser().view();
    QCOMPARE(w->notice(), QString());
    QTRY_COMPARE_WITH_TIMEOUT(Count(host.requests(), "/" + QString::fromLatin1(page)), 1, 20000);
    // The redirect and the script lead away by themselves; the link has to be clicked, and only
    // once the page that holds it is there.
    if (click) {
        QTRY_VERIFY_WITH_TIMEOUT(PageText(view).contains(QStringLiteral("别处")), 20000);
        RunScript(view, QStringLiteral("document.getElementById('away').click()"));
    }
    QTRY_COMPARE_WITH_TIMEOUT(w->notice(), kRefusedNotice, 20000);
    // The checks below are about things that must not happen, so a late request or navigation gets
    // a moment to show itself.
    QTest::qWait(300);
    QCOMPARE(view->url().toString(),
             shown ? Url(host.address(), page.constData()).toString() : QString());
    // Neither the link nor the picture may reach the other host.
    QCOMPARE(other.requests(), QStringList{});
    // The window stays usable on its host, and says it only once.
    Click(w, IDC_BROWSER_RIGHT);
    // A second request shows that a refusal does not block the window's own page.
    QTRY_COMPARE_WITH_TIMEOUT(Count(host.requests(), "/" + QString::fromLatin1(page)), 2, 20000);
    QCOMPARE(w->findChildren<QLabel*>(QStringLiteral("notice")).size(), 1);
    QCOMPARE(recorder.texts(), QStringList{});
    // A refused address must not turn up in a new window either.
    QCOMPARE(main->findChildren<WebBrowerDlg*>().size(), 1);
    delete w.data();
}

void WebBrowserDlgTest::popupsFollowPopupManager_data() {
    QTest::addColumn<bool>("configured");  // 配置IE pressed before the window opened
    QTest::addColumn<QByteArray>("page");
    QTest::addColumn<int>("windows");
    QTest::addColumn<QString>("notice");
    QTest::newRow("before 配置IE: blocked")
        << false << QByteArray("popup.htm") << 1 << kBlockedNotice;
    QTest::newRow("after 配置IE: another window")
        << true << QByteArray("popup.htm") << 2 << QString();
    QTest::newRow("after 配置IE, elsewhere: refused")
        << true << QByteArray("popup-away.htm") << 1 << kRefusedNotice;
}

// An empty notice in the row means the pop-up must open; otherwise the row names the notice that
// replaces it.
void WebBrowserDlgTest::popupsFollowPopupManager() {
    QFETCH(bool, configured);
    QFETCH(QByteArray, page);
    QFETCH(int, windows);
    QFETCH(QString, notice);
    RegistryStore store;
    SimulatedHost other(FreeLoopbackAddress(), kOpenPages);
    QVERIFY(other.start());
    SimulatedHost host(FreeLoopbackAddress(),
                       kOpenPages + QStringList{"--away", "http://" + HostPart(other.address())});
    QVERIFY(host.start());
    BoxRecorder recorder;
    if (configured) {
        // Run before the window is opened, so that the window finds the written values when it
        // sets its policy.
        browsersecurity::ConfigureBrowserSecurity(nullptr);
        QCOMPARE(recorder.texts(), QStringList{"配置IE成功"});
    }
    auto main = MainWindowFor(host.address());
    QPointer<WebBrowerDlg> w = Open(main.get(), page.constData());
    QTRY_COMPARE_WITH_TIMEOUT(Count(host.requests(), "/" + QString::fromLatin1(page)), 1, 20000);
    if (notice.isEmpty()) {
        QTRY_COMPARE_WITH_TIMEOUT(main->findChildren<WebBrowerDlg*>().size(), windows, 20000);
        WebBrowerDlg* popup = nullptr;
        for (WebBrowerDlg* d : main->findChildren<WebBrowerDlg*>())
            if (d != w) popup = d;
        QVERIFY(popup != nullptr && popup->isVisible());
        // The pop-up takes over the opener's page and start address, although it shows index.htm,
        // so its buttons act like the opener's.
        QCOMPARE(popup->page(), w->page());
        QCOMPARE(popup->startUrl(), w->startUrl());
        QTRY_COMPARE_WITH_TIMEOUT(popup->browser().view()->url(), Url(host.address(), "index.htm"),
                                  20000);
        QTRY_COMPARE_WITH_TIMEOUT(Count(host.requests(), "/index.htm"), 1, 20000);
        // The pop-up stays on the host as well, and its 返回 is the opener's start page.
        Click(popup, IDC_BROWSER_RIGHT);
        QTRY_COMPARE_WITH_TIMEOUT(Count(host.requests(), "/" + QString::fromLatin1(page)), 2,
                                  20000);
        // The pop-up may go exactly where its opener may, no further.
        QCOMPARE(popup->browser().page()->origins(), w->browser().page()->origins());
        delete popup;
    } else {
        QTRY_COMPARE_WITH_TIMEOUT(w->notice(), notice, 20000);
        QTest::qWait(300);
        // The notice could come together with a window, so the count is checked as well, after a
        // short wait.
        QCOMPARE(main->findChildren<WebBrowerDlg*>().size(), windows);
        QCOMPARE(Count(host.requests(), "/index.htm"), 0);
    }
    QCOMPARE(w->notice(), notice);
    // In the row that leads elsewhere, the pop-up's address must not have been fetched before it
    // was refused.
    QCOMPARE(other.requests(), QStringList{});
    delete w.data();
}

void WebBrowserDlgTest::zoneValuesReachTheEngine_data() {
    QTest::addColumn<int>("how");      // 0 keys only, 1 配置IE, 2 values that refuse
    QTest::addColumn<int>("scripts");  // -1 the engine's default
    QTest::addColumn<int>("plugins");
    QTest::newRow("no values: the engine's defaults") << 0 << -1 << -1;
    QTest::newRow("配置IE allows") << 1 << 1 << 1;
    QTest::newRow("refused by the zone") << 2 << 0 << 0;
}

// No host is started: the settings are applied when the window is made and do not depend on a page
// loading.
void WebBrowserDlgTest::zoneValuesReachTheEngine() {
    QFETCH(int, how);
    QFETCH(int, scripts);
    QFETCH(int, plugins);
    RegistryStore store;
    BoxRecorder recorder;
    if (how == 1) browsersecurity::ConfigureBrowserSecurity(nullptr);
    if (how == 2) {
        // 3 is a refusing value, as the decoding table shows, and these two values together turn
        // off scripts and plugins.
        WriteZoneValue("1400", 3);
        WriteZoneValue("1200", 3);
    }
    const QString nobody = FreeLoopbackAddress();
    auto main = MainWindowFor(nobody);
    QPointer<WebBrowerDlg> w = Open(main.get(), "usbget.htm");
    // The defaults are asked of the engine, not written down here, since they belong to the engine
    // and not to the window.
    QWebEngineSettings* defaults = QWebEngineProfile::defaultProfile()->settings();
    QWebEngineSettings* settings = w->browser().view()->page()->settings();
    // -1 stands for the engine's own default; otherwise 1 means on and 0 off.
    const auto expect = [&](QWebEngineSettings::WebAttribute a, int want) {
        return want < 0 ? defaults->testAttribute(a) : want == 1;
    };
    QCOMPARE(settings->testAttribute(QWebEngineSettings::JavascriptEnabled),
             expect(QWebEngineSettings::JavascriptEnabled, scripts));
    QCOMPARE(settings->testAttribute(QWebEngineSettings::PluginsEnabled),
             expect(QWebEngineSettings::PluginsEnabled, plugins));
    // Pop-ups need 配置IE: with bare keys, or with the zone refusing, they stay blocked.
    QCOMPARE(w->browser().policy().popups, how == 1);
    delete w.data();
}

int main(int argc, char** argv) {
    std::setlocale(LC_ALL, "");
    // Done before Qt starts threads, as curl's global set-up is not safe beside other threads in
    // all its builds.
    curl_global_init(CURL_GLOBAL_DEFAULT);
    // Has to come before QApplication, since the engine takes its environment at start-up. The
    // result is held until main ends.
    const auto webProxy = PrepareWebEngineForUser();
    // Never the user's own settings: an empty store unless a case makes one.
    QTemporaryDir registry;
    // A RegistryStore puts its own directory in this variable for one case. The directory here is
    // declared before the application and so outlives it.
    qputenv("TAVRIN_REGISTRY_ROOT", registry.path().toLocal8Bit());
    QApplication app(argc, argv);
    WebBrowserDlgTest test;
    // qExec gives the number of failed cases. It is kept so that curl can be cleaned up before it
    // becomes the exit code.
    const int code = QTest::qExec(&test, argc, argv);
    curl_global_cleanup();
    return code;
}

#include "browser_dialog_test.moc"

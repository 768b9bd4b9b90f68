// The searcher's main window, for real (offscreen): its controls and columns, the start-up
// directory and VLC step with their messages, the buttons, double-click, the window menu.
// main() first moves the process into an empty network namespace: the list threads that
// the window starts then reach nothing.
#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QHeaderView>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <QTreeWidget>
#include <QtTest>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>

#include "credentials/credential_store.h"
#include "hostlist/host_list.h"
#include "login/login_dialog.h"
#include "platform/registry.h"
#include "searcher/main_window.h"
#include "searcher/vlc_directory.h"
#include "tests/support/qt_test_main.h"
#include "tests/support/scratch.h"
#include "ui/dialog_template.h"
#include "ui/message_box.h"

namespace fs = std::filesystem;
using namespace tavrin;
using namespace tavrin::searcher;
using namespace tavrin::hostlist;
using namespace tavrin::login;
using namespace tavrin::credentials;

namespace {

// Drives the real main window and checks its controls, message boxes, files and threads. Before
// each test function or data row, init() builds a scratch tree, points the registry, key file and
// working directory into it, and collects box texts in boxes_ instead of waiting for a user. A
// test then seeds what it needs, and only afterwards runs OnInitDialog, directly or through
// Started(), because that call does the start-up steps. The host list is shared by the whole
// process, so it is cleared before and after every test.
const QString kNoKey =
    QStringLiteral("找不到VLC安装信息,请管理员权限运行本程序并确保已经安装VLC播放器");
// Shown when the key exists but its value is missing or too long. It differs from kNoKey only in
// its opening characters, so the tests compare whole texts.
const QString kNoValue =
    QStringLiteral("读不到VLC安装信息,请管理员权限运行本程序并确保已经安装VLC播放器");

// This overload throws when the current directory no longer exists, so it must not be called in
// such a test.
std::string Cwd() { return fs::current_path().string(); }

// An unencrypted SQLite file begins with the 16 bytes "SQLite format 3" and a zero byte. The
// explicit length keeps that zero byte in the comparison. A missing file or one shorter than 16
// bytes gives false; any other header gives true, so this does not prove that the file can be
// opened.
bool Encrypted(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    char header[16] = {};
    in.read(header, 16);
    return in.gcount() == 16 && std::string(header, 16) != std::string("SQLite format 3\0", 16);
}

const QString kNoInterface =
    QStringLiteral("没有可用的网络接口，搜索不到主机；接上网络后将自动继续搜索");

// The main window with two of its reactions made countable: About only raises a counter instead of
// opening a dialog, and interface notices are recorded before the base class may show its box.
class Window : public CGuiCtrlPointDlg {
  public:
    using CGuiCtrlPointDlg::CGuiCtrlPointDlg;
    int aboutOpened = 0;
    // What the discovery loop told the window; its box only where a test asks for it (this
    // test's namespace has no interface, and the other tests count their own boxes).
    std::vector<bool> interfaceNotices;
    bool showsInterfaceBox = false;
    // Lets a test play the discovery loop's part: the call goes through the override below, so it
    // is recorded like a real notice.
    void Notice(bool usable) { OnInterfacesChanged(usable); }

  protected:
    void OpenAboutDialog() override { ++aboutOpened; }
    void OnInterfacesChanged(bool usable) override {
        interfaceNotices.push_back(usable);
        if (showsInterfaceBox) CGuiCtrlPointDlg::OnInterfacesChanged(usable);
    }
};

}  // namespace

class SearcherWindowTest : public QObject {
    Q_OBJECT
    std::optional<test::ScratchDir> scratch_;  // one per test function
    // Optional because their values depend on base_, which is known only once init() has made the
    // scratch directory; cleanup() can then end them in a chosen order.
    std::optional<test::ScopedEnv> registryRoot_, keyFile_;
    std::string base_, startup_, vlc_;
    QStringList boxes_;

    // Writes the value's bytes as given, so a caller that wants a terminating zero byte adds it. A
    // failing check in here returns from this helper only: the test is marked failed, but its body
    // runs on.
    void SeedReinstallCommand(const std::string& value) {
        const char* key = kInstallInfoKey;
        QVERIFY(platform::SeedKey(platform::Hive::LocalMachine, key));
        platform::HKEY k = nullptr;
        QCOMPARE(platform::RegOpenKeyExA(platform::Hive::LocalMachine, key,
                                         platform::KEY_ALL_ACCESS, &k),
                 0L);
        QCOMPARE(platform::RegSetValueExA(k, "ReinstallCommand", platform::REG_SZ, value), 0L);
        platform::RegCloseKey(k);
    }
    // Drops the result of OnInitDialog; a test that needs it builds its own Window. The returned
    // window is destroyed when the test function ends, which is before cleanup() removes the files
    // it works with.
    std::unique_ptr<Window> Started() {
        auto w = std::make_unique<Window>();
        w->OnInitDialog();
        return w;
    }
    // Gives null for no dialog and also for several, so a caller that must tell these apart counts
    // the dialogs itself.
    LoginDlg* OnlyLoginDialog(QWidget* w) {
        const auto dialogs = w->findChildren<LoginDlg*>();
        return dialogs.size() == 1 ? dialogs.first() : nullptr;
    }

  private slots:
    void init() {
        base_ = scratch_.emplace("window").str();
        startup_ = base_ + "/start";
        vlc_ = base_ + "/vlc";
        fs::create_directories(startup_);
        fs::create_directories(vlc_);
        registryRoot_.emplace("TAVRIN_REGISTRY_ROOT", base_ + "/registry");
        std::ofstream(base_ + "/key") << "0123456789abcdef";
        // The mode is set explicitly because the umask decides what a new file gets, and a key
        // that others may read is refused with a box of its own.
        fs::permissions(base_ + "/key", fs::perms::owner_read | fs::perms::owner_write);
        keyFile_.emplace("TAVRIN_CREDENTIAL_KEY_FILE", base_ + "/key");
        fs::current_path(startup_);
        boxes_.clear();
        // Answers each box at once, so that no test waits for a click, and keeps the texts in the
        // order shown.
        ui::SetBoxResponder([this](const ui::BoxRequest& r) {
            boxes_ << r.text;
            return ui::BoxAnswer::Ok;
        });
        ClearDevices();
    }
    void cleanup() {
        ui::SetBoxResponder({});
        // The process must leave the scratch tree before scratch_.reset() below deletes it.
        fs::current_path("/tmp");
        keyFile_.reset();
        registryRoot_.reset();
        scratch_.reset();
        ClearDevices();
    }

    void controlsAndColumns() {
        // With an installer path in the registry the VLC step succeeds silently, which the check
        // for no boxes at the end relies on.
        SeedReinstallCommand("\"" + vlc_ + "/spad-setup.exe\"");
        auto w = Started();
        QCOMPARE(w->windowTitle(), QStringLiteral("Tavrin搜索器"));
        QVERIFY(!w->windowIcon().isNull());
        const std::pair<int, const char*> buttons[] = {{IDC_BTN_SEARCH, "搜索"},
                                                       {IDC_BTN_CLEAR, "清除"},
                                                       {IDC_BTN_AUTOREFRESH, "自动刷新"},
                                                       {IDC_BTN_CONFIG_IE, "配置IE"},
                                                       {IDC_BTN_MANUAL_LOGIN, "手动登录"}};
        // Starts below zero so that a first button at x = 0 still passes the comparison.
        int left = -1;
        for (auto [id, text] : buttons) {
            auto* b = ui::Control<QPushButton>(w.get(), id);
            QVERIFY2(b, text);
            QCOMPARE(b->text(), QString::fromUtf8(text));
            QVERIFY(b->x() > left);  // left to right, in id order
            left = b->x();
        }
        QTreeWidget* list = w->listView();
        QCOMPARE(list, ui::Control<QTreeWidget>(w.get(), IDC_LIST_DEVICES));
        QCOMPARE(list->columnCount(), 2);
        QCOMPARE(list->headerItem()->text(0), QStringLiteral("设备"));
        QCOMPARE(list->headerItem()->text(1), QStringLiteral("IP地址"));
        QCOMPARE(list->header()->defaultAlignment(), Qt::AlignCenter);
        QCOMPARE(list->columnWidth(0), list->contentsRect().width() / 2);
        QCOMPARE(list->columnWidth(1), list->contentsRect().width() / 2);
        QCOMPARE(list->selectionMode(), QAbstractItemView::SingleSelection);
        QCOMPARE(list->selectionBehavior(), QAbstractItemView::SelectRows);
        QVERIFY(list->property("gridLines").toBool());
        QVERIFY(w->isVisible());
        QVERIFY(boxes_.isEmpty());
        QCOMPARE(w->autoRefresh(), 0);
        QVERIFY(w->threadsRunning());
    }

    // Nothing here can carry the probe: the loop says so once, however many cycles go by,
    // and the window shows one box; only the next outage brings another.
    void noInterfaceSaidOncePerOutage() {
        // Without this value the VLC step would add its own box, and boxes_ could not be compared
        // with the interface texts alone.
        SeedReinstallCommand("\"" + vlc_ + "/spad-setup.exe\"");
        LoopPeriods periods;
        periods.discoveryWaitMs = 50;
        periods.discoveryPauseMs = 50;
        Window w(periods);
        w.showsInterfaceBox = true;
        QVERIFY(w.OnInitDialog());
        QTRY_VERIFY(!w.interfaceNotices.empty());
        // A cycle takes about 50 ms of waiting and 50 ms of pause, so a notice repeated on every
        // cycle would show up in the vector.
        QTest::qWait(1000);  // ten cycles more
        QCOMPARE(w.interfaceNotices, std::vector<bool>{false});
        QCOMPARE(boxes_, QStringList{kNoInterface});
        // The link's return is recorded but shows no box, so the count stays at 1. It also ends
        // the outage, which is why the next false brings a second box.
        w.Notice(true);
        QCOMPARE(boxes_.size(), 1);
        w.Notice(false);
        QCOMPARE(boxes_, (QStringList{kNoInterface, kNoInterface}));
    }

    void columnsAreHalfTheClientWidth_data() {
        QTest::addColumn<int>("client");
        QTest::newRow("601") << 601;
        QTest::newRow("600") << 600;
        QTest::newRow("355") << 355;
    }
    // The odd widths pin the rounding: 601 gives two columns of 300 and 355 gives two of 177,
    // leaving one unit unused.
    void columnsAreHalfTheClientWidth() {
        QFETCH(int, client);
        Window w;
        QTreeWidget* list = w.listView();
        // Adds the frame, which is the width minus the contents width, so that the inside is
        // exactly `client` wide. This has to come before OnInitDialog, which sets the column
        // widths from it.
        list->resize(client + list->width() - list->contentsRect().width(), list->height());
        QCOMPARE(list->contentsRect().width(), client);
        w.OnInitDialog();
        QCOMPARE(list->columnWidth(0), client / 2);
        QCOMPARE(list->columnWidth(1), client / 2);
    }

    void vlcDirectoryStep_data() {
        QTest::addColumn<int>("seed");  // 0 none, 1 key only, 2 value
        QTest::addColumn<QString>("value");
        QTest::addColumn<int>("padTo");  // total bytes with the terminator, 0: no padding
        QTest::addColumn<QStringList>("boxes");
        QTest::addColumn<bool>("inVlc");
        // The rows are built before init() has run for them, so vlc_ is not known yet; the test
        // replaces %VLC% when it runs.
        const QString ok = QStringLiteral("\"%VLC%/spad-setup.exe\"");
        QTest::newRow("installed") << 2 << ok << 0 << QStringList{} << true;
        // The value's first character is skipped whatever it is, and the directory ends where the
        // installer's name begins, so the trailing /S does no harm.
        QTest::newRow("any first character")
            << 2 << QStringLiteral("X%VLC%/spad-setup.exe /S") << 0 << QStringList{} << true;
        QTest::newRow("no VLC") << 0 << QString() << 0 << QStringList{kNoKey} << false;
        QTest::newRow("key without value") << 1 << QString() << 0 << QStringList{kNoValue} << false;
        // 400 bytes with the terminator still fit; 401 do not.
        QTest::newRow("400 bytes") << 2 << ok << 400 << QStringList{} << true;
        QTest::newRow("401 bytes") << 2 << ok << 401 << QStringList{kNoValue} << false;
        // A value that can be read but lacks the expected installer name is no error to the user:
        // no box appears and the directory stays as it was.
        QTest::newRow("no installer name")
            << 2 << QStringLiteral("\"%VLC%/vlc.exe\"") << 0 << QStringList{} << false;
    }
    void vlcDirectoryStep() {
        QFETCH(int, seed);
        QFETCH(QString, value);
        QFETCH(int, padTo);
        QFETCH(QStringList, boxes);
        QFETCH(bool, inVlc);
        if (seed >= 1) QVERIFY(platform::SeedKey(platform::Hive::LocalMachine, kInstallInfoKey));
        if (seed == 2) {
            std::string bytes = value.replace("%VLC%", QString::fromStdString(vlc_)).toStdString();
            // Pads with blanks after the closing quote and leaves room for the zero byte: for
            // padTo 400 the text becomes 399 bytes and the terminator makes 400. The text must be
            // shorter than that to begin with, or resize would cut it.
            if (padTo > 0) bytes.resize(padTo - 1, ' ');
            bytes.push_back('\0');
            SeedReinstallCommand(bytes);
        }
        auto w = Started();
        QCOMPARE(boxes_, boxes);
        QCOMPARE(Cwd(), inVlc ? vlc_ : startup_);
        // Whatever the step did, the database is made in the start-up directory.
        QCOMPARE(w->databasePath(), startup_ + "/nothing.db");
        QVERIFY(Encrypted(startup_ + "/nothing.db"));
        QVERIFY(!fs::exists(vlc_ + "/nothing.db"));
        QVERIFY(w->threadsRunning());
    }

    // The classes do not follow the version order: 5.2 gives 1 while 5.1 gives 2. 6.2 and 10.0
    // share class 6.
    void versionClassPicksTheKey_data() {
        QTest::addColumn<int>("major");
        QTest::addColumn<int>("minor");
        QTest::addColumn<int>("cls");
        QTest::newRow("5.0") << 5 << 0 << 0;
        QTest::newRow("5.1") << 5 << 1 << 2;
        QTest::newRow("5.2") << 5 << 2 << 1;
        QTest::newRow("6.0") << 6 << 0 << 3;
        QTest::newRow("6.1") << 6 << 1 << 4;
        QTest::newRow("6.2") << 6 << 2 << 6;
        QTest::newRow("10.0") << 10 << 0 << 6;
    }
    void versionClassPicksTheKey() {
        QFETCH(int, major);
        QFETCH(int, minor);
        QFETCH(int, cls);
        QCOMPARE(VersionClass(major, minor), cls);
        // Only the VideoLAN key exists: classes below 4 find VLC there, the others do not.
        QVERIFY(platform::SeedKey(platform::Hive::LocalMachine, kVideoLanKey));
        platform::HKEY k = nullptr;
        platform::RegOpenKeyExA(platform::Hive::LocalMachine, kVideoLanKey,
                                platform::KEY_ALL_ACCESS, &k);
        platform::RegSetValueExA(k, "InstallDir", platform::REG_SZ, vlc_ + std::string(1, '\0'));
        platform::RegCloseKey(k);
        // The class is passed in, so both registry branches run on any platform. Classes 0 to 3
        // change to the InstallDir written above; 4 and 6 report NoKey and leave the directory
        // alone.
        const VlcStepResult result = SetVlcCurrentDirectory(nullptr, cls);
        QCOMPARE(result, cls < 4 ? VlcStepResult::Changed : VlcStepResult::NoKey);
        QCOMPARE(Cwd(), cls < 4 ? vlc_ : startup_);
        // Class 6 does not look at the VideoLAN key, so the tests that start a whole window seed
        // kInstallInfoKey instead.
        QCOMPARE(VersionClassOfThisPlatform(), 6);
    }

    void currentDirectoryUnreadable() {
        const std::string gone = base_ + "/gone";
        fs::create_directories(gone);
        fs::current_path(gone);
        // Linux lets a process remove its own current directory; asking for the current path fails
        // from then on, which is the state this test needs.
        fs::remove(gone);
        Window w;
        QVERIFY(!w.OnInitDialog());
        // No VLC key is seeded, so the VLC step would have added its own message. A single box
        // therefore also shows that start-up stopped before that step.
        QCOMPARE(boxes_, QStringList{QStringLiteral("获取当前路径错误")});
        QVERIFY(w.databasePath().empty());
        QVERIFY(!w.threadsRunning());
        QVERIFY(w.isVisible());
        // Still usable: the buttons work on the (empty) list.
        AddDevice("10.0.0.5");
        ui::Control<QPushButton>(&w, IDC_BTN_SEARCH)->click();
        QCOMPARE(w.listView()->topLevelItemCount(), 1);
    }

    void rootStartupDirectoryDoublesTheSeparator() {
        // The root's text already ends in its separator: "//nothing.db", which names
        // /nothing.db. The window starts inside a root of its own (the test's directory), so
        // the file is made there; the test runs as root anyway (its network namespace).
        struct OwnRoot {  // leaves the test's root again however the test ends
            // This descriptor, opened before the chroot, is the way back: the old root can no
            // longer be reached by a path afterwards.
            int realRoot = ::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            ~OwnRoot() {
                if (realRoot < 0) return;
                // fchdir steps out to the real root and chroot(".") makes it the root again, so
                // the order matters. If either fails the process aborts, since the remaining tests
                // would look up their paths in the wrong tree.
                if (::fchdir(realRoot) != 0 || ::chroot(".") != 0) std::abort();
                ::close(realRoot);
            }
        };
        // Results are carried out of the block and checked once the real root is back. The window
        // in the block is declared after `own`, so it is destroyed first, while the root it
        // started in still holds.
        std::string path;
        bool made = false;
        {
            OwnRoot own;
            QVERIFY(own.realRoot >= 0);
            QCOMPARE(::chroot(base_.c_str()), 0);
            // Inside the new root the scratch files have shorter names: base_/registry becomes
            // /registry and base_/key becomes /key.
            registryRoot_->Set("/registry");
            keyFile_->Set("/key");
            // chroot does not move the working directory, so the process still has to enter the
            // new root.
            fs::current_path("/");
            auto w = Started();
            path = w->databasePath();
            made = fs::exists("/nothing.db") && Encrypted("/nothing.db");
        }
        // Leaving the private root put the process in the real "/", so the start-up directory is
        // entered again.
        fs::current_path(startup_);
        QCOMPARE(path, std::string("//nothing.db"));
        QVERIFY(made);
        QVERIFY(fs::exists(base_ + "/nothing.db"));
    }

    // The names travel as QByteArray because the second is not valid UTF-8; passing it through
    // QString could change its bytes and name another directory.
    void nonAsciiStartupDirectory_data() {
        QTest::addColumn<QByteArray>("name");
        QTest::newRow("UTF-8") << QByteArray("录播 目录");
        QTest::newRow("GBK bytes") << QByteArray("\xC2\xBC\xB2\xA5");
    }
    void nonAsciiStartupDirectory() {
        QFETCH(QByteArray, name);
        const std::string dir = base_ + "/" + name.toStdString();
        QCOMPARE(::mkdir(dir.c_str(), 0700), 0);
        QCOMPARE(::chdir(dir.c_str()), 0);
        auto w = Started();
        QCOMPARE(w->databasePath(), dir + "/nothing.db");
        QVERIFY(Encrypted(dir + "/nothing.db"));
    }

    void existingDatabaseIsLeftAlone() {
        // The text is no database, so a start-up that created or rewrote the file would be noticed
        // when it is read back.
        std::ofstream(startup_ + "/nothing.db") << "kept";
        auto w = Started();
        std::ifstream in(startup_ + "/nothing.db");
        std::string content;
        in >> content;
        QCOMPARE(content, std::string("kept"));
    }

    // A database whose key file is gone: one message naming the file, both files unchanged.
    void databaseWithoutItsKeyIsReported() {
        std::ofstream(startup_ + "/nothing.db") << "kept";
        fs::remove(base_ + "/key");
        // Keeps the VLC step quiet, so the one expected box must be the one about the key file.
        SeedReinstallCommand("\"" + vlc_ + "/spad-setup.exe\"");
        auto w = Started();
        QCOMPARE(boxes_.size(), 1);
        QVERIFY2(boxes_[0].contains(QString::fromStdString(base_ + "/key")) &&
                     boxes_[0].contains(QStringLiteral("无法读取")),
                 qPrintable(boxes_[0]));
        // A newly made key could not open the existing database, so start-up must not put one in
        // the missing file's place.
        QVERIFY(!fs::exists(base_ + "/key"));
        std::ifstream in(startup_ + "/nothing.db");
        std::string content;
        in >> content;
        QCOMPARE(content, std::string("kept"));
    }

    // A key file or database that is refused: one message naming the file and the fix; the
    // window goes on without remembered logins.
    void refusedCredentialFileIsShown_data() {
        QTest::addColumn<bool>("keyFile");   // else the database
        QTest::addColumn<QString>("fault");  // mode, owner, directory, content
        QTest::addColumn<QString>("fix");    // in the message, $F the file
        // $F is replaced by the file's path in the test. The chown rows check only the start of
        // the command, not the user or path that follows.
        QTest::newRow("key others may read") << true << "mode"
                                             << "chmod 600 $F";
        QTest::newRow("key of another user") << true << "owner"
                                             << "chown ";
        QTest::newRow("key is a directory") << true << "directory"
                                            << "普通文件";
        QTest::newRow("key not 16 characters") << true << "content"
                                               << "放回写入数据库时所用的密钥文件";
        QTest::newRow("database others may write") << false << "mode"
                                                   << "chmod 600 $F";
        QTest::newRow("database of another user") << false << "owner"
                                                  << "chown ";
    }
    void refusedCredentialFileIsShown() {
        QFETCH(bool, keyFile);
        QFETCH(QString, fault);
        QFETCH(QString, fix);
        const std::string key = base_ + "/key", db = startup_ + "/nothing.db";
        // The store and one login are made while key and database are still good, so the fault
        // added below is the only thing wrong at start-up.
        CreateCredentialStore(db);
        SaveCredentials(db, "10.0.0.1", "admin", "123456", true, {}, {});
        const std::string file = keyFile ? key : db;
        if (fault == "mode") {
            QCOMPARE(::chmod(file.c_str(), keyFile ? 0644 : 0666), 0);
        } else if (fault == "content") {
            // Overwriting the existing file keeps its mode and owner, so only the content is at
            // fault: 10 bytes instead of 16.
            std::ofstream(file) << "not a key\n";
        } else if (fault == "owner") {
            // Group -1 leaves the group unchanged. Giving a file to another user needs privileges,
            // which the test has because main() goes on only after unshare succeeded.
            QCOMPARE(::chown(file.c_str(), 65534, static_cast<gid_t>(-1)), 0);
        } else {
            fs::remove(file);
            // Mode 0700 shuts others out, so the refusal must come from the file type and not from
            // the permissions.
            QCOMPARE(::mkdir(file.c_str(), 0700), 0);
        }
        SeedReinstallCommand("\"" + vlc_ + "/spad-setup.exe\"");
        auto w = Started();
        QCOMPARE(boxes_.size(), 1);
        const QString path = QString::fromStdString(file);
        fix.replace(QStringLiteral("$F"), path);
        QVERIFY2(boxes_[0].contains(path) && boxes_[0].contains(fix) &&
                     boxes_[0].contains(QStringLiteral("记住的登录现在无法读取")),
                 qPrintable(boxes_[0]));
        // On as before: the window is up, the list works, no login is remembered.
        QCOMPARE(w->databasePath(), db);
        std::vector<std::string> users;
        std::vector<tavrin::Secret> passwords;
        // One login was saved above, so an empty result shows that the refused file is not used,
        // and that the call returns normally.
        LoadCredentials(db, "10.0.0.1", users, passwords);
        QVERIFY(users.empty());
        AddDevice("10.0.0.1");
        QTest::mouseClick(ui::Control<QPushButton>(w.get(), IDC_BTN_SEARCH), Qt::LeftButton);
        QCOMPARE(w->listView()->topLevelItemCount(), 1);
    }

    void searchAndClear() {
        auto w = Started();
        // Added in descending order, so the row checks below tell discovery order from a sorted
        // view.
        AddDevice("10.0.0.2");
        AddDevice("10.0.0.1");
        QTreeWidget* list = w->listView();
        QCOMPARE(list->topLevelItemCount(), 0);  // the view shows the list only when filled
        QTest::mouseClick(ui::Control<QPushButton>(w.get(), IDC_BTN_SEARCH), Qt::LeftButton);
        QCOMPARE(list->topLevelItemCount(), 2);
        for (int i = 0; i < 2; ++i) {
            QCOMPARE(list->topLevelItem(i)->text(0), QStringLiteral("Tavrin录播主机"));
            QCOMPARE(list->topLevelItem(i)->textAlignment(1), int(Qt::AlignCenter));
        }
        QCOMPARE(list->topLevelItem(0)->text(1), QStringLiteral("10.0.0.2"));
        QCOMPARE(list->topLevelItem(1)->text(1), QStringLiteral("10.0.0.1"));
        QTest::mouseClick(ui::Control<QPushButton>(w.get(), IDC_BTN_CLEAR), Qt::LeftButton);
        QCOMPARE(list->topLevelItemCount(), 0);
        // The button empties the shared host list too, not just the rows in the view.
        QCOMPARE(TheDeviceList().size(), std::size_t(0));
    }

    // 300 hosts, a row selected far down and the list scrolled: a refill with the same hosts
    // (the automatic refresh) keeps both, so 手动登录 opens that row's address; a refill
    // with other hosts rebuilds the rows.
    void refillWithTheSameHostsKeepsSelectionAndScroll() {
        auto w = Started();
        w->show();
        // The scroll bar gets its real range only once the window has been laid out and shown; the
        // check for scroll > 0 depends on it.
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        for (int i = 0; i < 300; ++i)
            AddDevice("10.0." + std::to_string(1 + i / 250) + "." + std::to_string(1 + i % 250));
        QTreeWidget* list = w->listView();
        w->ShowDeviceList();
        QCOMPARE(list->topLevelItemCount(), 300);
        list->topLevelItem(260)->setSelected(true);
        list->scrollToItem(list->topLevelItem(260));
        const int scroll = list->verticalScrollBar()->value();
        QVERIFY(scroll > 0);
        // Comparing this pointer after the refills shows that the row objects themselves were
        // kept, not replaced by equal ones. It must not be used after the refill with the added
        // host, which rebuilds the rows.
        QTreeWidgetItem* first = list->topLevelItem(0);
        for (int refresh = 0; refresh < 3; ++refresh) w->ShowDeviceList();
        QCOMPARE(list->topLevelItem(0), first);
        QCOMPARE(list->selectedItems().size(), 1);
        QCOMPARE(list->selectedItems().first()->text(1), QStringLiteral("10.0.2.11"));
        QCOMPARE(list->verticalScrollBar()->value(), scroll);

        AddDevice("10.0.9.9");
        w->ShowDeviceList();
        QCOMPARE(list->topLevelItemCount(), 301);
        QCOMPARE(list->topLevelItem(300)->text(1), QStringLiteral("10.0.9.9"));
    }

    // The caption names what the next press will do, so it reads 停止刷新 while refreshing is on
    // (state 1). The second pair of presses shows that the toggle can be started again after a
    // stop.
    void autoRefreshToggles() {
        auto w = Started();
        auto* button = ui::Control<QPushButton>(w.get(), IDC_BTN_AUTOREFRESH);
        const std::pair<const char*, int> presses[] = {
            {"停止刷新", 1}, {"自动刷新", 0}, {"停止刷新", 1}, {"自动刷新", 0}};
        for (auto [caption, state] : presses) {
            QTest::mouseClick(button, Qt::LeftButton);
            QCOMPARE(button->text(), QString::fromUtf8(caption));
            QCOMPARE(w->autoRefresh(), state);
        }
    }

    void doubleClick_data() {
        QTest::addColumn<QString>("row");
        QTest::addColumn<bool>("select");
        QTest::addColumn<bool>("opens");
        QTest::newRow("address") << "192.168.1.20" << true << true;
        QTest::newRow("spaced address") << " 10 . 0 . 0 . 7 " << true << true;
        QTest::newRow("number above 255") << "192.168.1.256" << true << false;
        QTest::newRow("three numbers") << "192.168.1" << true << false;
        QTest::newRow("trailing text") << "192.168.1.20x" << true << false;
        QTest::newRow("no row selected") << "192.168.1.20" << false << false;
    }
    void doubleClick() {
        QFETCH(QString, row);
        QFETCH(bool, select);
        QFETCH(bool, opens);
        auto w = Started();
        AddDevice(row.toStdString());
        w->ShowDeviceList();
        QTreeWidget* list = w->listView();
        QTreeWidgetItem* item = list->topLevelItem(0);
        // The rectangle is in viewport coordinates, which is why the mouse events go to the
        // viewport and not to the list itself.
        QPoint where = list->visualItemRect(item).center();
        if (select) {
            QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, where);
        } else {
            list->clearSelection();
            // Below the rows: no row is hit, none is selected.
            QTest::mouseDClick(list->viewport(), Qt::LeftButton, {},
                               QPoint(where.x(), list->viewport()->height() - 2));
            QVERIFY(list->selectedItems().isEmpty());
        }
        QCoreApplication::processEvents();
        LoginDlg* dialog = OnlyLoginDialog(w.get());
        QCOMPARE(dialog != nullptr, opens);
        // OnlyLoginDialog also gives null for two dialogs, so the count is what proves that a
        // refused row opened none.
        QCOMPARE(int(w->findChildren<LoginDlg*>().size()), opens ? 1 : 0);
        if (dialog) {
            // The dialog gets the row's text as it stands: the spaced address is accepted and its
            // blanks are passed on.
            QCOMPARE(QString::fromStdString(dialog->hostAddress()), row);
            QVERIFY(dialog->isVisible());
        }
    }

    void manualLoginTakesTheRowUnchecked_data() {
        QTest::addColumn<bool>("select");
        QTest::addColumn<QString>("opened");
        QTest::newRow("no row selected") << false << QString();
        QTest::newRow("row not an address") << true << QStringLiteral("999.1.1.1");
    }
    void manualLoginTakesTheRowUnchecked() {
        QFETCH(bool, select);
        QFETCH(QString, opened);
        auto w = Started();
        AddDevice("999.1.1.1");
        w->ShowDeviceList();
        if (select) w->listView()->topLevelItem(0)->setSelected(true);
        auto* button = ui::Control<QPushButton>(w.get(), IDC_BTN_MANUAL_LOGIN);
        QTest::mouseClick(button, Qt::LeftButton);
        QTest::mouseClick(button, Qt::LeftButton);  // every press opens one more
        const auto dialogs = w->findChildren<LoginDlg*>();
        QCOMPARE(int(dialogs.size()), 2);
        for (LoginDlg* d : dialogs) QCOMPARE(QString::fromStdString(d->hostAddress()), opened);
    }

    void windowMenuOpensAbout() {
        auto w = Started();
        QMenu* menu = w->systemMenu();
        QVERIFY(menu);
        const auto actions = menu->actions();
        QCOMPARE(int(actions.size()), 2);
        QVERIFY(actions[0]->isSeparator());
        QCOMPARE(actions[1]->text(), QStringLiteral("关于 Tavrin搜索器(&A)..."));
        QCOMPARE(actions[1]->data().toInt(), IDM_ABOUTBOX);
        actions[1]->trigger();
        QCOMPARE(w->aboutOpened, 1);
        // 0x13 with its low four bits cleared is 0x10, which must open About just as the menu
        // entry does. 0xF060 is another command and leaves the counter at 2.
        w->OnSysCommand(0x13);  // low four bits are not part of the command
        QCOMPARE(w->aboutOpened, 2);
        w->OnSysCommand(0xF060);
        QCOMPARE(w->aboutOpened, 2);
    }

    void keysEndTheWindow_data() {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("focus");  // control id
        QTest::addColumn<bool>("closes");
        QTest::newRow("Escape") << int(Qt::Key_Escape) << int(IDC_LIST_DEVICES) << true;
        QTest::newRow("Enter on the list") << int(Qt::Key_Return) << int(IDC_LIST_DEVICES) << true;
        QTest::newRow("Enter on 搜索") << int(Qt::Key_Return) << int(IDC_BTN_SEARCH) << false;
    }
    // Escape and Enter on the list end the window and its threads together. Enter on 搜索 must reach
    // the button instead, which fills the view with the one host added here; in the closing cases
    // the view stays empty.
    void keysEndTheWindow() {
        QFETCH(int, key);
        QFETCH(int, focus);
        QFETCH(bool, closes);
        auto w = Started();
        AddDevice("10.0.0.3");
        w->activateWindow();
        QWidget* target = ui::FindControl(w.get(), focus);
        target->setFocus();
        QTest::keyClick(target, Qt::Key(key));
        QCOMPARE(w->isVisible(), !closes);
        QCOMPARE(w->threadsRunning(), !closes);
        // Enter on a focused button presses it.
        QCOMPARE(w->listView()->topLevelItemCount(), focus == IDC_BTN_SEARCH ? 1 : 0);
    }
};

int main(int argc, char** argv) {
    // unshare moves only the calling thread, and threads started later inherit its namespace, so
    // this has to come before QApplication and the window's own threads. Listing the test
    // functions starts no window, so it works without the privilege.
    if (!tavrin::test::ListingFunctions(argc, argv) && ::unshare(CLONE_NEWNET) != 0) {
        std::fprintf(stderr, "skipped: needs root for a network namespace of its own\n");
        return 77;
    }
    QApplication app(argc, argv);
    SearcherWindowTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "window_test.moc"

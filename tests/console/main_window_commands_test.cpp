// The command buttons against the simulated host on loopback: what the host received (HTTP
// assignments and UDP datagrams) and which messages were shown.

#include <QPushButton>
#include <QTimer>
#include <chrono>
#include <optional>

#include "console/browser/browser_dialog.h"
#include "console/console_resources.h"
#include "console/main_window.h"
#include "console/network_dialog.h"
#include "protocol/request_forms.h"
#include "recording/recording_poller.h"
#include "tests/console/console_test_support.h"
#include "tests/support/scratch.h"

using namespace tavrin;
using namespace tavrin::console;
using test::SimulatedHost;

namespace {

// Puts the main window and the simulated host it talks to on one loopback address. The address is
// reserved even when the host isn't started, so a test can press a button against an address where
// no simulated host runs. By default the login is in mode 2, where no poller adds requests of its
// own and the request lists can be compared exactly.
struct Fixture {
    explicit Fixture(QStringList hostArgs = {}, bool running = true, int mode = 2,
                     int pollIntervalMs = 5000, const QString& loginUser = QStringLiteral("admin"),
                     const QString& loginPassword = QStringLiteral("123456"),
                     const std::optional<std::string>& address = {})
        : host(test::FreeLoopbackAddress(), std::move(hostArgs)) {
        // started stays false both when no host was wanted and when the start failed, so tests
        // compare it with what they asked for before they trust the results.
        if (running) started = host.start();
        ConsoleSeams seams;
        seams.pollIntervalMs = pollIntervalMs;
        seams.httpPort = test::TestHttpPort();
        seams.udpEndpoint = UdpEndpoint{host.host(), 8992};
        // Program and arguments land in one flat list: a launch with one argument adds two
        // entries. The lambda holds this, so a Fixture must not be copied or moved once its window
        // exists.
        seams.startProgram = [this](const QString& program, const QStringList& arguments) {
            launched << program << arguments;
            return true;
        };
        // Mode 1 logs in with user and password "0" whatever login the caller passed.
        const std::string user = mode == 1 ? "0" : loginUser.toStdString();
        const std::string password = mode == 1 ? "0" : loginPassword.toStdString();
        // The optional tells "no address given", which takes the host's own, from an address that
        // is deliberately empty: value_or keeps an empty string as it is.
        window = std::make_unique<CplayerGUIDlg>(
            HostLogin{address.value_or(host.host()), user, password, mode}, seams);
    }
    // click() runs the button's directly connected handlers before it returns, so a test can check
    // boxes and requests on the next line. A disabled button ignores it.
    void press(int id) { ui::Control<QPushButton>(window.get(), id)->click(); }
    int browserWindows() const { return window->findChildren<WebBrowerDlg*>().size(); }

    // Members are destroyed in reverse order: the window goes first, while the host it talks to,
    // the launch list its seam writes to and the box recorder still exist. Keep window last and
    // boxes first.
    test::BoxRecorder boxes;
    SimulatedHost host;
    bool started = false;
    QStringList launched;
    std::unique_ptr<CplayerGUIDlg> window;
};

const QString kFailed = QStringLiteral("设置失败");

// The hostile-host matrix: every operation of the window against every fault of the host.
enum class Operation { Record, Storage, NetworkFill, Poll, FactoryReset };

// One row of the operation axis. The request count enters the time limit in hostileHost, so raise
// it if an operation comes to make more exchanges, or slow but correct runs will fail.
struct OperationCase {
    const char* name;
    Operation operation;
    int requests;  // the most HTTP exchanges it makes, for its bound
};

// Factory reset counts 0 because it goes out as a UDP datagram; its limit is then just the fixed
// 4000 ms part of the bound.
const OperationCase kOperations[] = {
    {"record", Operation::Record, 1},
    {"storage", Operation::Storage, 2},
    {"network fill", Operation::NetworkFill, 5},
    {"poll", Operation::Poll, 1},
    {"factory reset", Operation::FactoryReset, 0},
};

// What a healthy host gives each operation; a fault row names only where it differs.
const QString kUsbFailed = QStringLiteral("获取u盘状态失败");
const QString kNetworkFailed = QStringLiteral("获取网络失败");
const QString kFactoryDone = QStringLiteral("恢复出厂成功，请自行重启");
const QString kRecording = QStringLiteral("停止录制");

// Record and network fill fall to the default: when they succeed they show no message and open no
// browser window. The poll gives the stop caption because hostileHost runs its host with alarm
// status 16, which has bit 0x10 set.
QStringList HealthyOutcome(Operation operation) {
    switch (operation) {
        case Operation::Storage:
            return {QStringLiteral("browser")};
        case Operation::Poll:
            return {kRecording};
        case Operation::FactoryReset:
            return {kFactoryDone};
        default:
            return {};
    }
}

// One row of the fault axis. In differs, a missing operation means the healthy outcome, while an
// operation mapped to an empty list means that nothing at all is shown; the two are not
// interchangeable.
struct FaultCase {
    const char* name;
    QStringList hostArgs;
    // Outcomes that differ from a healthy host's: message boxes shown, "browser" for a browser
    // window opened, the record caption for the poll.
    std::map<Operation, QStringList> differs;
    bool holds;  // the host holds exchanges open: the slow half of the matrix
};

// Record is absent here because a reply without OK raises no box for it, as layoutFailures also
// checks. Poll is present with an empty list: a failed poll reports no caption.
const std::map<Operation, QStringList> kRefused = {{Operation::Storage, {kUsbFailed}},
                                                   {Operation::NetworkFill, {kNetworkFailed}},
                                                   {Operation::Poll, {}}};
// Differs from kRefused by Record alone: with no usable answer at all, the record button does show
// the failure box.
const std::map<Operation, QStringList> kUnreachable = {{Operation::Record, {kFailed}},
                                                       {Operation::Storage, {kUsbFailed}},
                                                       {Operation::NetworkFill, {kNetworkFailed}},
                                                       {Operation::Poll, {}}};
// HTTP faults leave the factory reset untouched, and UDP faults leave the other four operations
// untouched, so this map names a single operation.
const std::map<Operation, QStringList> kUdpFailed = {{Operation::FactoryReset, {kFailed}}};

// The late UDP answer comes at 3500 ms, past the 3 s a UDP command waits, so it counts as a
// failure just as silence does. An HTTP answer delayed by 1500 ms is still accepted, and its row
// expects the healthy outcome.
const std::vector<FaultCase>& Faults() {
    static const std::vector<FaultCase> faults = {
        {"healthy", {}, {}, false},
        {"refused login", {"--refuse-login"}, kRefused, false},
        {"no OK", {"--no-ok"}, kRefused, false},
        {"html page", {"--html-reply"}, kUnreachable, false},
        {"split reply", {"--split-reply"}, {}, false},
        {"zero and binary bytes", {"--binary-reply"}, {}, false},
        {"larger than the buffer", {"--oversize-reply"}, {}, false},
        {"resets the connection", {"--http-reset"}, kUnreachable, false},
        {"slow answer", {"--http-delay-ms", "1500"}, {}, false},
        {"UDP silent", {"--udp-silent"}, kUdpFailed, false},
        {"UDP lower case", {"--udp-lowercase"}, kUdpFailed, false},
        {"UDP late", {"--udp-late-ms", "3500"}, kUdpFailed, false},
        {"held open without a length", {"--http-hold-open"}, {}, true},
        {"never answers", {"--http-silent"}, kUnreachable, true},
        // A head trickled after its status line: the stall limit ends it with an empty body.
        {"trickles", {"--http-trickle-ms", "1500"}, kRefused, true},
    };
    return faults;
}

// Crosses the faults of one half with the five operations: 12 faults that answer or fail promptly
// give 60 rows, the 3 that hold exchanges open give 15.
void AddMatrixRows(bool holds) {
    QTest::addColumn<QStringList>("hostArgs");
    QTest::addColumn<int>("operation");
    QTest::addColumn<int>("requests");
    QTest::addColumn<QStringList>("outcome");
    for (const FaultCase& fault : Faults()) {
        if (fault.holds != holds) continue;
        for (const OperationCase& op : kOperations) {
            const auto differs = fault.differs.find(op.operation);
            // An entry in differs replaces the healthy outcome whole and isn't added to it. For
            // "html page / storage" the result is the USB failure message without "browser"; for
            // "html page / factory reset" there is no entry, so the healthy message stands.
            const QStringList outcome =
                differs != fault.differs.end() ? differs->second : HealthyOutcome(op.operation);
            // The values must follow the order and types of the columns above. The operation
            // travels as an int, and hostileHost casts it back to the enum.
            QTest::addRow("%s / %s", fault.name, op.name)
                << fault.hostArgs << static_cast<int>(op.operation) << op.requests << outcome;
        }
    }
}

}  // namespace

// Qt Test runs each private slot as a test and calls the slot of the same name ending in _data
// first to fill its rows.
class HostCommandsTest : public QObject {
    Q_OBJECT
  private slots:
    void layoutAndRecord_data();
    void layoutAndRecord();
    void layoutFailures_data();
    void layoutFailures();
    void loginInTheHostsCodePage_data();
    void loginInTheHostsCodePage();
    void confirmedCommands_data();
    void confirmedCommands();
    void declinedConfirmationsSendNothing_data();
    void declinedConfirmationsSendNothing();
    void storage_data();
    void storage();
    void storageMountRefused_data();
    void storageMountRefused();
    void scheduleOpensAWindowPerPress();
    void webPageStartsTheBrowserOnTheHostsPage();
    void webPageNeverPassesAnotherAddress_data();
    void webPageNeverPassesAnotherAddress();
    void changeIpRunsTheNetworkDialogModally();
    void pollerFollowsTheHost();
    // Both halves of the matrix run the same body; two slots let the slow half be run or left out
    // by name.
    void hostileHostAnswers_data() { AddMatrixRows(false); }
    void hostileHostAnswers() { hostileHost(); }
    void hostileHostHolds_data() { AddMatrixRows(true); }
    void hostileHostHolds() { hostileHost(); }

  private:
    // Kept out of the slots section: as a slot it would be run as a test of its own, with no rows
    // for its QFETCH lines to read.
    void hostileHost();
};

void HostCommandsTest::layoutAndRecord_data() {
    QTest::addColumn<int>("id");
    QTest::addColumn<int>("alarmStatus");
    QTest::addColumn<QString>("assignment");
    QTest::newRow("画外画1") << 1015 << 0 << "display_mode=5&channel_id=0";
    QTest::newRow("双画面") << 1016 << 0 << "display_mode=3&channel_id=0";
    QTest::newRow("画中画1") << 1017 << 0 << "display_mode=1&channel_id=0";
    QTest::newRow("画外画3") << 1019 << 0 << "display_mode=6&channel_id=0";
    QTest::newRow("画外画2") << 1020 << 0 << "display_mode=4&channel_id=0";
    QTest::newRow("四画面") << 1021 << 0 << "display_mode=2&channel_id=0";
    QTest::newRow("record idle") << 1023 << 0 << "start_rc=1";
    QTest::newRow("record recording") << 1023 << 16 << "start_rc=0";
    // Bit 0x10 decides, as the caption does: status 1 is not recording.
    QTest::newRow("record status 1") << 1023 << 1 << "start_rc=1";
    // 17 is 0x11, so bit 0x10 is set beside bit 0 and the press asks the host to stop.
    QTest::newRow("record status 17") << 1023 << 17 << "start_rc=0";
}

void HostCommandsTest::layoutAndRecord() {
    QFETCH(int, id);
    QFETCH(int, alarmStatus);
    QFETCH(QString, assignment);
    Fixture f;
    QVERIFY(f.started);
    // Sets the status a poll would have stored. It stays put because the poller belongs to mode 0
    // and this window is in mode 2.
    f.window->state().alarmStatus = static_cast<std::uint16_t>(alarmStatus);
    f.press(id);
    QCOMPARE(f.host.vbRequests(), QStringList{assignment});
    QVERIFY(
        f.host.logText().contains(QStringLiteral("\"auth\":\"match\",\"auth_user\":\"admin\"")));
    QCOMPARE(f.boxes.texts(), QStringList{});
    // A press sends the assignment but changes neither the stored status nor the caption, even
    // with status 16. Both follow the host through the poller, as pollerFollowsTheHost shows.
    QCOMPARE(f.window->state().alarmStatus.load(), alarmStatus);
    QCOMPARE(ui::ControlText(f.window.get(), IDC_RECORD), QStringLiteral("开始录制"));
}

void HostCommandsTest::layoutFailures_data() {
    QTest::addColumn<QStringList>("hostArgs");
    QTest::addColumn<bool>("running");
    QTest::addColumn<QStringList>("boxes");
    QTest::newRow("no host") << QStringList{} << false << QStringList{kFailed};
    // An answer without OK passes silently, while an HTML page in place of the answer is reported
    // as a failure. The two cases must stay apart.
    QTest::newRow("answer without OK") << QStringList{"--no-ok"} << true << QStringList{};
    QTest::newRow("html answer") << QStringList{"--html-reply"} << true << QStringList{kFailed};
}

void HostCommandsTest::layoutFailures() {
    QFETCH(QStringList, hostArgs);
    QFETCH(bool, running);
    QFETCH(QStringList, boxes);
    // A new fixture for each button keeps the recorded boxes of one press from counting towards
    // the next.
    for (int id : {1015, 1016, 1017, 1018, 1019, 1020, 1021, 1023}) {
        Fixture f(hostArgs, running);
        QCOMPARE(f.started, running);
        f.press(id);
        QCOMPARE(f.boxes.texts(), boxes);
    }
}

void HostCommandsTest::loginInTheHostsCodePage_data() {
    QTest::addColumn<QByteArray>("setting");  // the hosts' code page setting; null: none
    QTest::addColumn<QString>("auth");        // what the host logged
    QTest::newRow("GBK host, no setting") << QByteArray() << "match";
    QTest::newRow("GBK host, GBK setting") << QByteArray("936") << "match";
    // The login bytes differ between the encodings: the three characters of the user name take 6
    // bytes in GBK and 9 in UTF-8, so a GBK host can't match what a console set to UTF-8 sends.
    QTest::newRow("GBK host, UTF-8 setting") << QByteArray("UTF-8") << "mismatch";
}

void HostCommandsTest::loginInTheHostsCodePage() {
    QFETCH(QByteArray, setting);
    QFETCH(QString, auth);
    // A UTF-8 desktop (the console's arguments are UTF-8) with a GBK host.
    const test::ScopedEnv codePage("TAVRIN_HOST_CODE_PAGE",
                                   setting.isNull() ? nullptr : setting.constData());
    Fixture f({"--code-page", "GBK", "--user", "管理员", "--password", "密码一二"}, true, 0, 5000,
              QStringLiteral("管理员"), QStringLiteral("密码一二"));
    QVERIFY(f.started);
    f.press(1023);
    // Searches the whole log for the verdict, since in mode 0 the poller's requests may be logged
    // beside the one from the button.
    QVERIFY2(f.host.logText().contains(QStringLiteral("\"auth\":\"%1\"").arg(auth)),
             qPrintable(f.host.logText()));
}

void HostCommandsTest::confirmedCommands_data() {
    QTest::addColumn<int>("id");
    QTest::addColumn<int>("mode");
    QTest::addColumn<QStringList>("hostArgs");
    QTest::addColumn<QStringList>("http");     // /vb.htm requests, in order
    QTest::addColumn<QByteArray>("datagram");  // "<host>," is put in front; empty: none
    QTest::addColumn<QStringList>("boxes");    // after the question
    const QString restarting = QStringLiteral("即将重启，请退出本程序");
    const QString reset = QStringLiteral("恢复出厂成功，请自行重启");
    const QString repaired = QStringLiteral("重置activeX成功..");
    const QString noUsb = QStringLiteral("U盘没有挂载或者插入");
    // Reboot goes over HTTP in the normal modes and over UDP in maintenance mode 1. The HTTP form
    // shows no box afterwards, even without an OK; the UDP form reports success or failure.
    QTest::newRow("reboot normal") << 1013 << 0 << QStringList{} << QStringList{"ipcamrestartcmd"}
                                   << QByteArray() << QStringList{};
    QTest::newRow("reboot normal no OK")
        << 1013 << 2 << QStringList{"--no-ok"} << QStringList{"ipcamrestartcmd"} << QByteArray()
        << QStringList{};
    QTest::newRow("reboot maintenance") << 1013 << 1 << QStringList{} << QStringList{}
                                        << QByteArray("reboot") << QStringList{restarting};
    QTest::newRow("reboot maintenance silent")
        << 1013 << 1 << QStringList{"--udp-silent"} << QStringList{} << QByteArray("reboot")
        << QStringList{kFailed};
    // Factory reset uses the datagram in both modes, so neither row expects an HTTP request.
    QTest::newRow("factory normal") << 1011 << 2 << QStringList{} << QStringList{}
                                    << QByteArray("reset web config") << QStringList{reset};
    QTest::newRow("factory maintenance") << 1011 << 1 << QStringList{} << QStringList{}
                                         << QByteArray("reset web config") << QStringList{reset};
    QTest::newRow("factory silent") << 1011 << 2 << QStringList{"--udp-silent"} << QStringList{}
                                    << QByteArray("reset web config") << QStringList{kFailed};
    QTest::newRow("repair usb ready")
        << 1014 << 2 << QStringList{"--usbinsert", "3"} << QStringList{"paratest=usbinsert"}
        << QByteArray("reset activex") << QStringList{repaired};
    // Status 0 stops the repair after the query: no datagram leaves, and the message says the USB
    // storage is missing.
    QTest::newRow("repair usb missing")
        << 1014 << 2 << QStringList{"--usbinsert", "0"} << QStringList{"paratest=usbinsert"}
        << QByteArray() << QStringList{noUsb};
    // The host still reports status 0 here, yet the repair goes through: maintenance mode skips
    // the USB query, so the expected request list is empty.
    QTest::newRow("repair maintenance")
        << 1014 << 1 << QStringList{"--usbinsert", "0"} << QStringList{}
        << QByteArray("reset activex") << QStringList{repaired};
}

void HostCommandsTest::confirmedCommands() {
    QFETCH(int, id);
    QFETCH(int, mode);
    QFETCH(QStringList, hostArgs);
    QFETCH(QStringList, http);
    QFETCH(QByteArray, datagram);
    QFETCH(QStringList, boxes);
    Fixture f(hostArgs, true, mode);
    QVERIFY(f.started);
    f.press(id);
    QStringList seen = f.host.vbRequests();
    seen.removeAll(QStringLiteral("getalarmstatus"));  // the poller of mode 0
    QCOMPARE(seen, http);
    const QByteArray prefix = QByteArray::fromStdString(f.host.host()) + ",";
    // All three datagram commands begin with "re" (reboot, reset web config, reset activex), so
    // this counts any of them. Together with the check of the full text below, it proves that the
    // expected command went out once and no other did, even when the host stays silent.
    QCOMPARE(f.host.datagramsStartingWith(prefix + "re"), datagram.isEmpty() ? 0 : 1);
    if (!datagram.isEmpty()) QCOMPARE(f.host.datagramsStartingWith(prefix + datagram), 1);
    // The question counts as one box, so a row with one expected message needs two. The size is
    // checked first because QCOMPARE leaves the function on a mismatch, and front() needs at least
    // one box.
    QCOMPARE(f.boxes.boxes.size(), std::size_t(1 + boxes.size()));
    QCOMPARE(f.boxes.boxes.front().request.buttons, ui::BoxButtons::YesNo);
    QCOMPARE(f.boxes.texts().mid(1), boxes);
}

void HostCommandsTest::declinedConfirmationsSendNothing_data() {
    QTest::addColumn<int>("id");
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("question");
    QTest::newRow("reboot normal") << 1013 << 2 << QStringLiteral("是否要重启?");
    QTest::newRow("reboot maintenance") << 1013 << 1 << QStringLiteral("是否要重启?");
    QTest::newRow("factory") << 1011 << 2 << QStringLiteral("确认要恢复出厂设置？");
    QTest::newRow("repair") << 1014 << 2 << QStringLiteral("这将完成对IE控件的修复");
}

void HostCommandsTest::declinedConfirmationsSendNothing() {
    QFETCH(int, id);
    QFETCH(int, mode);
    QFETCH(QString, question);
    // The host reports the USB storage as ready, so in the repair row nothing but the answer No
    // can hold the command back.
    Fixture f({QStringLiteral("--usbinsert"), QStringLiteral("3")}, true, mode);
    QVERIFY(f.started);
    f.boxes.answers = {ui::BoxAnswer::No};
    f.press(id);
    QCOMPARE(f.boxes.texts(), QStringList{question});
    // Looks at all HTTP requests, so it also shows that the repair asks its question before it
    // queries the USB state.
    QCOMPARE(f.host.requests(), QStringList{});
    QCOMPARE(f.host.datagramsStartingWith(QByteArray::fromStdString(f.host.host()) + ","), 0);
}

void HostCommandsTest::storage_data() {
    QTest::addColumn<int>("id");
    QTest::addColumn<int>("mode");
    QTest::addColumn<QStringList>("hostArgs");
    QTest::addColumn<bool>("running");
    QTest::addColumn<QStringList>("http");
    QTest::addColumn<QStringList>("boxes");
    QTest::addColumn<QString>("page");  // empty: no window
    QTest::newRow("usb ready") << 1024 << 2 << QStringList{"--usbinsert", "3"} << true
                               << QStringList{"paratest=usbinsert"} << QStringList{}
                               << "usbget.htm";
    // Status 0 leads to a second request, the mount, before the browser window opens; status 3
    // opens it straight away. The hard disk row with status 1 takes the mount path as well.
    QTest::newRow("usb mounted first")
        << 1024 << 2 << QStringList{"--usbinsert", "0"} << true
        << QStringList{"paratest=usbinsert", "usbunmount=8"} << QStringList{} << "usbget.htm";
    // The host is given user and password 0 so that the maintenance login matches.
    QTest::newRow("usb maintenance")
        << 1024 << 1 << QStringList{"--usbinsert", "3", "--user", "0", "--password", "0"} << true
        << QStringList{"paratest=usbinsert"} << QStringList{} << "usbget.htm";
    QTest::newRow("usb no host") << 1024 << 2 << QStringList{} << false << QStringList{}
                                 << QStringList{"获取u盘状态失败"} << "";
    QTest::newRow("usb no OK") << 1024 << 2 << QStringList{"--no-ok"} << true
                               << QStringList{"paratest=usbinsert"}
                               << QStringList{"获取u盘状态失败"} << "";
    QTest::newRow("hdd ready") << 1025 << 2 << QStringList{"--hddinsert", "3"} << true
                               << QStringList{"paratest=hddinsert"} << QStringList{}
                               << "hddget.htm";
    QTest::newRow("hdd mounted first")
        << 1025 << 2 << QStringList{"--hddinsert", "1"} << true
        << QStringList{"paratest=hddinsert", "hddunmount=8"} << QStringList{} << "hddget.htm";
    QTest::newRow("hdd no host") << 1025 << 2 << QStringList{} << false << QStringList{}
                                 << QStringList{"获取硬盘状态失败"} << "";
}

void HostCommandsTest::storage() {
    QFETCH(int, id);
    QFETCH(int, mode);
    QFETCH(QStringList, hostArgs);
    QFETCH(bool, running);
    QFETCH(QStringList, http);
    QFETCH(QStringList, boxes);
    QFETCH(QString, page);
    Fixture f(hostArgs, running, mode);
    QCOMPARE(f.started, running);
    f.press(id);
    QCOMPARE(f.host.vbRequests(), http);
    QCOMPARE(f.boxes.texts(), boxes);
    QCOMPARE(f.browserWindows(), page.isEmpty() ? 0 : 1);
    // The page is recorded when the window opens. After a failed query it stays empty, together
    // with a window count of 0.
    QCOMPARE(QString::fromStdString(f.window->state().browserPage), page);
    // Maintenance operation queries with the user name and password 0.
    if (mode == 1)
        QVERIFY(
            f.host.logText().contains(QStringLiteral("\"auth\":\"match\",\"auth_user\":\"0\"")));
}

void HostCommandsTest::storageMountRefused_data() {
    QTest::addColumn<int>("id");
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("mount");
    QTest::addColumn<QString>("message");
    QTest::newRow("usb") << 1024 << "usbinsert"
                         << "usbunmount=8"
                         << "挂载失败，U盘没有连接";
    QTest::newRow("hdd") << 1025 << "hddinsert"
                         << "hddunmount=8"
                         << "挂载失败，硬盘没有连接";
}

// The simulated host isn't used here; a loopback server with two scripted replies is. For USB the
// first is "OK usbinsert=0", which sends the window on to mount, and the second is "ERROR", which
// refuses it. The replies match the requests by order alone.
void HostCommandsTest::storageMountRefused() {
    QFETCH(int, id);
    QFETCH(QString, status);
    QFETCH(QString, mount);
    QFETCH(QString, message);
    // The status query is answered (storage not ready), the mount request is not accepted.
    const QString address = test::FreeLoopbackAddress();
    test::LoopbackHttpServer host(
        test::Replies({"OK " + status.toStdString() + "=0\r\n", "ERROR\r\n"}),
        address.toStdString(), test::TestHttpPort());
    QVERIFY(host.port() > 0);
    // Declared before the window so that it outlives it.
    test::BoxRecorder boxes;
    ConsoleSeams seams;
    seams.httpPort = test::TestHttpPort();
    CplayerGUIDlg w(HostLogin{address.toStdString(), "admin", "123456", 2}, seams);
    ui::Control<QPushButton>(&w, id)->click();
    QCOMPARE(boxes.texts(), QStringList{message});
    QCOMPARE(w.findChildren<WebBrowerDlg*>().size(), 0);
    const std::vector<std::string> requests = host.requests();
    // The exact count guards the two index accesses below and shows that a refused mount isn't
    // tried again.
    QCOMPARE(requests.size(), std::size_t(2));
    QCOMPARE(QString::fromStdString(test::RequestLine(requests[0])),
             "GET /vb.htm?paratest=" + status + " HTTP/1.1");
    QCOMPARE(QString::fromStdString(test::RequestLine(requests[1])),
             "GET /vb.htm?" + mount + " HTTP/1.1");
}

// A second press opens another window and doesn't reuse the first. Up to the return of the presses
// the host has received no HTTP request, since the console doesn't query it before opening this
// page.
void HostCommandsTest::scheduleOpensAWindowPerPress() {
    Fixture f;
    f.press(IDC_SCHEDULE);
    f.press(IDC_SCHEDULE);
    QCOMPARE(f.browserWindows(), 2);
    QCOMPARE(f.window->state().browserPage, std::string("showclass.cgi"));
    QCOMPARE(f.host.requests(), QStringList{});
}

// The host isn't started: the console hands over the address without asking the host anything, and
// no failure box appears.
void HostCommandsTest::webPageStartsTheBrowserOnTheHostsPage() {
    Fixture f({}, false);
    f.press(IDC_WEB_PAGE);
    // One program and one argument. Checked first, as the next lines index both entries; which
    // program it is depends on the machine, so it just has to be non-empty.
    QCOMPARE(f.launched.size(), 2);
    QVERIFY(!f.launched[0].isEmpty());
    QCOMPARE(f.launched[1], QStringLiteral("http://") + f.host.address());
    QCOMPARE(f.boxes.texts(), QStringList{});
}

void HostCommandsTest::webPageNeverPassesAnotherAddress_data() {
    QTest::addColumn<QByteArray>("address");
    for (const char* a : {"-platform", "--new-window=file:///etc/passwd", "host.example",
                          "10.0.0.256", "10.0.0", "10.0.0.1 -x", "", "0x0a.0.0.1", "::1"}) {
        // The empty address gets a row name of its own so that it can be told apart and selected.
        QTest::newRow(*a ? a : "empty") << QByteArray(a);
    }
}

void HostCommandsTest::webPageNeverPassesAnotherAddress() {
    QFETCH(QByteArray, address);
    Fixture f({}, false, 2, 5000, QStringLiteral("admin"), QStringLiteral("123456"),
              address.toStdString());
    f.press(IDC_WEB_PAGE);
    QCOMPARE(f.launched, QStringList{});
    QCOMPARE(f.boxes.texts(), QStringList{});
}

void HostCommandsTest::changeIpRunsTheNetworkDialogModally() {
    Fixture f({}, false);
    bool sawDialog = false;
    // Must be queued before the press, which doesn't return until the dialog closes. The timer
    // fires inside the dialog's own event loop, checks its parent, and rejects it so that the
    // press can end. If no such dialog is active, sawDialog stays false and the test fails.
    QTimer::singleShot(0, [&] {
        if (auto* dlg = qobject_cast<CNetworkConfigDlg*>(QApplication::activeModalWidget())) {
            sawDialog = dlg->parentWidget() == f.window.get();
            dlg->reject();
        }
    });
    f.press(IDC_CHANGE_IP);
    QVERIFY(sawDialog);
}

void HostCommandsTest::pollerFollowsTheHost() {
    // Mode 0 starts the window's poller, here every 50 ms, so the caption changes come from real
    // polls of a host that reports status 16.
    Fixture f({QStringLiteral("--alarmstatus"), QStringLiteral("16")}, true, 0, 50);
    QVERIFY(f.started);
    QTRY_COMPARE_WITH_TIMEOUT(ui::ControlText(f.window.get(), IDC_RECORD),
                              QStringLiteral("停止录制"), 10000);
    QCOMPARE(f.window->state().alarmStatus.load(), 16);
    // The record button now asks the host to stop; the next polls bring the caption back.
    f.press(IDC_RECORD);
    QTRY_COMPARE_WITH_TIMEOUT(ui::ControlText(f.window.get(), IDC_RECORD),
                              QStringLiteral("开始录制"), 10000);
    QCOMPARE(f.window->state().alarmStatus.load(), 0);
    // Uses contains because the status polls are logged among the other requests.
    QVERIFY(f.host.vbRequests().contains(QStringLiteral("start_rc=0")));
    QCOMPARE(f.boxes.texts(), QStringList{});
}

// One cell: the operation against the faulty host ends within its bound with the outcome
// named, then the same window does it again against the healthy host.
void HostCommandsTest::hostileHost() {
    QFETCH(QStringList, hostArgs);
    QFETCH(int, operation);
    QFETCH(int, requests);
    QFETCH(QStringList, outcome);
    // The host isn't started yet: each later startAt uses the same address and keeps these
    // arguments beside those of the fault. Status 16 is what makes a successful poll report the
    // stop caption.
    Fixture f({QStringLiteral("--alarmstatus"), QStringLiteral("16"), QStringLiteral("--no-rtsp")},
              false);
    // Runs the operation once and returns what the user would notice: message texts, then
    // "browser", then captions. Boxes are cleared and the windows counted beforehand because both
    // runs share one window, and a browser window opened by the first is still there in the
    // second.
    const auto run = [&] {
        f.boxes.boxes.clear();
        const int browsers = f.browserWindows();
        QStringList seen;
        switch (static_cast<Operation>(operation)) {
            case Operation::Record:
                f.press(IDC_RECORD);
                break;
            case Operation::Storage:
                f.press(IDC_USB);
                break;
            case Operation::FactoryReset:
                f.press(IDC_FACTORY);
                break;
            case Operation::NetworkFill: {
                // Constructing the dialog does all the work, so it is dropped at once without
                // being shown.
                const CNetworkConfigDlg dialog(f.window.get());  // fills as it opens
                break;
            }
            case Operation::Poll: {
                const int port = f.window->httpPort();
                // The window is in mode 2, so a poller is built here on its state and port.
                // PollOnce makes a single poll on this thread, and the caption is in seen when it
                // returns; a failed poll leaves seen empty.
                RecordingPoller poller(
                    f.window->state(),
                    [port](const DeviceCredentials& c, std::string& value, std::stop_token stop) {
                        return SetParamWithReply(c, "getalarmstatus", value, port, std::move(stop));
                    },
                    [&seen](const char* caption) { seen << QString::fromUtf8(caption); });
                poller.PollOnce();
                break;
            }
        }
        QStringList texts = f.boxes.texts();
        texts.removeAll(QStringLiteral("确认要恢复出厂设置？"));  // the question before it
        if (f.browserWindows() > browsers) texts << QStringLiteral("browser");
        return texts + seen;
    };

    QVERIFY(f.host.startAt(f.host.address(), hostArgs));
    // A steady clock, so that a change of the system time can't spoil the measurement.
    const auto start = std::chrono::steady_clock::now();
    const QStringList faulty = run();
    const auto took = std::chrono::steady_clock::now() - start;
    QCOMPARE(faulty, outcome);
    // No wait beyond the bounds: each exchange within its own, a UDP command within 3 s.
    QVERIFY2(took < std::chrono::milliseconds(requests * kHttpTotalTimeoutMs + 4000),
             qPrintable(QString::number(std::chrono::duration<double>(took).count())));

    // Usable afterwards: the same window against the same host, now healthy.
    QVERIFY(f.host.startAt(f.host.address()));
    // Compared with the healthy outcome whatever the fault was, so a fault that leaves the
    // window's state stuck is caught here even if the first run looked right.
    QCOMPARE(run(), HealthyOutcome(static_cast<Operation>(operation)));
}

CONSOLE_TEST_MAIN(HostCommandsTest)
#include "main_window_commands_test.moc"

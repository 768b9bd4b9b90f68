// The network configuration dialog on the real console window, against the simulated host
// on loopback: filling, the field checks, the assignment on the wire, the move to the new
// address, the unconfirmed path, and closing while an apply runs.

#include <curl/curl.h>

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <clocale>

#include "console/browser/web_view.h"
#include "console/network_dialog.h"
#include "protocol/host_code_page.h"
#include "protocol/request_forms.h"
#include "tests/console/dialogs_test_support.h"
#include "tests/support/scratch.h"

using namespace tavrin;
using namespace tavrin::console;
using namespace tavrin::test;

namespace {

// Field-list order: address, mask, gateway, DNS, port, product model.
constexpr int kFieldOrder[18] = {1036, 1037, 1038, 1039, 1048, 1050, 1051, 1052, 1042,
                                 1043, 1044, 1045, 1054, 1055, 1056, 1057, 1046, 1040};

QStringList FieldTexts(const QWidget* dlg) {
    QStringList texts;
    for (int id : kFieldOrder) texts << ui::ControlText(dlg, id);
    return texts;
}

// "$1".."$4" stand for the numbers of the address; "$IP" for the whole address.
QString WithAddress(QString text, const QString& address) {
    const QStringList parts = address.split(QLatin1Char('.'));
    text.replace(QLatin1String("$IP"), address);
    for (int i = 0; i < 4; ++i) text.replace(QStringLiteral("$%1").arg(i + 1), parts.value(i));
    return text;
}

const QStringList kValues{QStringLiteral("--gateway"),  QStringLiteral("192.168.1.1"),
                          QStringLiteral("--netmask"),  QStringLiteral("255.255.255.0"),
                          QStringLiteral("--dnsip"),    QStringLiteral("192.168.1.254"),
                          QStringLiteral("--httpport"), QStringLiteral("80"),
                          QStringLiteral("--title"),    QStringLiteral("R1")};

void SetAddressFields(QWidget* dlg, const QString& address, bool zeroPadded = false) {
    const QStringList parts = address.split(QLatin1Char('.'));
    for (int i = 0; i < 4; ++i)
        ui::SetControlText(dlg, 1036 + i,
                           zeroPadded ? parts[i].rightJustified(3, QLatin1Char('0')) : parts[i]);
}

void Click(QWidget* dlg, int id) {
    auto* button = ui::Control<QPushButton>(dlg, id);
    QVERIFY(button != nullptr);
    QTest::mouseClick(button, Qt::LeftButton);
}

std::string Query(const QString& address, const char* name) {
    std::string value;
    if (QueryParam(DeviceCredentials{"admin", "123456", address.toStdString()}, name, value,
                   test::TestHttpPort()) != 0)
        return "<no answer>";
    while (!value.empty() && (value.back() == '\n' || value.back() == '\r')) value.pop_back();
    return value;
}

}  // namespace

class NetworkConfigDlgTest : public QObject {
    Q_OBJECT
  private slots:
    void fourNumbers_data();
    void fourNumbers();
    void encodeTitle_data();
    void encodeTitle();
    void filling_data();
    void filling();
    void oddValues_data();
    void oddValues();
    void opensModalFromChangeIp();
    void validationAndWire_data();
    void validationAndWire();
    void titleArrivesWhole_data();
    void titleArrivesWhole();
    void titleInTheHostsCodePage_data();
    void titleInTheHostsCodePage();
    void unconfirmedThenAgain();
    void closingDuringApply_data();
    void closingDuringApply();
    void enterInAFieldSendsNothing_data();
    void enterInAFieldSendsNothing();
};

void NetworkConfigDlgTest::fourNumbers_data() {
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<QStringList>("numbers");  // empty: the four edits stay empty
    QTest::newRow("plain") << QByteArray("192.168.1.1") << QStringList{"192", "168", "1", "1"};
    QTest::newRow("leading zeros")
        << QByteArray("192.168.001.010") << QStringList{"192", "168", "1", "10"};
    QTest::newRow("line end") << QByteArray("10.0.0.5\r\n") << QStringList{"10", "0", "0", "5"};
    QTest::newRow("more parts") << QByteArray("1.2.3.4.5") << QStringList{"1", "2", "3", "4"};
    QTest::newRow("host name") << QByteArray("host.example.org.lan") << QStringList{};
    QTest::newRow("short") << QByteArray("192.168.1") << QStringList{};
    QTest::newRow("empty") << QByteArray("") << QStringList{};
    QTest::newRow("empty part") << QByteArray("192..1.1") << QStringList{};
}

void NetworkConfigDlgTest::fourNumbers() {
    QFETCH(QByteArray, value);
    QFETCH(QStringList, numbers);
    const auto result = FourNumbers(value.toStdString());
    QStringList got;
    if (result)
        for (const std::string& n : *result) got << QString::fromStdString(n);
    QCOMPARE(got, numbers);
}

void NetworkConfigDlgTest::encodeTitle_data() {
    QTest::addColumn<QByteArray>("title");
    QTest::addColumn<QByteArray>("encoded");
    QTest::newRow("plain") << QByteArray("Tavrin-R1_v2.0~(a)/b")
                           << QByteArray("Tavrin-R1_v2.0~(a)/b");
    QTest::newRow("separators") << QByteArray("a&netip=1") << QByteArray("a%26netip%3D1");
    QTest::newRow("space plus hash percent") << QByteArray(" +#%") << QByteArray("%20%2B%23%25");
    QTest::newRow("control bytes") << QByteArray("\x01\r\n\x7f") << QByteArray("%01%0D%0A%7F");
    QTest::newRow("bytes above 0x7F go raw")
        << QByteArray("\xC2\xBC\xB2\xA5\xFF") << QByteArray("\xC2\xBC\xB2\xA5\xFF");
    QTest::newRow("empty") << QByteArray() << QByteArray();
}

void NetworkConfigDlgTest::encodeTitle() {
    QFETCH(QByteArray, title);
    QFETCH(QByteArray, encoded);
    QCOMPARE(QByteArray::fromStdString(EncodeTitle(title.toStdString())), encoded);
}

void NetworkConfigDlgTest::filling_data() {
    QTest::addColumn<bool>("hostThere");
    QTest::addColumn<QStringList>("hostArgs");
    QTest::addColumn<QStringList>("fields");  // field-list order
    QTest::addColumn<QStringList>("boxes");

    const QStringList none{"", "", "", ""};
    QTest::newRow("address before any host value, no host")
        << false << QStringList{}
        << (QStringList{"$1", "$2", "$3", "$4"} + none + none + none + QStringList{"", ""})
        << QStringList{"获取网络失败"};
    QTest::newRow("all values") << true << kValues
                                << QStringList{"$1",  "$2",  "$3",  "$4",  "255", "255",
                                               "255", "0",   "192", "168", "1",   "1",
                                               "192", "168", "1",   "254", "80",  "R1"}
                                << QStringList{};
    QTest::newRow("Chinese model with separators, whole")
        << true << QStringList{"--gateway", "10.1.2.3",       "--netmask",   "255.255.0.0",
                               "--dnsip",   "8.8.4.4",        "--httpport",  "8080",
                               "--title",   "录播主机 A&B=1", "--code-page", "GBK"}
        << QStringList{"$1", "$2", "$3", "$4", "255", "255", "0", "0",    "10",
                       "1",  "2",  "3",  "8",  "8",   "4",   "4", "8080", "录播主机 A&B=1"}
        << QStringList{};
    QTest::newRow("gateway fails: message, the rest stays empty")
        << true << (kValues + QStringList{"--no-ok"})
        << (QStringList{"$1", "$2", "$3", "$4"} + none + none + none + QStringList{"", ""})
        << QStringList{"获取网络失败"};
}

void NetworkConfigDlgTest::filling() {
    QFETCH(bool, hostThere);
    QFETCH(QStringList, hostArgs);
    QFETCH(QStringList, fields);
    QFETCH(QStringList, boxes);

    SimulatedHost host(FreeLoopbackAddress(), hostArgs);
    if (hostThere) QVERIFY(host.start());
    BoxRecorder recorder;
    auto main = MainWindowFor(host.address());
    CNetworkConfigDlg dlg(main.get());

    QCOMPARE(dlg.windowTitle(), QStringLiteral("网络配置"));
    QStringList expected;
    for (const QString& f : fields) expected << WithAddress(f, host.address());
    QCOMPARE(FieldTexts(&dlg), expected);
    QCOMPARE(recorder.texts(), boxes);
    // Whatever was read, the dialog is usable.
    QVERIFY(ui::FindControl(&dlg, IDC_NET_APPLY)->isEnabled());
    QVERIFY(ui::FindControl(&dlg, IDC_NET_EXIT)->isEnabled());
}

void NetworkConfigDlgTest::oddValues_data() {
    QTest::addColumn<QByteArray>("gateway");
    QTest::addColumn<QByteArray>("netmask");
    QTest::addColumn<QByteArray>("dnsip");
    QTest::addColumn<QByteArray>("httpport");
    QTest::addColumn<QStringList>("fields");  // field-list order, without the address
    const QStringList none{"", "", "", ""};
    QTest::newRow("leading zeros go, port whole")
        << QByteArray("192.168.001.010") << QByteArray("255.255.255.000") << QByteArray("8.8.4.4")
        << QByteArray("08080") << QStringList{"255", "255", "255", "0", "192", "168",   "1",
                                              "10",  "8",   "8",   "4", "4",   "08080", "R1"};
    QTest::newRow("host name, short and empty values leave their edits empty")
        << QByteArray("gw.example.lan") << QByteArray("255.255.255") << QByteArray("")
        << QByteArray("80") << (none + none + none + QStringList{"80", "R1"});
}

void NetworkConfigDlgTest::oddValues() {
    QFETCH(QByteArray, gateway);
    QFETCH(QByteArray, netmask);
    QFETCH(QByteArray, dnsip);
    QFETCH(QByteArray, httpport);
    QFETCH(QStringList, fields);
    const QString address = FreeLoopbackAddress();
    LoopbackHttpServer host(ParatestAnswers({{"gateway", gateway.toStdString()},
                                             {"netmask", netmask.toStdString()},
                                             {"dnsip", dnsip.toStdString()},
                                             {"httpport", httpport.toStdString()},
                                             {"title", "R1"}}),
                            address.toStdString(), TestHttpPort());
    QVERIFY(host.port() > 0);
    BoxRecorder recorder;
    auto main = MainWindowFor(address);
    CNetworkConfigDlg dlg(main.get());
    QCOMPARE(FieldTexts(&dlg), address.split(QLatin1Char('.')) + fields);
    QCOMPARE(recorder.texts(), QStringList{});
    // Still usable: the empty edits are reported by the checks, nothing is sent.
    dlg.show();
    Click(&dlg, IDC_NET_APPLY);
    QTRY_VERIFY_WITH_TIMEOUT(!dlg.applying(), 30000);
    QCOMPARE(recorder.texts(),
             fields[0].isEmpty() ? QStringList{"不为空"} : QStringList{"更新成功"});
}

void NetworkConfigDlgTest::opensModalFromChangeIp() {
    SimulatedHost host(FreeLoopbackAddress(), kValues);
    QVERIFY(host.start());
    BoxRecorder recorder;
    auto main = MainWindowFor(host.address());
    main->show();
    QString caption;
    bool modal = false;
    QStringList fields;
    QTimer::singleShot(0, [&] {
        auto* dlg = qobject_cast<CNetworkConfigDlg*>(QApplication::activeModalWidget());
        if (dlg == nullptr) return;
        caption = dlg->windowTitle();
        modal = dlg->isModal();
        fields = FieldTexts(dlg);
        Click(dlg, IDC_NET_EXIT);
    });
    Click(main.get(), 1010);  // returns when the dialog has closed
    QCOMPARE(caption, QStringLiteral("网络配置"));
    QVERIFY(modal);
    QCOMPARE(fields.mid(8, 4), (QStringList{"192", "168", "1", "1"}));
    QCOMPARE(recorder.texts(), QStringList{});
    QCOMPARE(host.vbRequestsWithoutPolls(),
             (QStringList{"paratest=gateway", "paratest=netmask", "paratest=dnsip",
                          "paratest=httpport", "paratest=title"}));
}

// Enter in a field is the dialog's OK: it ends the dialog and sends nothing (no default
// button; 应用 is only ever pressed).
void NetworkConfigDlgTest::enterInAFieldSendsNothing_data() {
    QTest::addColumn<int>("field");
    QTest::newRow("address") << 1036;
    QTest::newRow("HTTP port") << 1046;
    QTest::newRow("product model") << 1040;
}

void NetworkConfigDlgTest::enterInAFieldSendsNothing() {
    QFETCH(int, field);
    SimulatedHost host(FreeLoopbackAddress(), kValues);
    QVERIFY(host.start());
    BoxRecorder recorder;
    auto main = MainWindowFor(host.address());
    main->show();
    bool ran = false;
    QTimer::singleShot(0, [&] {
        auto* dlg = qobject_cast<CNetworkConfigDlg*>(QApplication::activeModalWidget());
        if (dlg == nullptr) return;
        ran = true;
        SetAddressFields(dlg, FreeLoopbackAddress());
        QWidget* edit = ui::FindControl(dlg, field);
        edit->setFocus();
        QTest::keyClick(edit, Qt::Key_Return);
    });
    Click(main.get(), 1010);  // returns when the dialog has closed
    QVERIFY(ran);
    QCOMPARE(recorder.texts(), QStringList{});
    QCOMPARE(host.vbRequestsWithoutPolls(),
             (QStringList{"paratest=gateway", "paratest=netmask", "paratest=dnsip",
                          "paratest=httpport", "paratest=title"}));
}

void NetworkConfigDlgTest::validationAndWire_data() {
    QTest::addColumn<QStringList>("edits");   // "id=text"; "ip" / "ip0": the new address
    QTest::addColumn<QString>("box");         // the one message, or the success text
    QTest::addColumn<int>("focus");           // 0: not looked at
    QTest::addColumn<QString>("assignment");  // empty: nothing may be sent

    QTest::newRow("address number 256")
        << QStringList{"ip", "1037=256"} << "超出范围" << 1037 << "";
    QTest::newRow("empty mask field") << QStringList{"ip", "1051="} << "不为空" << 1051 << "";
    QTest::newRow("empty port") << QStringList{"ip", "1046="} << "不为空" << 1046 << "";
    QTest::newRow("first failure in field order wins")
        << QStringList{"ip", "1046=", "1054=300"} << "超出范围" << 1054 << "";
    QTest::newRow("leading zeros go")
        << QStringList{"ip0", "1042=007", "1043=0", "1044=0", "1045=1"} << "更新成功" << 0
        << "netip=$IP&netmask=255.255.255.0&gateway=7.0.0.1&dnsip=192.168.1.254&httpport=80&title="
           "R1";
    QTest::newRow("port 70000 accepted") << QStringList{"ip", "1046=70000"} << "更新成功" << 0
                                         << "netip=$IP&netmask=255.255.255.0&gateway=192.168.1.1&"
                                            "dnsip=192.168.1.254&httpport=70000&title=R1";
    QTest::newRow("empty model sent as title=") << QStringList{"ip", "1040="} << "更新成功" << 0
                                                << "netip=$IP&netmask=255.255.255.0&gateway=192."
                                                   "168.1.1&dnsip=192.168.1.254&httpport=80&title=";
}

void NetworkConfigDlgTest::validationAndWire() {
    QFETCH(QStringList, edits);
    QFETCH(QString, box);
    QFETCH(int, focus);
    QFETCH(QString, assignment);

    SimulatedHost host(FreeLoopbackAddress(), kValues);
    QVERIFY(host.start());
    const QString oldAddress = host.address();
    const QString newAddress = FreeLoopbackAddress();
    BoxRecorder recorder;
    auto main = MainWindowFor(oldAddress);
    CNetworkConfigDlg dlg(main.get());
    dlg.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dlg));
    for (const QString& e : edits) {
        if (e.startsWith(QLatin1String("ip"))) {
            SetAddressFields(&dlg, newAddress, e == QLatin1String("ip0"));
            continue;
        }
        const int eq = e.indexOf(QLatin1Char('='));
        ui::SetControlText(&dlg, e.left(eq).toInt(), e.mid(eq + 1));
    }
    const int before = host.vbRequestsWithoutPolls().size();
    Click(&dlg, IDC_NET_APPLY);
    QTRY_VERIFY_WITH_TIMEOUT(!dlg.applying(), 30000);

    QCOMPARE(recorder.texts(), QStringList{box});
    if (focus != 0) QCOMPARE(QApplication::focusWidget(), ui::FindControl(&dlg, focus));
    const QStringList sent = host.vbRequestsWithoutPolls().mid(before);
    if (assignment.isEmpty()) {
        QCOMPARE(sent, QStringList{});
        QCOMPARE(QString::fromStdString(main->state().credentials.HostAddress()), oldAddress);
        QCOMPARE(main->state().pollEnabled.load(), 1);
        QVERIFY(dlg.isVisible());
        return;
    }
    QCOMPARE(sent, QStringList{WithAddress(assignment, newAddress)});
    // Moved: the console addresses the host at its new address, which answered there.
    QCOMPARE(QString::fromStdString(main->state().credentials.HostAddress()), newAddress);
    QCOMPARE(main->state().pollEnabled.load(), 1);
    QVERIFY(!dlg.isVisible());
    QVERIFY(host.logText().contains(
        QStringLiteral("\"local\":\"%1:%2\"").arg(newAddress).arg(test::TestHttpPort())));
}

void NetworkConfigDlgTest::titleArrivesWhole_data() {
    QTest::addColumn<QString>("title");
    QTest::newRow("ampersand and equals") << QStringLiteral("A&B=C");
    QTest::newRow("an assignment of its own") << QStringLiteral("x&httpport=1&netip=127.0.0.1");
    QTest::newRow("percent plus hash space") << QStringLiteral("50% + #7");
    QTest::newRow("Chinese") << QStringLiteral("录播主机 一号");
}

void NetworkConfigDlgTest::titleArrivesWhole() {
    QFETCH(QString, title);
    SimulatedHost host(FreeLoopbackAddress(), kValues + QStringList{"--code-page", "GBK"});
    QVERIFY(host.start());
    const QString newAddress = FreeLoopbackAddress();
    BoxRecorder recorder;
    auto main = MainWindowFor(host.address());
    CNetworkConfigDlg dlg(main.get());
    dlg.show();
    SetAddressFields(&dlg, newAddress);
    ui::SetControlText(&dlg, IDC_NET_TITLE, title);
    Click(&dlg, IDC_NET_APPLY);
    QTRY_VERIFY_WITH_TIMEOUT(!dlg.applying(), 30000);
    QCOMPARE(recorder.texts(), QStringList{"更新成功"});

    QCOMPARE(QString::fromStdString(HostToUtf8ForDisplay(Query(newAddress, "title"))), title);
    QCOMPARE(Query(newAddress, "httpport"), std::string("80"));
    QCOMPARE(Query(newAddress, "netmask"), std::string("255.255.255.0"));
}

void NetworkConfigDlgTest::titleInTheHostsCodePage_data() {
    QTest::addColumn<QByteArray>("hostTitle");  // the host's bytes, GBK host
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QString>("edited");                       // null: only the address changes
    QTest::addColumn<QByteArray>("arrives");                   // the host's bytes afterwards
    const QByteArray model = QByteArray::fromHex("D0CDBAC5");  // 型号
    QTest::newRow("unedited GBK, byte for byte") << model << "型号" << QString() << model;
    QTest::newRow("edited Chinese arrives in GBK")
        << model << "型号"
        << "录播主机 1&2" << QByteArray::fromHex("C2BCB2A5D6F7BBFA") + QByteArray(" 1&2");
    // 0xFF never starts a GBK character, a lone 0xD0 ends none.
    QTest::newRow("invalid GBK survives unchanged")
        << QByteArray::fromHex("41FF42D0") << "A\uFFFDB\uFFFD" << QString()
        << QByteArray::fromHex("41FF42D0");
}

void NetworkConfigDlgTest::titleInTheHostsCodePage() {
    QFETCH(QByteArray, hostTitle);
    QFETCH(QString, shown);
    QFETCH(QString, edited);
    QFETCH(QByteArray, arrives);
    // A UTF-8 desktop with GBK hosts, no code page set: GBK is the default.
    const ScopedEnv codePage("TAVRIN_HOST_CODE_PAGE", nullptr);
    SimulatedHost host(
        FreeLoopbackAddress(),
        QStringList{"--gateway", "192.168.1.1", "--netmask", "255.255.255.0", "--code-page", "GBK",
                    "--title-hex", QString::fromLatin1(hostTitle.toHex())});
    QVERIFY(host.start());
    const QString newAddress = FreeLoopbackAddress();
    BoxRecorder recorder;
    auto main = MainWindowFor(host.address());
    CNetworkConfigDlg dlg(main.get());
    dlg.show();
    QCOMPARE(ui::ControlText(&dlg, IDC_NET_TITLE), shown);
    SetAddressFields(&dlg, newAddress);
    if (!edited.isNull()) ui::SetControlText(&dlg, IDC_NET_TITLE, edited);
    Click(&dlg, IDC_NET_APPLY);
    QTRY_VERIFY_WITH_TIMEOUT(!dlg.applying(), 30000);
    QCOMPARE(recorder.texts(), QStringList{"更新成功"});
    QCOMPARE(QByteArray::fromStdString(Query(newAddress, "title")), arrives);
}

void NetworkConfigDlgTest::unconfirmedThenAgain() {
    SimulatedHost host(FreeLoopbackAddress(), kValues + QStringList{"--no-return"});
    QVERIFY(host.start());
    const QString newAddress = FreeLoopbackAddress();
    BoxRecorder recorder;
    auto main = MainWindowFor(host.address());
    CNetworkConfigDlg dlg(main.get());
    dlg.show();
    SetAddressFields(&dlg, newAddress);
    Click(&dlg, IDC_NET_APPLY);
    QTRY_VERIFY_WITH_TIMEOUT(!dlg.applying(), 30000);

    // Unconfirmed: no message, the dialog usable, preview stopped, poller paused, and the
    // console already at the new address.
    QCOMPARE(recorder.texts(), QStringList{});
    QVERIFY(dlg.isVisible());
    QCOMPARE(ui::ControlText(&dlg, IDC_NET_APPLY), QStringLiteral("应用"));
    QVERIFY(ui::FindControl(&dlg, IDC_NET_APPLY)->isEnabled());
    QVERIFY(ui::FindControl(&dlg, IDC_NET_EXIT)->isEnabled());
    QCOMPARE(main->state().pollEnabled.load(), 0);
    QCOMPARE(main->state().playing, 0);
    QCOMPARE(QString::fromStdString(main->state().credentials.HostAddress()), newAddress);
    QCOMPARE(main->windowTitle(), QStringLiteral("Tavrin播放器 - ") + newAddress);

    // The host turns up at the new address; 应用 again goes there and moves it once more.
    host.stop();
    SimulatedHost moved(FreeLoopbackAddress(), kValues);
    QVERIFY(moved.startAt(newAddress));
    const QString third = FreeLoopbackAddress();
    SetAddressFields(&dlg, third);
    Click(&dlg, IDC_NET_APPLY);
    QTRY_VERIFY_WITH_TIMEOUT(!dlg.applying(), 30000);
    QCOMPARE(recorder.texts(), QStringList{"更新成功"});
    QCOMPARE(moved.vbRequestsWithoutPolls().filter(QStringLiteral("netip=")),
             QStringList{WithAddress("netip=$IP&netmask=255.255.255.0&gateway=192.168.1.1&dnsip="
                                     "192.168.1.254&httpport=80&title=R1",
                                     third)});
    QCOMPARE(main->state().pollEnabled.load(), 1);
    QCOMPARE(QString::fromStdString(main->state().credentials.HostAddress()), third);
    QCOMPARE(main->windowTitle(), QStringLiteral("Tavrin播放器 - ") + third);
    QVERIFY(!dlg.isVisible());
}

void NetworkConfigDlgTest::closingDuringApply_data() {
    QTest::addColumn<QString>("action");
    QTest::addColumn<bool>("whileUpdating");  // else at once, while the fields are checked
    QTest::newRow("close box at once") << "close" << false;
    QTest::newRow("退出 at once") << "exit" << false;
    QTest::newRow("Escape while updating") << "escape" << true;
    QTest::newRow("Enter while updating") << "enter" << true;
    QTest::newRow("destroyed at once") << "delete" << false;
    QTest::newRow("destroyed while updating") << "delete" << true;
}

void NetworkConfigDlgTest::closingDuringApply() {
    QFETCH(QString, action);
    QFETCH(bool, whileUpdating);
    // Slow answers keep the worker inside its requests.
    SimulatedHost host(FreeLoopbackAddress(), kValues + QStringList{"--http-delay-ms", "400"});
    QVERIFY(host.start());
    const QString oldAddress = host.address();
    const QString newAddress = FreeLoopbackAddress();
    BoxRecorder recorder;
    auto main = MainWindowFor(oldAddress);
    auto* dlg = new CNetworkConfigDlg(main.get());
    QPointer<CNetworkConfigDlg> guard(dlg);
    dlg->show();
    SetAddressFields(dlg, newAddress);
    Click(dlg, IDC_NET_APPLY);
    if (whileUpdating)
        QTRY_COMPARE_WITH_TIMEOUT(ui::ControlText(dlg, IDC_NET_APPLY), QStringLiteral("更新中"),
                                  20000);

    if (action == QLatin1String("delete")) {
        delete dlg;  // returns once the worker has ended
        QCOMPARE(recorder.texts(), QStringList{});
        const bool sent = !host.vbRequestsWithoutPolls().filter(QStringLiteral("netip=")).isEmpty();
        QCOMPARE(sent, whileUpdating);
        // Either nothing happened, or the console side of the change was completed.
        QCOMPARE(QString::fromStdString(main->state().credentials.HostAddress()),
                 whileUpdating ? newAddress : oldAddress);
        QCOMPARE(main->state().pollEnabled.load(), 1);
        return;
    }
    if (action == QLatin1String("close")) dlg->close();
    if (action == QLatin1String("escape")) QTest::keyClick(dlg, Qt::Key_Escape);
    if (action == QLatin1String("enter"))
        QTest::keyClick(ui::FindControl(dlg, 1036), Qt::Key_Return);
    if (action == QLatin1String("exit")) Click(dlg, IDC_NET_EXIT);
    QCoreApplication::processEvents();  // a posted close runs now
    QVERIFY(dlg->isVisible());
    QVERIFY(dlg->applying());

    // The apply ends in the window it started in: success message, then the window closes.
    QTRY_VERIFY_WITH_TIMEOUT(!dlg->applying(), 30000);
    QCOMPARE(recorder.texts(), QStringList{"更新成功"});
    QVERIFY(!dlg->isVisible());
    QCOMPARE(QString::fromStdString(main->state().credentials.HostAddress()), newAddress);
    delete guard.data();
}

int main(int argc, char** argv) {
    std::setlocale(LC_ALL, "");
    curl_global_init(CURL_GLOBAL_DEFAULT);
    const auto webProxy = PrepareWebEngineForUser();
    QApplication app(argc, argv);
    NetworkConfigDlgTest test;
    const int code = QTest::qExec(&test, argc, argv);
    curl_global_cleanup();
    return code;
}

#include "network_dialog_test.moc"

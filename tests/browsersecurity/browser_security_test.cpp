// 配置IE on the file-backed registry in a temporary directory.
#include <sys/stat.h>

#include <QTemporaryDir>
#include <QtTest>

#include "browsersecurity/browser_security.h"
#include "platform/registry.h"
#include "tests/support/box_recorder.h"
#include "tests/support/scratch.h"

using namespace tavrin;
namespace reg = tavrin::platform;

namespace {

const char* const kActions[] = {"1001", "1004", "1200", "1201", "1400", "1402",
                                "1405", "1609", "1804", "2300", "2201"};
const QString kFailure = QStringLiteral("配置IE失败，请确保用管理员权限运行本程序和关闭杀毒软件");

std::string ZoneKey(int zone) {
    return "Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings\\Zones\\" +
           std::to_string(zone);
}
constexpr const char* kNewWindows = "Software\\Microsoft\\Internet Explorer\\New Windows";

// The value's type and bytes, or "missing".
QString Value(const std::string& key, const char* name) {
    reg::HKEY k = nullptr;
    if (reg::RegOpenKeyExA(reg::Hive::CurrentUser, key, reg::KEY_READ, &k) != reg::ERROR_SUCCESS)
        return "no key";
    std::uint32_t type = 0, size = 64;
    std::string data;
    const long r = reg::RegQueryValueExA(k, name, &type, &data, &size);
    reg::RegCloseKey(k);
    if (r != reg::ERROR_SUCCESS) return "missing";
    return QString("%1:%2").arg(type).arg(
        QString::fromLatin1(QByteArray::fromStdString(data).toHex()));
}

// Where, inside the registry directory, a key lives (for making it read-only).
std::string KeyDirectory(const std::string& key) {
    std::string dir = reg::HiveDirectory(reg::Hive::CurrentUser) + "/";
    for (char c : key) dir += c == '\\' ? '/' : c;
    return dir;
}

}  // namespace

class TestBrowserSecurity : public QObject {
    Q_OBJECT
    std::unique_ptr<QTemporaryDir> dir_;
    std::optional<test::ScopedEnv> registryRoot_;

  private slots:
    void init() {
        dir_ = std::make_unique<QTemporaryDir>();
        QVERIFY(dir_->isValid());
        registryRoot_.emplace("TAVRIN_REGISTRY_ROOT", dir_->path().toStdString());
    }
    void cleanup() { registryRoot_.reset(); }

    void configure_data() {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QStringList>("messages");
        QTest::addColumn<QList<int>>("zonesWritten");
        QTest::addColumn<bool>("popupWritten");
        QTest::newRow("all keys there")
            << "all" << QStringList{"配置IE成功"} << QList<int>{0, 1, 2, 3, 4} << true;
        QTest::newRow("New Windows missing")
            << "no-new-windows" << QStringList{kFailure} << QList<int>{0, 1, 2, 3, 4} << false;
        QTest::newRow("zone 2 missing")
            << "no-zone-2" << QStringList{"配置IE成功"} << QList<int>{0, 1, 3, 4} << true;
        QTest::newRow("zone 4 read-only")
            << "zone-4-read-only" << QStringList{kFailure} << QList<int>{0, 1, 2, 3} << true;
        QTest::newRow("zone 4 and New Windows missing")
            << "no-zone-4-no-new-windows" << QStringList{kFailure, kFailure}
            << QList<int>{0, 1, 2, 3} << false;
        QTest::newRow("nothing there")
            << "none" << QStringList{kFailure, kFailure} << QList<int>{} << false;
    }
    void configure() {
        QFETCH(QString, setup);
        QFETCH(QStringList, messages);
        QFETCH(QList<int>, zonesWritten);
        QFETCH(bool, popupWritten);
        for (int zone = 0; zone < 5; ++zone) {
            if (setup == "none" || (setup == "no-zone-2" && zone == 2) ||
                (setup == "no-zone-4-no-new-windows" && zone == 4))
                continue;
            QVERIFY(reg::SeedKey(reg::Hive::CurrentUser, ZoneKey(zone)));
        }
        if (setup == "all" || setup == "no-zone-2" || setup == "zone-4-read-only")
            QVERIFY(reg::SeedKey(reg::Hive::CurrentUser, kNewWindows));
        if (setup == "zone-4-read-only")
            QCOMPARE(::chmod(KeyDirectory(ZoneKey(4)).c_str(), 0500), 0);

        test::BoxRecorder boxes;
        browsersecurity::ConfigureBrowserSecurity(nullptr);
        QCOMPARE(boxes.texts(), messages);
        for (const auto& box : boxes.boxes)
            QCOMPARE(box.request.icon,
                     box.request.text == kFailure ? ui::BoxIcon::Error : ui::BoxIcon::Information);
        for (int zone = 0; zone < 5; ++zone) {
            for (const char* action : kActions)
                QCOMPARE(Value(ZoneKey(zone), action),
                         zonesWritten.contains(zone)                ? QString("4:00000000")
                         : setup == "zone-4-read-only" && zone == 4 ? QString("missing")
                                                                    : QString("no key"));
        }
        QCOMPARE(Value(kNewWindows, "PopupMgr"),
                 popupWritten ? QString("1:6e6f00") : QString("no key"));
        // Missing keys are never created.
        QCOMPARE(QFileInfo::exists(QString::fromStdString(KeyDirectory(kNewWindows))),
                 setup == "all" || setup == "no-zone-2" || setup == "zone-4-read-only");
        QCOMPARE(QFileInfo::exists(QString::fromStdString(KeyDirectory(ZoneKey(2)))),
                 setup != "none" && setup != "no-zone-2");
    }

    void failureStopsZoneAtThatValue() {
        QVERIFY(reg::SeedKey(reg::Hive::CurrentUser, ZoneKey(4)));
        // "1400" exists and refuses writes: the values before it are written, the rest not.
        reg::HKEY key = nullptr;
        QCOMPARE(reg::RegOpenKeyExA(reg::Hive::CurrentUser, ZoneKey(4), reg::KEY_ALL_ACCESS, &key),
                 reg::ERROR_SUCCESS);
        QCOMPARE(reg::RegSetValueExA(key, "1400", reg::REG_DWORD, std::string_view("\3\0\0\0", 4)),
                 reg::ERROR_SUCCESS);
        reg::RegCloseKey(key);
        QCOMPARE(::chmod((KeyDirectory(ZoneKey(4)) + "/1400.value").c_str(), 0400), 0);

        QCOMPARE(browsersecurity::AllowZoneActions(4), -1);
        QStringList values;
        for (const char* action : kActions) values << Value(ZoneKey(4), action);
        QCOMPARE(values,
                 (QStringList{"4:00000000", "4:00000000", "4:00000000", "4:00000000", "4:03000000",
                              "missing", "missing", "missing", "missing", "missing", "missing"}));
        QCOMPARE(browsersecurity::AllowZoneActions(3), -1);  // missing key
        QVERIFY(!QFileInfo::exists(QString::fromStdString(KeyDirectory(ZoneKey(3)))));
    }

    void pressingTwiceLeavesTheSameValues() {
        for (int zone = 0; zone < 5; ++zone)
            QVERIFY(reg::SeedKey(reg::Hive::CurrentUser, ZoneKey(zone)));
        QVERIFY(reg::SeedKey(reg::Hive::CurrentUser, kNewWindows));
        test::BoxRecorder boxes;
        browsersecurity::ConfigureBrowserSecurity(nullptr);
        browsersecurity::ConfigureBrowserSecurity(nullptr);
        QCOMPARE(boxes.texts(), (QStringList{"配置IE成功", "配置IE成功"}));
        QCOMPARE(browsersecurity::AllowZoneActions(0), 0);
        QCOMPARE(Value(kNewWindows, "PopupMgr"), QString("1:6e6f00"));
    }
};

QTEST_MAIN(TestBrowserSecurity)
#include "browser_security_test.moc"

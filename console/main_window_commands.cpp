// The command buttons of the main window: requests to the host and their messages.

#include <arpa/inet.h>

#include <QProcess>
#include <QStandardPaths>

#include "console/browser/browser_window.h"
#include "console/console_resources.h"
#include "console/main_window.h"
#include "console/network_dialog.h"
#include "protocol/host_vocabulary.h"
#include "protocol/request_forms.h"
#include "protocol/text_codec.h"
#include "protocol/udp_command.h"
#include "ui/message_box.h"

namespace tavrin::console {
namespace {

// Shared by every 单画面 press of the run; touched on the UI thread only.
int singleViewChannel = 0;

bool StartDesktopBrowser(const QString& program, const QStringList& arguments) {
    return QProcess::startDetached(program, arguments);
}

// $BROWSER when set, else Debian's x-www-browser, else xdg-open.
QString BrowserProgram() {
    QString fromEnvironment = qEnvironmentVariable("BROWSER");
    if (!fromEnvironment.isEmpty()) return fromEnvironment;
    if (!QStandardPaths::findExecutable(QStringLiteral("x-www-browser")).isEmpty())
        return QStringLiteral("x-www-browser");
    return QStringLiteral("xdg-open");
}

}  // namespace

int SingleViewChannel() { return singleViewChannel; }

void CplayerGUIDlg::showText(const char* utf8Text) {
    ui::ShowMessage(this, QString::fromUtf8(utf8Text));
}

bool CplayerGUIDlg::askYesNo(const char* utf8Text) {
    return ui::AskYesNo(this, QString::fromUtf8(utf8Text));
}

void CplayerGUIDlg::sendLayout(const std::string& assignments) {
    if (SendCommand(state_.credentials.Snapshot(), assignments, seams_.httpPort) == -1)
        showText("设置失败");
}

void CplayerGUIDlg::onSingleView() {
    const std::string assignments = host::LayoutRequest(host::Layout::kSingle, singleViewChannel);
    // Advanced before the request, whatever its outcome.
    singleViewChannel = (singleViewChannel + 1) % host::kChannelCount;
    sendLayout(assignments);
}

void CplayerGUIDlg::onWebPage() {
    // The browser gets the host's page as its only argument: "http://" and the address, so
    // that xdg-open takes it for an address and not for a file. Only a dotted IPv4 address
    // reaches the program (one starting with '-' would be an option). A failed launch is not
    // reported.
    const std::string address = state_.credentials.HostAddress();
    in_addr parsed{};
    if (::inet_pton(AF_INET, address.c_str(), &parsed) != 1) return;
    const QStringList arguments{QStringLiteral("http://") + QString::fromLatin1(address)};
    const auto start = seams_.startProgram ? seams_.startProgram : StartDesktopBrowser;
    start(BrowserProgram(), arguments);
}

void CplayerGUIDlg::onRecord() {
    // Bit 0x10 decides, the same test as the caption: a status such as 1 (not recording)
    // must start recording, not stop it.
    sendLayout(host::RecordRequest((state_.alarmStatus & host::kRecordingBit) == 0));
}

void CplayerGUIDlg::onChangeIp() {
    CNetworkConfigDlg dlg(this);
    dlg.exec();
}

void CplayerGUIDlg::onReboot() {
    if (!askYesNo("是否要重启?")) return;
    if (state_.maintenanceMode == 1) {
        SendUdpCommand(
            state_.credentials.HostAddress(), host::kRebootWord, "即将重启，请退出本程序",
            [this](const std::string& text) { showText(text.c_str()); }, seams_.udpEndpoint);
        return;
    }
    std::string tail;
    SetParamWithReply(state_.credentials.Snapshot(), host::kRestart, tail, seams_.httpPort);
}

void CplayerGUIDlg::onFactoryReset() {
    if (!askYesNo("确认要恢复出厂设置？")) return;
    SendUdpCommand(
        state_.credentials.HostAddress(), host::kResetWebConfigWord, "恢复出厂成功，请自行重启",
        [this](const std::string& text) { showText(text.c_str()); }, seams_.udpEndpoint);
}

void CplayerGUIDlg::onRepairIe() {
    if (!askYesNo("这将完成对IE控件的修复")) return;
    if (state_.maintenanceMode != 1) {
        std::string value;
        QueryParam(state_.credentials.Snapshot(), host::kUsbInsert, value, seams_.httpPort);
        if (AtoiPrefix(value) != host::kStorageReady) {
            showText("U盘没有挂载或者插入");
            return;
        }
    }
    SendUdpCommand(
        state_.credentials.HostAddress(), host::kResetActiveXWord, "重置activeX成功..",
        [this](const std::string& text) { showText(text.c_str()); }, seams_.udpEndpoint);
}

void CplayerGUIDlg::onStorage(bool usb) {
    const std::string_view statusName = host::StorageStatusName(usb);
    const DeviceCredentials credentials = state_.credentials.Snapshot();
    std::string value;
    if (QueryParam(credentials, statusName, value, seams_.httpPort) != 0) {
        showText(usb ? "获取u盘状态失败" : "获取硬盘状态失败");
        return;
    }
    if (AtoiPrefix(value) != host::kStorageReady) {
        std::string tail;
        if (SetParamWithReply(credentials, host::MountRequest(usb), tail, seams_.httpPort) != 0) {
            showText(usb ? "挂载失败，U盘没有连接" : "挂载失败，硬盘没有连接");
            return;
        }
    }
    openBrowser(usb ? "usbget.htm" : "hddget.htm");
}

void CplayerGUIDlg::onSchedule() { openBrowser("showclass.cgi"); }

void CplayerGUIDlg::openBrowser(const char* page) {
    state_.browserPage = page;
    OpenBrowserWindow(this);
}

}  // namespace tavrin::console

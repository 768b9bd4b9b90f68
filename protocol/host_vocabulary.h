#pragma once
// The words a recording host understands, in one place: the request paths, the parameters read
// with QueryParam, the assignments sent with SendCommand and SetParamWithReply, and the
// command words of port 8992. The console, tavrinctl and the simulated host all spell them
// from here, so a host and its clients cannot drift apart.

#include <string>
#include <string_view>

namespace tavrin::host {

// Paths: assignments (and bare reads) after kRequestPath, reads after kQueryPath.
inline constexpr std::string_view kRequestPath = "/vb.htm?";
inline constexpr std::string_view kQueryPath = "/vb.htm?paratest=";

// Parameters a host answers for.
inline constexpr std::string_view kAlarmStatus = "getalarmstatus";  // recording: bit 0x10
inline constexpr std::string_view kUsbInsert = "usbinsert";
inline constexpr std::string_view kHddInsert = "hddinsert";
inline constexpr std::string_view kTitle = "title";
inline constexpr std::string_view kNetIp = "netip";
inline constexpr std::string_view kNetmask = "netmask";
inline constexpr std::string_view kGateway = "gateway";
inline constexpr std::string_view kDnsIp = "dnsip";
inline constexpr std::string_view kHttpPort = "httpport";
inline constexpr std::string_view kDisplayMode = "display_mode";
inline constexpr std::string_view kChannelId = "channel_id";
inline constexpr std::string_view kStartRecording = "start_rc";

// Assignments that act on the host.
inline constexpr std::string_view kRestart = "ipcamrestartcmd";  // a bare word: 重启
inline constexpr std::string_view kUsbUnmount = "usbunmount";
inline constexpr std::string_view kHddUnmount = "hddunmount";
inline constexpr std::string_view kUsbFormat = "usbformat";
inline constexpr std::string_view kHddFormat = "hddformat";
inline constexpr std::string_view kMountValue = "8";   // the value usbunmount/hddunmount take
inline constexpr std::string_view kFormatValue = "1";  // the value usbformat/hddformat take

inline constexpr int kRecordingBit = 0x10;  // in getalarmstatus
inline constexpr int kStorageReady = 3;     // usbinsert/hddinsert of mounted storage
inline constexpr int kChannelCount = 4;     // channel_id 0..3

// The command words of port 8992 ("<host>,<word>"), confirmed by "<host>:Done".
inline constexpr std::string_view kRebootWord = "reboot";
inline constexpr std::string_view kResetWebConfigWord = "reset web config";
inline constexpr std::string_view kResetActiveXWord = "reset activex";
inline constexpr std::string_view kCommandWords[] = {kRebootWord, kResetWebConfigWord,
                                                     kResetActiveXWord};

// The picture layouts, display_mode's values.
enum class Layout : int {
    kSingle = 0,    // 单画面, of one channel
    kInside1 = 1,   // 画中画1
    kQuad = 2,      // 四画面
    kDual = 3,      // 双画面
    kOutside2 = 4,  // 画外画2
    kOutside1 = 5,  // 画外画1
    kOutside3 = 6,  // 画外画3
};
inline constexpr int kLayoutCount = 7;

// "display_mode=<layout>&channel_id=<channel>" (the channel counts for kSingle only; 0 else).
inline std::string LayoutRequest(Layout layout, int channel = 0) {
    return std::string(kDisplayMode) + "=" + std::to_string(static_cast<int>(layout)) + "&" +
           std::string(kChannelId) + "=" + std::to_string(channel);
}
// "start_rc=1" to start recording, "start_rc=0" to stop it.
inline std::string RecordRequest(bool start) {
    return std::string(kStartRecording) + (start ? "=1" : "=0");
}
// "usbunmount=8" / "hddunmount=8": mounts the storage that is not ready.
inline std::string MountRequest(bool usb) {
    return std::string(usb ? kUsbUnmount : kHddUnmount) + "=" + std::string(kMountValue);
}
// "usbformat=1" / "hddformat=1"
inline std::string FormatRequest(bool usb) {
    return std::string(usb ? kUsbFormat : kHddFormat) + "=" + std::string(kFormatValue);
}
inline std::string_view StorageStatusName(bool usb) { return usb ? kUsbInsert : kHddInsert; }

}  // namespace tavrin::host

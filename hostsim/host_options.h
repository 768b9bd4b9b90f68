#pragma once
// The command line of tavrin-hostsim.

#include <optional>
#include <string>
#include <vector>

namespace tavrin::hostsim {

// What a viewer is sent: the moving test picture, or the faults of a host whose camera or
// lectern signal is lost.
enum class PictureMode {
    Live,    // the moving picture
    Black,   // every pixel black
    Frozen,  // the frame of the moment repeated, at the normal rate
    Absent,  // RTSP answers, but no video packet is sent
};

// "live", "black", "frozen", "absent".
std::optional<PictureMode> ParsePictureMode(const std::string& text);
const char* PictureModeName(PictureMode mode);
// "WxH", even, from 16x16 to 3840x2160.
bool ParseVideoSize(const std::string& text, int& width, int& height);

// What the picture is made of: videotestsrc's pattern (so hosts side by side draw different
// pictures), the size it is sent at (drawn at 640x360, then scaled) and the codec.
struct VideoSettings {
    std::string pattern = "smpte";
    int width = 640;
    int height = 360;
    std::string codec = "h264";  // or "h265", or "none" (a session of sound only)
    PictureMode picture = PictureMode::Live;
    // An H.264 elementary stream sent in a loop as it is, instead of the encoded test
    // picture: many hosts on one machine without an encoder each.
    std::string encodedFile;
};

struct HostOptions {
    std::string address = "127.0.0.1";  // the host's own address; HTTP and RTSP listen here
    int httpPort = 80;                  // 0: any free port (see the ready file)
    int rtspPort = 8557;
    int udpPort = 8992;
    std::string udpBind = "0.0.0.0";
    std::string user = "admin";
    std::string password = "123456";
    std::string logFile;
    std::string readyFile;
    std::string iface;  // with it, a network change moves the address on this link
    int prefix = 24;

    // Device state at start.
    int alarmStatus = 0;
    int usbInsert = 3;
    int hddInsert = 3;
    std::string title = "TVR-1000";
    // The code page of the host's texts: with it, --user, --password and --title are given
    // in UTF-8 and held in it (ApplyCodePage), so the Basic credentials are checked in its
    // bytes. Without it they are taken as the bytes given.
    std::string codePage;
    std::string titleHex;  // --title-hex: the title's bytes as they are, overriding --title
    std::string gateway;   // empty: derived from the address (x.y.z.1)
    std::string netmask;   // empty: from --prefix
    std::string dnsip = "8.8.8.8";
    int httpPortValue = 80;  // the "httpport" parameter

    // Faults.
    bool refuseLogin = false;
    bool noOk = false;
    bool htmlReply = false;
    int httpDelayMs = 0;
    bool splitReply = false;
    bool httpSilent = false;
    bool httpReset = false;
    int httpTrickleMs = 0;
    bool httpHoldOpen = false;
    bool binaryReply = false;
    bool oversizeReply = false;
    bool udpSilent = false;
    bool udpLowercase = false;
    bool udpImpostor = false;  // also answers questions and commands meant for other hosts
    int udpReplySize = 88;
    int udpLateMs = 0;
    bool noRtsp = false;
    bool pagesOpen = false;
    bool noReturn = false;
    std::string away;  // where the pages that lead away point (http://, URL characters only)
    // After a reboot command (HTTP ipcamrestartcmd, UDP reboot): HTTP, UDP and RTSP gone for
    // this long, then back. 0: the command is only confirmed.
    int rebootSeconds = 0;

    VideoSettings video;  // the RTSP picture
    // Read on SIGHUP: "picture MODE" and "size WxH" lines change the picture of every viewer.
    std::string controlFile;
    // Not a host: writes the pre-encoded loop for --encoded to this file and ends.
    std::string makeEncoded;
};

// Parses argv; on error or --help sets message (usage or the error) and returns nullopt.
// helpRequested tells the two apart.
std::optional<HostOptions> ParseHostOptions(const std::vector<std::string>& args,
                                            std::string& message, bool& helpRequested);

std::string HostUsage();

// Converts user, password and title from UTF-8 into codePage (then takes titleHex, when
// given, as the title's bytes). False, with message set, when one has no form in it.
bool ApplyCodePage(HostOptions& options, std::string& message);

}  // namespace tavrin::hostsim

#pragma once
// The preview's state and its words, shown by the console's video area and by every wall tile
// while there is no picture, so that black is never the only answer: a VLC module missing (and
// the Debian package that brings it), a stream that opened but brings no picture, a host that
// is away, the reconnecting after a lost stream. And the one reading of libvlc's and the RTSP
// plugin's messages that tell why. Plain C++, no Qt.

#include <string>
#include <string_view>

namespace tavrin::preview {

inline constexpr const char* kConnectingText = "连接中";
inline constexpr const char* kReconnectingText = "连接中断，正在重新连接…";
inline constexpr const char* kOfflineText = "离线";
inline constexpr const char* kNoPictureText = "已连接主机，但没有收到画面：请检查主机的视频输入";
inline constexpr const char* kNoVideoText = "无视频";
inline constexpr const char* kUndecodableText = "无法解码（缺少解码器）";
inline constexpr const char* kUndecodableHevcText = "无法解码（缺少H.265解码器）";
inline constexpr const char* kUndecodablePictureText = "收到画面数据，但无法解码";
inline constexpr const char* kNoDecoderText =
    "缺少VLC解码模块，无法显示画面：请安装 vlc-plugin-base 后重新打开本程序";
inline constexpr const char* kNoVideoOutputText =
    "缺少VLC视频输出模块，无法显示画面：请安装 vlc-plugin-video-output 后重新打开本程序";

// What a preview shows. The wall's tiles go through all of them; the console says no
// Connecting, Offline, NoVideo, NoDecoder nor NoHevcDecoder (it counts a stream without video
// as NoPicture and a host away as Reconnecting).
enum class PreviewState {
    Idle,                 // not started
    Connecting,           // started, no picture yet
    Playing,              // the picture shows
    Reconnecting,         // the stream was lost, attempts follow
    Offline,              // never reached, or away longer than the first minute
    NoPicture,            // the stream opened, some seconds went, no picture
    NoVideo,              // the host's stream holds no H.264 or H.265 video
    NoDecoder,            // video this machine has no decoder for
    NoHevcDecoder,        // H.265 video, and no H.265 decoder
    NoDecoderModule,      // VLC's decoder modules are not installed
    NoVideoOutputModule,  // VLC's video output modules are not installed
    Undecodable           // video data comes, the decoder is there, and no picture
};

// What a stream that opened some seconds ago without a picture has: NoDecoder or
// NoHevcDecoder when libvlc said it has no decoder for its video, Undecodable when its video
// data came and nothing decoded, else NoPicture (nothing came).
struct NoPictureFacts {
    bool videoTrack = false;
    bool hevc = false;
    bool decoderMissing = false;  // for the track's codec
    bool videoDataCame = false;
};
PreviewState NoPictureState(const NoPictureFacts& facts);

// The words for a state: empty for Idle and Playing.
const char* PreviewStateText(PreviewState state);

// A reason libvlc gives for showing nothing. A missing module no retry mends; a stream
// without video (the host answers, but offers no H.264 or H.265 picture) the console counts as
// a stream that opened without a picture; a stream that cannot be opened the wall counts as
// off line, and one whose host did not answer at all (HostAway: refused, unreachable, no
// answer in time) is the reconnecting for the console too.
enum class PreviewProblem { None, NoDecoder, NoVideoOutput, NoVideo, Offline, HostAway };

// What one message of libvlc's log tells: the problem, and for the plugin's messages the
// host they name (the address of its RTSP URL).
struct VlcNotice {
    PreviewProblem problem = PreviewProblem::None;
    std::string host;
    std::string codec;  // NoDecoder: the codec's four letters ("h264", "hevc")
};

// Reads one libvlc log message: its level, module and object type (libvlc_log_get_context,
// libvlc_log_get_object) and its text. VLC says "Codec `h264' (...) is not supported." (object
// "decoder") when no decoder module takes the stream, and "no vout window modules" (object
// "window") when no module can draw into the window it was given; the project's RTSP plugin
// (vlcplugin/plugin_messages.h) says "... offers no H.264 or H.265 video" and "cannot open ..."
// (object "demux").
VlcNotice ReadVlcMessage(int level, std::string_view module, std::string_view objectType,
                         std::string_view text);
// The console's part of it: the problems that change what its video area says (a host that
// cannot be opened is the reconnecting).
PreviewProblem ProblemInVlcMessage(std::string_view objectType, std::string_view text);
// Whether a message of this object type can tell anything (to skip formatting the others).
bool MayTellPreviewProblem(std::string_view objectType);

struct PreviewSituation {
    bool previewing = false;  // started and not stopped (reconnecting included)
    bool picture = false;     // a picture is showing now
    PreviewProblem problem = PreviewProblem::None;  // a missing module, or None
    bool openedWithoutPicture = false;  // the stream opened, some seconds went, no picture
    bool reconnecting = false;
};

// The console's state for its situation: Idle while idle, Playing while the picture shows;
// else the missing module, then the stream without a picture, then the reconnecting.
PreviewState ConsolePreviewState(const PreviewSituation& situation);
// Its words (PreviewStateText of it).
const char* PreviewNoticeText(const PreviewSituation& situation);

// The console's words for a preview's state: nothing while it connects (the picture comes in
// about half a second), a host off line is the reconnecting, a stream without video one
// without a picture, and a decoder missing is named with the package that brings it.
const char* ConsoleNoticeText(PreviewState state);

}  // namespace tavrin::preview

#pragma once
// What the video area says while it shows no picture, so that black is never the only answer:
// a VLC module missing (and the Debian package that brings it), a stream that opened but
// brings no picture, or the reconnecting after a lost stream. Plain C++, no Qt: the texts and
// the choice between them are shared by every window that shows a preview.

#include <string_view>

namespace tavrin::preview {

inline constexpr const char* kReconnectingText = "连接中断，正在重新连接…";
inline constexpr const char* kNoPictureText = "已连接主机，但没有收到画面：请检查主机的视频输入";
inline constexpr const char* kNoDecoderText =
    "缺少VLC解码模块，无法显示画面：请安装 vlc-plugin-base 后重新打开本程序";
inline constexpr const char* kNoVideoOutputText =
    "缺少VLC视频输出模块，无法显示画面：请安装 vlc-plugin-video-output 后重新打开本程序";

// A reason libvlc gives for showing nothing. A missing module no retry mends; a stream
// without video (the host answers, but offers no H.264 or H.265 picture) the window counts as
// a stream that opened without a picture.
enum class PreviewProblem { None, NoDecoder, NoVideoOutput, StreamWithoutVideo };

// Reads one libvlc log message: its object type (libvlc_log_get_object) and its text. VLC
// says "Codec `h264' (...) is not supported." (object "decoder") when no decoder module
// takes the stream, and "no vout window modules" (object "window") when no module can
// draw into the window it was given; the project's RTSP plugin says "... offers no H.264 or
// H.265 video" (object "demux").
PreviewProblem ProblemInVlcMessage(std::string_view objectType, std::string_view text);
// Whether ProblemInVlcMessage can say anything about messages of this object type (to skip
// formatting the others).
bool MayTellPreviewProblem(std::string_view objectType);

struct PreviewSituation {
    bool previewing = false;  // started and not stopped (reconnecting included)
    bool picture = false;     // a picture is showing now
    PreviewProblem problem = PreviewProblem::None;  // a missing module, or None
    bool openedWithoutPicture = false;  // the stream opened, some seconds went, no picture
    bool reconnecting = false;
};

// The video area's text: empty while idle or while the picture shows; else the missing module,
// then the stream without a picture, then the reconnecting.
const char* PreviewNoticeText(const PreviewSituation& situation);

}  // namespace tavrin::preview

// What the video area says without a picture: libvlc's messages read, and the text chosen.
#include "preview/preview_notice.h"

#include <gtest/gtest.h>
#include <vlc/vlc.h>

#include <string>

namespace tavrin::preview {
namespace {

TEST(PreviewNotice, VlcMessagesThatTellAMissingModule) {
    struct Case {
        const char* type;
        const char* text;
        PreviewProblem problem;
    } cases[] = {
        // What VLC 3.0 logs without vlc-plugin-base, and without vlc-plugin-video-output.
        {"decoder", "Codec `h264' (H264 - MPEG-4 AVC (part 10)) is not supported.",
         PreviewProblem::NoDecoder},
        {"decoder", "Codec `hevc' (MPEG-H Part2/HEVC (H.265)) is not supported.",
         PreviewProblem::NoDecoder},
        {"window", "no vout window modules", PreviewProblem::NoVideoOutput},
        // A window module that could not have the window this time: a retry mends it.
        {"window", "no vout window modules matched", PreviewProblem::None},
        {"decoder", "VLC could not decode the format \"h264\"", PreviewProblem::None},
        {"decoder", "failed to create video output", PreviewProblem::None},
        {"video output", "video output creation failed", PreviewProblem::None},
        {"demux", "Codec `h264' (H264) is not supported.", PreviewProblem::None},
        // The project's RTSP plugin, for a host that answers without a picture.
        {"demux",
         "rtsp://127.0.0.1:8557/PSIA/Streaming/channels/2?videoCodecType=H.264 offers no H.264 "
         "or H.265 video",
         PreviewProblem::NoVideo},
        {"demux", "cannot open rtsp://10.0.0.1:8557/x: Connection refused", PreviewProblem::None},
        {"input", "no vout window modules", PreviewProblem::None},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ProblemInVlcMessage(c.type, c.text), c.problem) << c.type << ": " << c.text;
        if (c.problem != PreviewProblem::None) {
            EXPECT_TRUE(MayTellPreviewProblem(c.type));
        }
    }
    EXPECT_FALSE(MayTellPreviewProblem("video output"));
    EXPECT_FALSE(MayTellPreviewProblem("stream"));
}

// The wall reads the plugin's errors by its module: why a stream ended, and for which host.
TEST(PreviewNotice, PluginMessagesNameTheHost) {
    struct Case {
        int level;
        const char* module;
        const char* text;
        PreviewProblem problem;
        const char* host;
    } cases[] = {
        {LIBVLC_ERROR, "tavrin_rtsp",
         "rtsp://10.0.0.7:8557/PSIA/Streaming/channels/2?videoCodecType=H.264 offers no H.264 or "
         "H.265 video",
         PreviewProblem::NoVideo, "10.0.0.7"},
        {LIBVLC_ERROR, "tavrin_rtsp", "cannot open rtsp://10.0.0.8:8557/x: Connection refused",
         PreviewProblem::HostAway, "10.0.0.8"},
        {LIBVLC_ERROR, "tavrin_rtsp", "cannot open rtsp://10.0.0.9:8557/x: no answer",
         PreviewProblem::HostAway, "10.0.0.9"},
        {LIBVLC_ERROR, "tavrin_rtsp", "cannot open rtsp://10.0.0.9:8557/x: No route to host",
         PreviewProblem::HostAway, "10.0.0.9"},
        // It answered, with something that does not open.
        {LIBVLC_ERROR, "tavrin_rtsp",
         "cannot open rtsp://10.0.0.6:8557/x: Invalid data found when processing input",
         PreviewProblem::Offline, "10.0.0.6"},
        // Not the plugin's, or not an error: nothing.
        {LIBVLC_ERROR, "live555", "cannot open rtsp://10.0.0.8:8557/x: refused",
         PreviewProblem::None, ""},
        {LIBVLC_DEBUG, "tavrin_rtsp", "cannot open rtsp://10.0.0.8:8557/x: refused",
         PreviewProblem::None, ""},
        {LIBVLC_ERROR, "tavrin_rtsp", "rtsp://10.0.0.8:8557/x redirects to another host or port",
         PreviewProblem::None, ""},
    };
    for (const Case& c : cases) {
        const VlcNotice notice = ReadVlcMessage(c.level, c.module, "demux", c.text);
        EXPECT_EQ(notice.problem, c.problem) << c.text;
        EXPECT_EQ(notice.host, c.host) << c.text;
    }
}

TEST(PreviewNotice, TextForTheSituation) {
    using P = PreviewProblem;
    struct Case {
        PreviewSituation situation;
        std::string text;
    } cases[] = {
        {{false, false, P::None, false, false}, ""},
        {{false, false, P::NoDecoder, true, true}, ""},  // stopped: nothing to explain
        {{true, false, P::None, false, false}, ""},      // opening
        {{true, true, P::None, false, false}, ""},
        {{true, true, P::NoDecoder, true, true}, ""},  // the picture shows: nothing to say
        {{true, false, P::None, false, true}, kReconnectingText},
        {{true, false, P::None, true, false}, kNoPictureText},
        {{true, false, P::None, true, true}, kNoPictureText},
        {{true, false, P::NoDecoder, true, true}, kNoDecoderText},
        {{true, false, P::NoVideoOutput, false, true}, kNoVideoOutputText},
        {{true, false, P::NoVideoOutput, false, false}, kNoVideoOutputText},
    };
    for (const Case& c : cases) EXPECT_EQ(PreviewNoticeText(c.situation), c.text) << c.text;
    // Each module text names the Debian package that brings the module.
    EXPECT_NE(std::string(kNoDecoderText).find("vlc-plugin-base"), std::string::npos);
    EXPECT_NE(std::string(kNoVideoOutputText).find("vlc-plugin-video-output"), std::string::npos);
}

}  // namespace
}  // namespace tavrin::preview

/*
 * Turns libvlc log messages into problems, a preview's circumstances into a state, and a state
 * into the words shown for it. ReadVlcMessage parses one message into a VlcNotice, whose host
 * decides which previews PreviewLog passes it to. LivePreview calls NoPictureState when an opened
 * stream stays dark. ConsoleNoticeText rewords some states for the console and leaves the rest to
 * PreviewStateText. Nothing is kept between calls.
 */
#include "preview/preview_notice.h"

#include <vlc/vlc.h>

#include <cerrno>
#include <cstring>

#include "vlcplugin/plugin_messages.h"

namespace tavrin::preview {

// NoDecoder and NoDecoderModule are different states with different constants: kNoDecoderText
// belongs to the module one. Idle and Playing fall out of the switch to the empty text.
const char* PreviewStateText(PreviewState state) {
    switch (state) {
        case PreviewState::Connecting:
            return kConnectingText;
        case PreviewState::Reconnecting:
            return kReconnectingText;
        case PreviewState::Offline:
            return kOfflineText;
        case PreviewState::NoPicture:
            return kNoPictureText;
        case PreviewState::NoVideo:
            return kNoVideoText;
        case PreviewState::NoDecoder:
            return kUndecodableText;
        case PreviewState::NoHevcDecoder:
            return kUndecodableHevcText;
        case PreviewState::NoDecoderModule:
            return kNoDecoderText;
        case PreviewState::NoVideoOutputModule:
            return kNoVideoOutputText;
        case PreviewState::Undecodable:
            return kUndecodablePictureText;
        case PreviewState::Idle:
        case PreviewState::Playing:
            break;
    }
    return "";
}

// The order matters: without a video track the other facts are ignored, and a missing decoder
// outranks data having arrived. LivePreview gives up a playing stream's player for any result but
// NoPicture.
PreviewState NoPictureState(const NoPictureFacts& facts) {
    if (!facts.videoTrack) return PreviewState::NoPicture;
    if (facts.decoderMissing)
        return facts.hevc ? PreviewState::NoHevcDecoder : PreviewState::NoDecoder;
    return facts.videoDataCame ? PreviewState::Undecodable : PreviewState::NoPicture;
}

// These are the object types ReadVlcMessage can find a problem in, so the two must change
// together.
bool MayTellPreviewProblem(std::string_view objectType) {
    return objectType == "decoder" || objectType == "window" || objectType == "demux";
}

namespace {

// The host of the plugin's "rtsp://HOST:PORT/..." in a message, or empty.
std::string HostInMessage(std::string_view text) {
    constexpr std::string_view scheme = "rtsp://";
    const std::size_t start = text.find(scheme);
    if (start == std::string_view::npos) return {};
    const std::size_t end = text.find(':', start + scheme.size());
    if (end == std::string_view::npos) return {};
    return std::string(text.substr(start + scheme.size(), end - start - scheme.size()));
}

// Whether "cannot open <address>: <reason>" says that nobody answered: the plugin's own "no
// answer", or the C library's words for a refused or unreachable connection (libavformat
// reports those as strerror does).
bool HostGaveNoAnswer(std::string_view text) {
    // Searched from the end, since the reason comes last; the colons inside the address have no
    // space after them.
    const std::size_t colon = text.rfind(": ");
    if (colon == std::string_view::npos) return false;
    const std::string_view reason = text.substr(colon + 2);
    if (reason == TAVRIN_RTSP_NO_ANSWER) return true;
    for (int error : {ECONNREFUSED, ETIMEDOUT, EHOSTUNREACH, ENETUNREACH, EHOSTDOWN})
        if (reason == std::strerror(error)) return true;
    return false;
}

}  // namespace

// The level counts only for demux messages; decoder and window ones are taken at any level.
VlcNotice ReadVlcMessage(int level, std::string_view module, std::string_view objectType,
                         std::string_view text) {
    constexpr std::string_view codecIntro = "Codec `";
    if (objectType == "decoder" && text.starts_with(codecIntro) &&
        text.ends_with("is not supported.")) {
        // In "Codec `h264' ..." the intro is 7 characters and the closing quote is at 11, so the
        // codec is "h264". Without a closing quote it stays empty, and PreviewLog records no
        // codec.
        const std::size_t end = text.find('\'', codecIntro.size());
        const std::string_view codec =
            end == std::string_view::npos ? std::string_view{}
                                          : text.substr(codecIntro.size(), end - codecIntro.size());
        return {PreviewProblem::NoDecoder, {}, std::string(codec)};
    }
    // "no vout window modules matched" is a window module that exists but could not have the
    // window at that moment (another player drawing there): a retry mends that one.
    if (objectType == "window" && text == "no vout window modules")
        return {PreviewProblem::NoVideoOutput, {}, {}};
    // The plugin's errors; the console knows its module only by its object type.
    if (objectType != "demux" || level < LIBVLC_ERROR) return {};
    // An empty module name passes, which ProblemInVlcMessage relies on.
    if (!module.empty() && module != TAVRIN_RTSP_MODULE) return {};
    if (text.ends_with(TAVRIN_RTSP_NO_VIDEO))
        return {PreviewProblem::NoVideo, HostInMessage(text), {}};
    if (text.starts_with(TAVRIN_RTSP_CANNOT_OPEN)) {
        // HostAway makes LivePreview stop its wait for a picture; Offline changes none of its
        // flags.
        const PreviewProblem problem =
            HostGaveNoAnswer(text) ? PreviewProblem::HostAway : PreviewProblem::Offline;
        return {problem, HostInMessage(text), {}};
    }
    return {};
}

// Both failures to open become None here, leaving only missing modules and NoVideo.
PreviewProblem ProblemInVlcMessage(std::string_view objectType, std::string_view text) {
    const PreviewProblem problem = ReadVlcMessage(LIBVLC_ERROR, {}, objectType, text).problem;
    return problem == PreviewProblem::Offline || problem == PreviewProblem::HostAway
               ? PreviewProblem::None
               : problem;
}

// The first match wins: a picture hides any problem, and a missing module hides reconnecting.
// Other problems, such as NoVideo, are passed over and the remaining flags decide.
PreviewState ConsolePreviewState(const PreviewSituation& s) {
    if (!s.previewing) return PreviewState::Idle;
    if (s.picture) return PreviewState::Playing;
    if (s.problem == PreviewProblem::NoDecoder) return PreviewState::NoDecoderModule;
    if (s.problem == PreviewProblem::NoVideoOutput) return PreviewState::NoVideoOutputModule;
    if (s.openedWithoutPicture) return PreviewState::NoPicture;
    if (s.reconnecting) return PreviewState::Reconnecting;
    return PreviewState::Connecting;
}

const char* PreviewNoticeText(const PreviewSituation& situation) {
    const PreviewState state = ConsolePreviewState(situation);
    // The console's opening says nothing: the picture comes in about half a second.
    return state == PreviewState::Connecting ? "" : PreviewStateText(state);
}

// Offline reads as reconnecting here, and a missing decoder reads the same whether HEVC or not.
const char* ConsoleNoticeText(PreviewState state) {
    switch (state) {
        case PreviewState::Connecting:
            return "";
        case PreviewState::Offline:
            return kReconnectingText;
        case PreviewState::NoVideo:
            return kNoPictureText;
        case PreviewState::NoDecoder:
        case PreviewState::NoHevcDecoder:
            return kNoDecoderText;
        default:
            return PreviewStateText(state);
    }
}

}  // namespace tavrin::preview

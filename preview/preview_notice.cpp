#include "preview/preview_notice.h"

namespace tavrin::preview {

bool MayTellPreviewProblem(std::string_view objectType) {
    return objectType == "decoder" || objectType == "window" || objectType == "demux";
}

PreviewProblem ProblemInVlcMessage(std::string_view objectType, std::string_view text) {
    if (objectType == "decoder" && text.starts_with("Codec `") &&
        text.ends_with("is not supported."))
        return PreviewProblem::NoDecoder;
    // "no vout window modules matched" is a window module that exists but could not have the
    // window at that moment (another player drawing there): a retry mends that one.
    if (objectType == "window" && text == "no vout window modules")
        return PreviewProblem::NoVideoOutput;
    if (objectType == "demux" && text.ends_with(" offers no H.264 or H.265 video"))
        return PreviewProblem::StreamWithoutVideo;
    return PreviewProblem::None;
}

const char* PreviewNoticeText(const PreviewSituation& s) {
    if (!s.previewing || s.picture) return "";
    if (s.problem == PreviewProblem::NoDecoder) return kNoDecoderText;
    if (s.problem == PreviewProblem::NoVideoOutput) return kNoVideoOutputText;
    if (s.openedWithoutPicture) return kNoPictureText;
    if (s.reconnecting) return kReconnectingText;
    return "";
}

}  // namespace tavrin::preview

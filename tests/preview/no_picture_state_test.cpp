// What a stream that opened without a picture is named after the wait.
#include <gtest/gtest.h>

#include "preview/preview_notice.h"

using tavrin::preview::NoPictureFacts;
using tavrin::preview::NoPictureState;
using tavrin::preview::PreviewState;

TEST(NoPictureState, NamesWhatTheStreamHas) {
    struct Case {
        NoPictureFacts facts;
        PreviewState expected;
    };
    const Case cases[] = {
        {{false, false, false, false}, PreviewState::NoPicture},  // no video at all
        {{true, false, false, false}, PreviewState::NoPicture},   // video announced, none came
        {{true, false, false, true}, PreviewState::Undecodable},  // it came, nothing decoded
        {{true, true, false, true}, PreviewState::Undecodable},
        {{true, false, true, true}, PreviewState::NoDecoder},  // libvlc said: no decoder
        {{true, true, true, false}, PreviewState::NoHevcDecoder},
    };
    for (const Case& c : cases)
        EXPECT_EQ(NoPictureState(c.facts), c.expected)
            << c.facts.videoTrack << c.facts.hevc << c.facts.decoderMissing
            << c.facts.videoDataCame;
    EXPECT_STRNE(PreviewStateText(PreviewState::Undecodable),
                 PreviewStateText(PreviewState::NoDecoder));
}

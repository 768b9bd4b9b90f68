// The judge on synthetic luma planes: black and frozen as blackdetect and freezedetect have
// them, with the durations counted from the samples' timestamps.
#include "picture/picture_judge.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace tavrin::picture {
namespace {

constexpr int kWidth = 160, kHeight = 90;

// A plane of one luma value, with `bright` of its pixels (the first ones) at 200.
std::vector<std::uint8_t> Flat(std::uint8_t luma, double bright = 0.0) {
    std::vector<std::uint8_t> p(kWidth * kHeight, luma);
    const auto lit = static_cast<std::size_t>(bright * static_cast<double>(p.size()));
    for (std::size_t i = 0; i < lit; ++i) p[i] = 200;
    return p;
}

// A grey picture with a camera's noise (a few levels either way) of its own seed.
std::vector<std::uint8_t> Noisy(unsigned seed, int amplitude = 3) {
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> noise(-amplitude, amplitude);
    std::vector<std::uint8_t> p(kWidth * kHeight);
    for (std::size_t i = 0; i < p.size(); ++i)
        p[i] = static_cast<std::uint8_t>(100 + static_cast<int>(i % 50) + noise(random));
    return p;
}

// The plane with every tenth pixel one level brighter: a re-encoding's rounding, 0.0004 apart.
std::vector<std::uint8_t> Nudged(std::vector<std::uint8_t> p) {
    for (std::size_t i = 0; i < p.size(); i += 10) ++p[i];
    return p;
}

LumaPlane View(const std::vector<std::uint8_t>& p, bool fullRange = false) {
    return {kWidth, kHeight, kWidth, p.data(), fullRange};
}

struct Case {
    const char* name;
    std::vector<std::vector<std::uint8_t>> planes;  // one per sample
    double step;                                    // seconds between samples
    Judgement expected;
    bool fullRange = false;
};

std::vector<Case> Cases() {
    const auto black = Flat(16);
    const auto still = Noisy(1);
    return {
        {"all_black_2s", {black, black, black}, 1.0, Judgement::kBlack},
        {"black_under_2s", {black, black, black}, 0.9, Judgement::kOk},
        // 97 % dark, 3 % lit: not black; it does not change either, so it is frozen.
        {"97_percent_black_is_frozen",
         {Flat(16, 0.03), Flat(16, 0.03), Flat(16, 0.03)},
         1.0,
         Judgement::kFrozen},
        {"98_percent_black",
         {Flat(16, 0.019), Flat(16, 0.019), Flat(16, 0.019)},
         1.0,
         Judgement::kBlack},
        // 10 % of 16..235 is 37.9: 37 is black, 39 is not (limited range).
        {"just_below_threshold", {Flat(37), Flat(37), Flat(37)}, 1.0, Judgement::kBlack},
        {"just_above_threshold_is_frozen", {Flat(39), Flat(39), Flat(39)}, 1.0, Judgement::kFrozen},
        // Full range: 10 % of 0..255 is 25.5; 30 is not black there.
        {"full_range_threshold", {Flat(30), Flat(30), Flat(30)}, 1.0, Judgement::kFrozen, true},
        {"black_after_picture", {still, black, black, black}, 1.0, Judgement::kBlack},
        {"black_then_picture", {black, black, black, Noisy(2)}, 1.0, Judgement::kOk},
        {"live_camera_noise", {Noisy(1), Noisy(2), Noisy(3), Noisy(4)}, 1.0, Judgement::kOk},
        {"identical_frames", {still, still, still}, 1.0, Judgement::kFrozen},
        {"identical_under_2s", {still, still, still}, 0.9, Judgement::kOk},
        {"frozen_after_movement", {Noisy(5), still, still, still}, 1.0, Judgement::kFrozen},
        {"moved_at_the_end", {still, still, still, Noisy(6)}, 1.0, Judgement::kOk},
        {"within_difference", {still, Nudged(still), Nudged(still)}, 1.0, Judgement::kFrozen},
        {"one_sample", {black}, 1.0, Judgement::kOk},
    };
}

TEST(PictureJudge, Cases) {
    for (const Case& c : Cases()) {
        SCOPED_TRACE(c.name);
        PictureJudge judge;
        double t = 10.0;
        for (const auto& plane : c.planes) {
            judge.Add(t, View(plane, c.fullRange));
            t += c.step;
        }
        EXPECT_EQ(judge.judgement(), c.expected);
        // Only a picture that is neither black nor still at its end is live.
        const bool endsLive = c.planes.size() >= 2 && c.expected == Judgement::kOk &&
                              std::string(c.name).find("under") == std::string::npos &&
                              std::string(c.name) != "one_sample";
        EXPECT_EQ(judge.live(), endsLive);
    }
}

TEST(PictureJudge, SettingsMoveTheThresholds) {
    const auto dim = Flat(16, 0.05);  // 95 % black
    JudgeSettings settings;
    settings.blackRatio = 0.95;
    settings.blackSeconds = 1.0;
    PictureJudge judge(settings);
    judge.Add(0.0, View(dim));
    judge.Add(1.0, View(dim));
    EXPECT_EQ(judge.judgement(), Judgement::kBlack);
    EXPECT_DOUBLE_EQ(judge.blackFor(), 1.0);

    JudgeSettings loose;
    loose.freezeDifference = 0.05;  // the camera's noise counts as still
    PictureJudge noisy(loose);
    for (unsigned i = 0; i < 3; ++i) noisy.Add(i, View(Noisy(i + 1)));
    EXPECT_EQ(noisy.judgement(), Judgement::kFrozen);
}

TEST(PictureJudge, SizeChangeIsAChange) {
    const auto still = Noisy(1);
    std::vector<std::uint8_t> small(80 * 45, 120);
    PictureJudge judge;
    judge.Add(0.0, View(still));
    judge.Add(1.0, View(still));
    judge.Add(2.0, LumaPlane{80, 45, 80, small.data(), false});
    EXPECT_EQ(judge.judgement(), Judgement::kOk);
    EXPECT_DOUBLE_EQ(judge.frozenFor(), 0.0);
}

TEST(PictureJudge, StrideIsHonoured) {
    // Padding bytes at each row's end are bright; only the picture counts.
    constexpr int kStride = kWidth + 32;
    std::vector<std::uint8_t> padded(static_cast<std::size_t>(kStride) * kHeight, 250);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            padded[static_cast<std::size_t>(y) * kStride + static_cast<std::size_t>(x)] = 16;
    const LumaPlane plane{kWidth, kHeight, kStride, padded.data(), false};
    EXPECT_DOUBLE_EQ(BlackShare(plane, 0.10), 1.0);
    const auto flat = Flat(16);
    EXPECT_DOUBLE_EQ(PlaneDifference(plane, View(flat)), 0.0);
}

TEST(PictureJudge, ClockGoingBackStartsAgain) {
    const auto black = Flat(16);
    PictureJudge judge;
    judge.Add(5.0, View(black));
    judge.Add(1.0, View(black));  // a new session's clock
    judge.Add(2.0, View(black));
    EXPECT_EQ(judge.judgement(), Judgement::kOk);
    judge.Add(3.0, View(black));
    EXPECT_EQ(judge.judgement(), Judgement::kBlack);
}

}  // namespace
}  // namespace tavrin::picture

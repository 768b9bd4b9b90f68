#pragma once
// Whether a picture is black or frozen, judged from the luma planes of samples of a stream and
// their timestamps, as ffmpeg's blackdetect and freezedetect define them:
//   black:  at least `blackRatio` of the pixels at or below `blackPixel` of the luma range
//           (16..235 for limited range, 0..255 for full), for at least `blackSeconds`;
//   frozen: the mean absolute luma difference from the first sample of the run, in units of
//           the full 8-bit scale, at most `freezeDifference` for at least `freezeSeconds`.
// The samples are meant to be key frames, far enough apart that a live camera's sensor and
// encoder noise differs between them while a repeated frame does not. Pure: no I/O, no clock.

#include <cstdint>
#include <vector>

namespace tavrin::picture {

struct JudgeSettings {
    double blackPixel = 0.10;
    double blackRatio = 0.98;
    double blackSeconds = 2.0;
    double freezeDifference = 0.001;
    double freezeSeconds = 2.0;
};

// One 8-bit luma plane, not owned.
struct LumaPlane {
    int width = 0;
    int height = 0;
    int stride = 0;  // bytes from one row to the next
    const std::uint8_t* pixels = nullptr;
    bool fullRange = false;  // 0..255 (JPEG) instead of 16..235
};

enum class Judgement { kOk, kBlack, kFrozen };

// The share of the plane's pixels at or below `pixelShare` of its luma range.
double BlackShare(const LumaPlane& plane, double pixelShare);
// Mean absolute difference of two planes over 255; 1 when their sizes differ.
double PlaneDifference(const LumaPlane& a, const LumaPlane& b);

class PictureJudge {
  public:
    explicit PictureJudge(JudgeSettings settings = {}) : settings_(settings) {}

    // One sample, in the order of its time (seconds on any clock); an earlier time than the
    // last one starts both runs again.
    void Add(double seconds, const LumaPlane& plane);

    // What the samples so far end with: black wins over frozen (a black picture is also still).
    Judgement judgement() const;
    // How long the picture has been black / unchanged at the last sample (0: not at all).
    double blackFor() const { return blackRun_ ? last_ - blackSince_ : 0.0; }
    double frozenFor() const { return haveReference_ ? last_ - referenceAt_ : 0.0; }
    // The last sample is not black and differs from the one before: nothing more to wait for.
    bool live() const { return samples_ >= 2 && !blackRun_ && referenceAt_ == last_; }
    // Seconds between the first sample and the last one.
    double span() const { return samples_ > 0 ? last_ - first_ : 0.0; }
    int samples() const { return samples_; }

  private:
    JudgeSettings settings_;
    int samples_ = 0;
    double first_ = 0.0;
    double last_ = 0.0;
    bool blackRun_ = false;
    double blackSince_ = 0.0;
    bool haveReference_ = false;
    double referenceAt_ = 0.0;
    int referenceWidth_ = 0;
    int referenceHeight_ = 0;
    bool referenceFullRange_ = false;
    std::vector<std::uint8_t> reference_;  // the first sample of the unchanged run, packed
};

}  // namespace tavrin::picture

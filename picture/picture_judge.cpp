/*
 * Measures how dark a luma plane is and how far two planes differ, and tells from a series of
 * samples how long the picture has been black or unchanged. Add feeds a sample into both runs, and
 * judgement compares their lengths with the settings. The unchanged run is measured against a
 * stored copy of its first sample, so a caller may reuse its pixels after Add.
 */
#include "picture/picture_judge.h"

#include <algorithm>
#include <cstddef>
#include <cstdlib>

namespace tavrin::picture {

double BlackShare(const LumaPlane& plane, double pixelShare) {
    if (plane.width <= 0 || plane.height <= 0 || !plane.pixels) return 0.0;
    const double low = plane.fullRange ? 0.0 : 16.0;
    const double high = plane.fullRange ? 255.0 : 235.0;
    // With 0.10, limited range gives 16 + 0.10 * 219 = 37.9, so 37 counts as black and 38 does
    // not; full range gives 25.5.
    const double threshold = low + pixelShare * (high - low);
    std::uint64_t black = 0;
    for (int y = 0; y < plane.height; ++y) {
        const std::uint8_t* row = plane.pixels + static_cast<std::ptrdiff_t>(y) * plane.stride;
        for (int x = 0; x < plane.width; ++x) black += row[x] <= threshold;
    }
    return static_cast<double>(black) /
           (static_cast<double>(plane.width) * static_cast<double>(plane.height));
}

double PlaneDifference(const LumaPlane& a, const LumaPlane& b) {
    if (a.width != b.width || a.height != b.height || a.width <= 0 || a.height <= 0 || !a.pixels ||
        !b.pixels)
        return 1.0;
    std::uint64_t sum = 0;
    for (int y = 0; y < a.height; ++y) {
        const std::uint8_t* ra = a.pixels + static_cast<std::ptrdiff_t>(y) * a.stride;
        const std::uint8_t* rb = b.pixels + static_cast<std::ptrdiff_t>(y) * b.stride;
        for (int x = 0; x < a.width; ++x) sum += static_cast<unsigned>(std::abs(ra[x] - rb[x]));
    }
    return static_cast<double>(sum) /
           (static_cast<double>(a.width) * static_cast<double>(a.height) * 255.0);
}

void PictureJudge::Add(double seconds, const LumaPlane& plane) {
    if (samples_ > 0 && seconds < last_) {  // the clock went back: nothing before counts
        samples_ = 0;
        blackRun_ = false;
        haveReference_ = false;
    }
    if (samples_++ == 0) first_ = seconds;
    last_ = seconds;

    const bool black = BlackShare(plane, settings_.blackPixel) >= settings_.blackRatio;
    if (black && !blackRun_) blackSince_ = seconds;
    blackRun_ = black;

    if (haveReference_) {
        const LumaPlane reference{referenceWidth_, referenceHeight_, referenceWidth_,
                                  reference_.data(), referenceFullRange_};
        // Returning here leaves referenceAt_ at the start of the run: equal samples at 0, 1 and 2
        // seconds make frozenFor 2. Slow changes add up against that first sample until they pass
        // the limit.
        if (PlaneDifference(reference, plane) <= settings_.freezeDifference) return;
    }
    // A new reference: this sample, packed.
    haveReference_ = plane.width > 0 && plane.height > 0 && plane.pixels;
    referenceAt_ = seconds;
    referenceWidth_ = plane.width;
    referenceHeight_ = plane.height;
    referenceFullRange_ = plane.fullRange;
    // An unusable plane empties the reference, so the next sample is stored without a comparison.
    reference_.resize(haveReference_ ? static_cast<std::size_t>(plane.width) *
                                           static_cast<std::size_t>(plane.height)
                                     : 0);
    for (int y = 0; haveReference_ && y < plane.height; ++y) {
        const std::uint8_t* row = plane.pixels + static_cast<std::ptrdiff_t>(y) * plane.stride;
        std::copy(row, row + plane.width,
                  reference_.begin() + static_cast<std::ptrdiff_t>(y) * plane.width);
    }
}

Judgement PictureJudge::judgement() const {
    // The run's flag is tested as well, since a limit of 0 seconds would be met by the 0 that
    // blackFor returns without a run.
    if (blackRun_ && blackFor() >= settings_.blackSeconds) return Judgement::kBlack;
    if (haveReference_ && frozenFor() >= settings_.freezeSeconds) return Judgement::kFrozen;
    return Judgement::kOk;
}

}  // namespace tavrin::picture

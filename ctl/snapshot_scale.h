#pragma once
// A kept snapshot (JPEG) made narrower for /snapshot?width=N, with libjpeg-turbo: tavrinctl
// links no FFmpeg (its libavutil brings libX11), and libjpeg needs the C library alone.

#include <optional>
#include <string>
#include <string_view>

namespace tavrin::ctl {

// A picture to scale may be at most this many pixels either way; anything larger is refused
// from its header, before any of it is decoded.
inline constexpr int kMaxScaleSourceSide = 4096;

// `jpeg` exactly `width` pixels wide, its height from the aspect (at least 1): decoded at the
// smallest of libjpeg's DCT scales (1/8 to 8/8) not narrower than `width`, then averaged over
// each target pixel's area, and encoded with the source's own quantisation tables (so at the
// quality it was made with). The bytes as they are when `width` is at least the picture's
// width. Nothing for what is no baseline or progressive JPEG, data that is damaged or
// truncated (any warning of libjpeg counts), a picture over kMaxScaleSourceSide either way,
// or a width below 1. Memory stays below about 100 MB whatever the input; reentrant.
std::optional<std::string> ScaleJpeg(std::string_view jpeg, int width);

}  // namespace tavrin::ctl

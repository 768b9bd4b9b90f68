#pragma once
// A snapshot: a decoded picture scaled to a width (its aspect kept, also a non-square pixel
// shape) and encoded as JPEG by libavcodec's MJPEG encoder.

extern "C" {
#include <libavutil/frame.h>
}

#include <cstdint>
#include <string>
#include <vector>

namespace tavrin::picture {

inline constexpr int kDefaultSnapshotWidth = 320;

struct PictureSize {
    int width = 0;
    int height = 0;
};

// The snapshot's size for a picture of width x height with pixels sarNum:sarDen wide (0:
// square): `width` wide unless the picture is narrower (never enlarged), the height following,
// both even; {0, 0} for a picture of no size.
PictureSize SnapshotSize(int width, int height, int sarNum, int sarDen, int wanted);

// The JPEG of the picture at SnapshotSize; empty on failure.
std::vector<std::uint8_t> EncodeSnapshot(const AVFrame& picture, int wanted);

// Writes the bytes to DIR/NAME.jpg through a temporary file and a rename, so a reader never
// sees half a picture; "" and why in error on failure, else the path.
std::string WriteSnapshot(const std::string& dir, const std::string& name,
                          const std::vector<std::uint8_t>& jpeg, std::string& error);

}  // namespace tavrin::picture

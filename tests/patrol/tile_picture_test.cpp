// A tile's frames: the colours of an I420 frame (plane order, chroma rows) and the width the
// key frames are asked for.
#include "patrol/tile_picture.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace tavrin::patrol {
namespace {

struct Yuv {
    unsigned char y, u, v;
};

// 4x4 pixels, one colour per 2x2 block: white, red / blue, black (BT.601, limited range).
TEST(I420ToRgb, ColoursLandInTheirBlocks) {
    const std::array<Yuv, 4> blocks{
        {{235, 128, 128}, {81, 90, 240}, {41, 240, 110}, {16, 128, 128}}};
    const std::array<QRgb, 4> want{qRgb(255, 255, 255), qRgb(255, 0, 0), qRgb(0, 0, 255),
                                   qRgb(0, 0, 0)};
    std::vector<unsigned char> frame(4 * 4 * 3 / 2);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) frame[y * 4 + x] = blocks[(y / 2) * 2 + x / 2].y;
    for (int b = 0; b < 4; ++b) {
        frame[16 + b] = blocks[b].u;  // U: 2x2 samples after the 16 of luma
        frame[20 + b] = blocks[b].v;  // V after U
    }
    const QImage rgb = I420ToRgb(frame.data(), 4, 4);
    ASSERT_EQ(rgb.size(), QSize(4, 4));
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) {
            const QRgb got = rgb.pixel(x, y), expected = want[(y / 2) * 2 + x / 2];
            EXPECT_NEAR(qRed(got), qRed(expected), 2) << x << "," << y;
            EXPECT_NEAR(qGreen(got), qGreen(expected), 2) << x << "," << y;
            EXPECT_NEAR(qBlue(got), qBlue(expected), 2) << x << "," << y;
        }
}

TEST(KeyFrameWidth, FitsA16By9PictureInTheArea) {
    const struct {
        QSize area;
        int width;
    } cases[] = {
        {{632, 366}, 632},     // wider than 16:9 allows: the area's width
        {{632, 320}, 568},     // flatter: the width a 16:9 picture of its height has
        {{1001, 1000}, 1000},  // even
        {{10, 10}, 16},        // at least 16
        {{0, 0}, 16},
    };
    for (const auto& c : cases)
        EXPECT_EQ(KeyFrameWidth(c.area), c.width) << c.area.width() << "x" << c.area.height();
}

}  // namespace
}  // namespace tavrin::patrol

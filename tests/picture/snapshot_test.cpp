// The snapshot's size, the JPEG of a picture, and the report line both ways.
#include "picture/snapshot.h"

#include <gtest/gtest.h>

extern "C" {
#include <libavutil/frame.h>
}

#include <cstring>

#include "picture/picture_report.h"

namespace tavrin::picture {
namespace {

TEST(SnapshotSize, KeepsTheAspect) {
    struct Case {
        int width, height, sarNum, sarDen, wanted;
        PictureSize expected;
    };
    // A sample aspect ratio of 0/0 or 0/1 counts as square pixels. Otherwise it stretches the
    // width before the height is derived: 704 * 12 / 11 = 768, and 320 * 576 / 768 = 240. A source
    // with no width gives 0x0, while a 1x1 one is still raised to 2x2.
    const Case cases[] = {
        {640, 360, 0, 0, 320, {320, 180}},
        {1280, 720, 1, 1, 320, {320, 180}},
        {1920, 1080, 0, 1, 320, {320, 180}},
        {720, 576, 16, 11, 320, {320, 176}},  // PAL 16:9, non-square pixels
        {704, 576, 12, 11, 320, {320, 240}},  // PAL 4:3
        {160, 90, 1, 1, 320, {160, 90}},      // never enlarged
        {1280, 720, 1, 1, 321, {322, 180}},   // even sizes for 4:2:0
        {1, 1, 1, 1, 320, {2, 2}},
        {0, 720, 1, 1, 320, {0, 0}},
    };
    for (const Case& c : cases) {
        const PictureSize s = SnapshotSize(c.width, c.height, c.sarNum, c.sarDen, c.wanted);
        EXPECT_EQ(s.width, c.expected.width) << c.width << "x" << c.height;
        EXPECT_EQ(s.height, c.expected.height) << c.width << "x" << c.height;
    }
}

TEST(Snapshot, EncodesAScaledJpeg) {
    AVFrame* f = av_frame_alloc();
    f->format = AV_PIX_FMT_YUV420P;
    f->width = 1280;
    f->height = 720;
    // Format and size must be set before this call, which allocates the planes from them.
    // Alignment 0 lets libavutil choose, so a row may be longer than the picture is wide and is
    // addressed through linesize.
    ASSERT_EQ(av_frame_get_buffer(f, 0), 0);
    // Luma is 1280x720 at 180; both chroma planes are 640x360 at the neutral 128, which makes a
    // plain grey.
    for (int p = 0; p < 3; ++p)
        for (int y = 0; y < (p ? 360 : 720); ++y)
            std::memset(f->data[p] + y * f->linesize[p], p ? 128 : 180, p ? 640 : 1280);
    const std::vector<std::uint8_t> jpeg = EncodeSnapshot(*f, 320);
    av_frame_free(&f);
    // Stops the test before the first two bytes are read from a vector that may be empty.
    ASSERT_GT(jpeg.size(), 4u);
    EXPECT_EQ(jpeg[0], 0xFF);  // SOI
    EXPECT_EQ(jpeg[1], 0xD8);
    EXPECT_LT(jpeg.size(), 8u * 1024);  // a flat picture is small
}

TEST(ReportLine, RoundTrip) {
    PictureReport r;
    r.address = "10.1.2.3";
    r.state = PictureState::kFrozen;
    r.detail = "unchanged for 2 s";
    r.codec = "h264";
    r.width = 1280;
    r.height = 720;
    // The line carries rounded numbers: 24.996 comes back as 25.0, so the rounded fields are
    // compared with literals and not with r.
    r.frameRate = 24.996;
    r.bitRate = 2000000.4;
    r.keyFrameInterval = 1.0004;
    r.snapshot = "/tmp/s/10.1.2.3.jpg";
    r.seconds = 2.25;
    std::string error;
    const auto back = ParseReportLine(ReportLine(r), error);
    ASSERT_TRUE(back) << error;
    EXPECT_EQ(back->address, r.address);
    EXPECT_EQ(back->state, r.state);
    EXPECT_EQ(back->detail, r.detail);
    EXPECT_EQ(back->codec, r.codec);
    EXPECT_EQ(back->width, 1280);
    EXPECT_EQ(back->height, 720);
    EXPECT_DOUBLE_EQ(back->frameRate, 25.0);
    EXPECT_DOUBLE_EQ(back->bitRate, 2000000.0);
    EXPECT_DOUBLE_EQ(back->keyFrameInterval, 1.0);
    EXPECT_EQ(back->snapshot, r.snapshot);

    // Measurements left unset are negative in the struct; the frame rate is written as null and
    // reads back negative.
    PictureReport unknown;
    unknown.address = "10.1.2.4";
    unknown.state = PictureState::kUnreachable;
    const std::string line = ReportLine(unknown);
    EXPECT_NE(line.find("\"frame_rate\":null"), std::string::npos) << line;
    const auto none = ParseReportLine(line, error);
    ASSERT_TRUE(none);
    EXPECT_LT(none->frameRate, 0);
    EXPECT_LT(none->width, 0);
}

TEST(ReportLine, RefusesWhatIsNoReport) {
    // An explicit width of -5 is refused, although a parsed report uses a negative width for
    // unknown. 1e300 is a valid JSON number but fits no int.
    for (const char* line :
         {"", "garbage", "[]", "{\"address\":\"a\"}", "{\"address\":\"a\",\"state\":\"purple\"}",
          "{\"address\":\"a\",\"state\":\"ok\",\"width\":\"wide\"}",
          "{\"address\":\"a\",\"state\":\"ok\",\"width\":-5}",
          "{\"address\":\"a\",\"state\":\"ok\",\"width\":1e300}", "{\"state\":\"ok\"}"}) {
        // Fresh for each line, so an earlier message cannot satisfy the check below.
        std::string error;
        EXPECT_FALSE(ParseReportLine(line, error)) << line;
        EXPECT_FALSE(error.empty());
    }
}

}  // namespace
}  // namespace tavrin::picture

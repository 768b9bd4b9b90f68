// /snapshot's scaling: exact target sizes, colours and the source's quality kept, a width at
// or above the picture's answered with the bytes as they are, and damaged or oversized input
// refused without decoding it.

#include "ctl/snapshot_scale.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <jpeglib.h>

#include "tests/support/test_jpeg.h"

namespace tavrin::ctl {
namespace {

// Builds two-coloured JPEGs in memory, passes them through ScaleJpeg and decodes the result with
// libjpeg itself, so size, colour and quantisation tables are checked independently of the scaler.
// Decode owns the libjpeg state and DecodeInto does the work that may be cut short by a longjmp;
// Mean then reduces an area of the pixels to one colour. The refusal test alters good JPEGs, by
// cutting, garbling or rewriting their declared size, and compares the process's peak memory
// before and after.
struct Rgb {
    int r, g, b;
};

// A picture whose left half is red and right half blue.
std::string MakeJpeg(int width, int height, bool progressive = false, int quality = 75) {
    return test::MakeJpeg(width, height, progressive, quality,
                          [width](int x, int, unsigned char* p) {
                              const bool red = x < width / 2;
                              p[0] = red ? 220 : 20;
                              p[1] = 20;
                              p[2] = red ? 20 : 220;
                          });
}

// ok is set last, so the other fields are to be relied on only when it is true; a decode cut short
// may have filled some of them.
struct Decoded {
    int width = 0, height = 0;
    std::vector<unsigned char> rgb;
    unsigned int luma[DCTSIZE2] = {}, chroma[DCTSIZE2] = {};  // the quantisation tables
    bool ok = false;
};

// pub has to stay the first member: libjpeg hands back a pointer to it, which Jump casts to the
// whole struct to reach the jump buffer.
struct Errors {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
};

// libjpeg requires error_exit not to return, and its default one ends the process.
[[noreturn]] void Jump(j_common_ptr c) { std::longjmp(reinterpret_cast<Errors*>(c->err)->jump, 1); }

// Trivial locals only: a broken JPEG ends the decode with ok false, not the test program.
void DecodeInto(const std::string& jpeg, jpeg_decompress_struct& c, Errors& errors, Decoded& d) {
    // The error handler goes in before jpeg_create_decompress, which can itself report an error
    // through it.
    c.err = jpeg_std_error(&errors.pub);
    errors.pub.error_exit = Jump;
    // A longjmp runs no destructors, so the decompressor and the pixel vector belong to the
    // caller, which frees them on either way out.
    if (setjmp(errors.jump)) return;
    jpeg_create_decompress(&c);
    jpeg_mem_src(&c, reinterpret_cast<const unsigned char*>(jpeg.data()), jpeg.size());
    jpeg_read_header(&c, TRUE);
    // The tables are known once the header is read and are copied out because they go with the
    // decompressor. Component 1 is read too, so the picture must have colour components, not grey
    // alone.
    for (int k = 0; k < DCTSIZE2; ++k) {
        d.luma[k] = c.quant_tbl_ptrs[c.comp_info[0].quant_tbl_no]->quantval[k];
        d.chroma[k] = c.quant_tbl_ptrs[c.comp_info[1].quant_tbl_no]->quantval[k];
    }
    // Set between the two calls: jpeg_read_header puts a default here and jpeg_start_decompress
    // acts on it.
    c.out_color_space = JCS_RGB;
    jpeg_start_decompress(&c);
    d.width = static_cast<int>(c.output_width);
    d.height = static_cast<int>(c.output_height);
    d.rgb.resize(3 * static_cast<std::size_t>(d.width) * static_cast<std::size_t>(d.height));
    while (c.output_scanline < c.output_height) {
        // jpeg_read_scanlines advances output_scanline, so each row's address is worked out afresh
        // from it.
        JSAMPROW line = d.rgb.data() + 3 * static_cast<std::size_t>(d.width) * c.output_scanline;
        jpeg_read_scanlines(&c, &line, 1);
    }
    jpeg_finish_decompress(&c);
    d.ok = true;
}

Decoded Decode(const std::string& jpeg) {
    Decoded d;
    jpeg_decompress_struct c{};
    Errors errors{};
    DecodeInto(jpeg, c, errors, d);
    jpeg_destroy_decompress(&c);
    return d;
}

// The mean colour of the columns [from, to) of a decoded picture.
Rgb Mean(const Decoded& d, int from, int to) {
    // n counts pixels, not samples, and divides each channel's sum; the range must hold at least
    // one column, or this divides by zero.
    long sum[3] = {0, 0, 0}, n = 0;
    for (int y = 0; y < d.height; ++y)
        for (int x = from; x < to; ++x, ++n)
            for (int k = 0; k < 3; ++k) sum[k] += d.rgb[3 * (y * d.width + x) + k];
    return {static_cast<int>(sum[0] / n), static_cast<int>(sum[1] / n),
            static_cast<int>(sum[2] / n)};
}

// wantedHeight is the exact height rounded to the nearest: 321x241 at width 17 gives 241 * 17 /
// 321 = 12.76, so 13. name becomes part of the test's name, where gtest takes only letters, digits
// and underscores.
struct ScaleCase {
    const char* name;
    int width, height;
    bool progressive;
    int wanted, wantedHeight;
};

class ScaleJpegSizes : public ::testing::TestWithParam<ScaleCase> {};

TEST_P(ScaleJpegSizes, ExactlyThatWideItsColoursAndQualityKept) {
    const ScaleCase s = GetParam();
    const std::string source = MakeJpeg(s.width, s.height, s.progressive);
    const Decoded original = Decode(source);
    ASSERT_TRUE(original.ok);
    const auto scaled = ScaleJpeg(source, s.wanted);
    ASSERT_TRUE(scaled);
    const Decoded d = Decode(*scaled);
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(d.width, s.wanted);
    EXPECT_EQ(d.height, s.wantedHeight);
    // Away from the edge between them, each half keeps its colour.
    const int quarter = s.wanted / 4;
    const Rgb left = Mean(d, 0, quarter), right = Mean(d, s.wanted - quarter, s.wanted);
    EXPECT_NEAR(left.r, 220, 12);
    EXPECT_NEAR(left.g, 20, 12);
    EXPECT_NEAR(left.b, 20, 12);
    EXPECT_NEAR(right.r, 20, 12);
    EXPECT_NEAR(right.b, 220, 12);
    // Equal tables in all 64 places mean the result was quantised as finely as its source.
    for (int k = 0; k < DCTSIZE2; ++k) {
        EXPECT_EQ(d.luma[k], original.luma[k]) << k;
        EXPECT_EQ(d.chroma[k], original.chroma[k]) << k;
    }
}

// The names give eighths of the source size: for 320 to 100, 3/8 is 120, the smallest that is not
// below 100 (2/8 is 80), which leaves a step from 120 to 100. For 1920 to 1919 even 7/8 is too
// small.
INSTANTIATE_TEST_SUITE_P(
    Cases, ScaleJpegSizes,
    ::testing::Values(ScaleCase{"Dct4of8", 320, 180, false, 160, 90},
                      ScaleCase{"Dct2of8", 1280, 720, false, 320, 180},
                      ScaleCase{"Dct3of8ThenArea", 320, 180, false, 100, 56},
                      ScaleCase{"OddSizesDct1of8ThenArea", 321, 241, false, 17, 13},
                      ScaleCase{"TallTheHeightPicksTheScale", 64, 2000, false, 16, 500},
                      ScaleCase{"Progressive", 640, 360, true, 16, 9},
                      ScaleCase{"Dct8of8OnePixelLess", 1920, 1080, true, 1919, 1079}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ScaleJpeg, AWidthAtOrAboveThePicturesGivesTheBytesAsTheyAre) {
    const std::string source = MakeJpeg(320, 180);
    // 320 is the limit itself; the case of 1919 out of 1920 above covers one pixel below it.
    for (const int width : {320, 321, 8192}) {
        const auto same = ScaleJpeg(source, width);
        ASSERT_TRUE(same) << width;
        EXPECT_EQ(*same, source) << width;
    }
}

// A high-water mark that never falls, in kilobytes on Linux: a difference shows only growth beyond
// the earlier peak.
long PeakResidentKb() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// The size fields of the first start-of-frame marker set to height x width.
std::string WithSize(std::string jpeg, int width, int height) {
    const std::size_t sof = jpeg.find("\xff\xc0");
    EXPECT_NE(sof, std::string::npos);
    // Two marker bytes, two of length and one of precision come before the height, then the width,
    // both high byte first: 65500 is 0xffdc, stored as ff dc. The marker sought is the baseline
    // one, so a progressive JPEG does not fit here.
    jpeg[sof + 5] = static_cast<char>(height >> 8);
    jpeg[sof + 6] = static_cast<char>(height & 0xff);
    jpeg[sof + 7] = static_cast<char>(width >> 8);
    jpeg[sof + 8] = static_cast<char>(width & 0xff);
    return jpeg;
}

TEST(ScaleJpeg, DamagedTruncatedOrHugeInputFailsWithoutABigAllocation) {
    const std::string good = MakeJpeg(320, 180);
    const std::string progressive = MakeJpeg(640, 360, true);
    // Taken after the sources are encoded, so that their making does not count as growth.
    const long before = PeakResidentKb();
    const struct {
        const char* what;
        std::string bytes;
        int width;
    } cases[] = {
        {"empty", "", 160},
        {"no JPEG", std::string(4096, 'x'), 160},
        {"a JPEG's start alone", good.substr(0, 2), 160},
        {"truncated", good.substr(0, good.size() / 2), 160},
        {"truncated progressive", progressive.substr(0, progressive.size() * 3 / 4), 160},
        {"scan data garbled",
         good.substr(0, good.size() / 2) + std::string(64, '\xff') +
             good.substr(good.size() / 2 + 64),
         160},
        {"65500x65500 declared", WithSize(good, 65500, 65500), 160},
        {"65500x65500 declared, asked as wide", WithSize(good, 65500, 65500), 65500},
        {"8000x100 declared", WithSize(good, 8000, 100), 160},
        {"4000x4000 declared, data of 320x180", WithSize(good, 4000, 4000), 3999},
        {"a width of 0", good, 0},
    };
    // One reading after the loop covers every case, as the peak does not fall. The 32 MB limit is
    // below the 48 MB that 4000x4000 pixels of 3 bytes would take if held whole.
    for (const auto& c : cases) EXPECT_FALSE(ScaleJpeg(c.bytes, c.width)) << c.what;
    // A 65500x65500 picture would be 12 GB decoded; even the 4000x4000 one is refused at its
    // first damaged row, its rows decoded one at a time.
    EXPECT_LT(PeakResidentKb() - before, 32 * 1024);
}

}  // namespace
}  // namespace tavrin::ctl

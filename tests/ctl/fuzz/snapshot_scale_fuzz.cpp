// /snapshot's scaler on hostile bytes: either the input as a whole file or the input laid over
// a valid picture (so that the mutations reach the scans, not the header alone). The first two
// bytes pick the width. Whatever comes, it fails or answers a picture, within the fuzzer's
// memory limit.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <jpeglib.h>

#include "ctl/snapshot_scale.h"
#include "tests/support/test_jpeg.h"

namespace {

// A 96x64 picture with some detail, progressive or not, made once.
std::string MakeJpeg(bool progressive) {
    return tavrin::test::MakeJpeg(96, 64, progressive, 75, [](int x, int y, unsigned char* p) {
        for (int k = 0; k < 3; ++k) p[k] = static_cast<unsigned char>((3 * x + k) * 7 + y * 13);
    });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::string kBases[2] = {MakeJpeg(false), MakeJpeg(true)};
    if (size < 3) return 0;
    const int width = 1 + ((data[0] << 8 | data[1]) % 200);
    const std::uint8_t mode = data[2];
    data += 3;
    size -= 3;
    std::string jpeg;
    if (mode % 3 == 0) {
        jpeg.assign(reinterpret_cast<const char*>(data), size);
    } else {
        // Laid over a valid picture from its byte `mode` on, cut where the input ends.
        jpeg = kBases[mode % 3 - 1];
        const std::size_t at = std::min<std::size_t>(mode, jpeg.size());
        for (std::size_t i = 0; i < size && at + i < jpeg.size(); ++i)
            jpeg[at + i] = static_cast<char>(jpeg[at + i] ^ data[i]);
        if (size > 0 && data[0] & 1) jpeg.resize(std::min(jpeg.size(), at + size));
    }
    const auto scaled = tavrin::ctl::ScaleJpeg(jpeg, width);
    if (scaled && scaled->size() < 2) {
        std::fprintf(stderr, "snapshot_scale_fuzz: an empty picture\n");
        std::abort();
    }
    return 0;
}

#include "ctl/snapshot_scale.h"

// jpeglib.h wants size_t and FILE declared first.
#include <algorithm>
#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <jerror.h>
#include <jpeglib.h>

namespace tavrin::ctl {
namespace {

// libjpeg's own pools (a progressive picture's coefficients above all) at most this much.
constexpr long kMaxCodecMemory = 48L * 1024 * 1024;
// More scans than any encoder writes: a hostile progressive file could take minutes of CPU.
constexpr int kMaxScans = 100;
// What the encoded picture may take; far more than a scaled snapshot needs.
constexpr std::size_t kMaxOutputBytes = 16 * 1024 * 1024;
// For a source without quantisation tables of its own (none reaches here from tavrin-picture).
constexpr int kFallbackQuality = 80;

// libjpeg reports errors through error_exit, which must not return: it jumps back to the one
// setjmp of the function that made the failing call. Everything in these structures is
// trivial, and the functions that call setjmp below hold only trivial locals, so the jump
// skips no destructor.
struct Errors {
    jpeg_error_mgr pub;
    std::jmp_buf* jump;
};

[[noreturn]] void JumpOut(j_common_ptr cinfo) {
    std::longjmp(*reinterpret_cast<Errors*>(cinfo->err)->jump, 1);
}

// A warning (damaged data, a truncated file padded with an end marker) is a failure too.
void WarningsFail(j_common_ptr cinfo, int level) {
    if (level < 0) JumpOut(cinfo);
}

void Silent(j_common_ptr) {}

void SetUp(Errors& errors, std::jmp_buf& jump) {
    jpeg_std_error(&errors.pub);
    errors.pub.error_exit = JumpOut;
    errors.pub.emit_message = WarningsFail;
    errors.pub.output_message = Silent;
    errors.jump = &jump;
}

void CountScans(j_common_ptr cinfo) {
    const auto* in = reinterpret_cast<j_decompress_ptr>(cinfo);
    if (in->input_scan_number > kMaxScans) ERREXIT(cinfo, JERR_NOT_COMPILED);
}

// The encoded bytes, in a buffer of malloc's that grows by doubling up to kMaxOutputBytes.
struct Sink {
    jpeg_destination_mgr pub;
    unsigned char* data;
    std::size_t size;
};

void SinkStart(j_compress_ptr cinfo) {
    auto* sink = reinterpret_cast<Sink*>(cinfo->dest);
    sink->size = 64 * 1024;
    sink->data = static_cast<unsigned char*>(std::malloc(sink->size));
    if (!sink->data) ERREXIT(cinfo, JERR_OUT_OF_MEMORY);
    sink->pub.next_output_byte = sink->data;
    sink->pub.free_in_buffer = sink->size;
}

boolean SinkGrow(j_compress_ptr cinfo) {
    auto* sink = reinterpret_cast<Sink*>(cinfo->dest);
    // Called with the buffer full, whatever free_in_buffer says.
    const std::size_t used = sink->size;
    if (used * 2 > kMaxOutputBytes) ERREXIT(cinfo, JERR_FILE_WRITE);
    auto* grown = static_cast<unsigned char*>(std::realloc(sink->data, used * 2));
    if (!grown) ERREXIT(cinfo, JERR_OUT_OF_MEMORY);
    sink->data = grown;
    sink->size = used * 2;
    sink->pub.next_output_byte = grown + used;
    sink->pub.free_in_buffer = used;
    return TRUE;
}

void SinkEnd(j_compress_ptr cinfo) {
    auto* sink = reinterpret_cast<Sink*>(cinfo->dest);
    sink->size -= sink->pub.free_in_buffer;
}

// Both libjpeg objects and the encoded bytes, released whichever way the work ends.
struct Codec {
    std::jmp_buf jump;
    Errors inErrors{}, outErrors{};
    jpeg_decompress_struct in{};
    jpeg_compress_struct out{};
    jpeg_progress_mgr progress{};
    Sink sink{};
    bool inMade = false, outMade = false;

    Codec() = default;
    Codec(const Codec&) = delete;
    Codec& operator=(const Codec&) = delete;
    ~Codec() {
        if (outMade) jpeg_destroy_compress(&out);
        if (inMade) jpeg_destroy_decompress(&in);
        std::free(sink.data);
    }
};

// What the header says.
struct Source {
    int width = 0, height = 0;
    unsigned int tables[3][DCTSIZE2] = {};  // each component's quantisation table
    bool tablesKnown = false;
};

// Makes the decompressor and reads the header alone: nothing of the picture is allocated yet.
bool ReadHeader(Codec& c, const unsigned char* data, std::size_t size, Source& source) {
    if (setjmp(c.jump)) return false;
    SetUp(c.inErrors, c.jump);
    c.in.err = &c.inErrors.pub;
    jpeg_create_decompress(&c.in);
    c.inMade = true;
    c.in.mem->max_memory_to_use = kMaxCodecMemory;
    c.progress.progress_monitor = CountScans;
    c.in.progress = &c.progress;
    jpeg_mem_src(&c.in, data, static_cast<unsigned long>(size));
    if (jpeg_read_header(&c.in, TRUE) != JPEG_HEADER_OK) return false;
    source.width = static_cast<int>(c.in.image_width);
    source.height = static_cast<int>(c.in.image_height);
    source.tablesKnown = c.in.num_components >= 1;
    for (int i = 0; i < 3 && source.tablesKnown; ++i) {
        const jpeg_component_info& component = c.in.comp_info[i < c.in.num_components ? i : 0];
        const JQUANT_TBL* table =
            component.quant_tbl_no >= 0 && component.quant_tbl_no < NUM_QUANT_TBLS
                ? c.in.quant_tbl_ptrs[component.quant_tbl_no]
                : nullptr;
        if (!table) {
            source.tablesKnown = false;
            break;
        }
        for (int k = 0; k < DCTSIZE2; ++k) source.tables[i][k] = table->quantval[k];
    }
    return true;
}

// The smallest of libjpeg's DCT scales (M/8) that decodes at least the target's size both
// ways, set on c.in, RGB out.
bool ChooseScale(Codec& c, int width, int height) {
    if (setjmp(c.jump)) return false;
    c.in.out_color_space = JCS_RGB;
    for (unsigned int m = 1; m <= 8; ++m) {
        c.in.scale_num = m;
        c.in.scale_denom = 8;
        jpeg_calc_output_dimensions(&c.in);
        if (static_cast<int>(c.in.output_width) >= width &&
            static_cast<int>(c.in.output_height) >= height)
            break;
    }
    return true;
}

// One source row's area weights for an output column: source columns [first, first + count).
struct Column {
    int first = 0, count = 0;
    std::size_t weights = 0;  // index of its first weight
};

// How a decoded picture of from pixels maps onto one of to pixels (to <= from), by area:
// source pixel i covers [i * to, (i + 1) * to), target pixel x covers [x * from, (x + 1) *
// from), in units exact in integers; a weight is the overlap over the target's length.
std::vector<Column> AreaColumns(int from, int to, std::vector<float>& weights) {
    std::vector<Column> columns(static_cast<std::size_t>(to));
    const std::int64_t f = from, t = to;
    for (std::int64_t x = 0; x < t; ++x) {
        Column& column = columns[static_cast<std::size_t>(x)];
        column.first = static_cast<int>(x * f / t);
        column.weights = weights.size();
        for (std::int64_t i = column.first; i < f && i * t < (x + 1) * f; ++i) {
            const std::int64_t overlap =
                std::min((i + 1) * t, (x + 1) * f) - std::max(i * t, x * f);
            weights.push_back(static_cast<float>(overlap) / static_cast<float>(f));
            ++column.count;
        }
    }
    return columns;
}

// What the scaling loop works in, made before it (its buffers allocated by the caller).
struct Plan {
    int width = 0, height = 0;  // the target's
    const Column* columns = nullptr;
    const float* weights = nullptr;
    unsigned char* sourceRow = nullptr;  // a decoded row (3 bytes a pixel)
    float* narrowRow = nullptr;          // that row at the target's width
    float* sum = nullptr;                // the target row under way
    unsigned char* targetRow = nullptr;  // the target row, encoded
};

void Narrow(const Plan& p) {
    for (int x = 0; x < p.width; ++x) {
        const Column& column = p.columns[x];
        float r = 0, g = 0, b = 0;
        for (int k = 0; k < column.count; ++k) {
            const float w = p.weights[column.weights + static_cast<std::size_t>(k)];
            const unsigned char* px = p.sourceRow + 3 * static_cast<std::size_t>(column.first + k);
            r += w * static_cast<float>(px[0]);
            g += w * static_cast<float>(px[1]);
            b += w * static_cast<float>(px[2]);
        }
        p.narrowRow[3 * x] = r;
        p.narrowRow[3 * x + 1] = g;
        p.narrowRow[3 * x + 2] = b;
    }
}

void AddRow(const Plan& p, float weight) {
    for (int i = 0; i < 3 * p.width; ++i) p.sum[i] += weight * p.narrowRow[i];
}

void FinishRow(const Plan& p) {
    for (int i = 0; i < 3 * p.width; ++i) {
        const float v = p.sum[i] + 0.5F;
        p.targetRow[i] = static_cast<unsigned char>(v <= 0 ? 0 : v >= 255 ? 255 : v);
        p.sum[i] = 0;
    }
}

// Decodes at the scale set on c.in, row by row, each row narrowed to the target's width and
// added by area into the target rows it covers, each finished target row encoded at once:
// neither picture is ever held whole.
bool Transcode(Codec& c, const Source& source, const Plan& p) {
    if (setjmp(c.jump)) return false;
    jpeg_start_decompress(&c.in);
    if (c.in.output_components != 3) return false;
    SetUp(c.outErrors, c.jump);
    c.out.err = &c.outErrors.pub;
    jpeg_create_compress(&c.out);
    c.outMade = true;
    c.out.mem->max_memory_to_use = kMaxCodecMemory;
    c.sink.pub.init_destination = SinkStart;
    c.sink.pub.empty_output_buffer = SinkGrow;
    c.sink.pub.term_destination = SinkEnd;
    c.out.dest = &c.sink.pub;
    c.out.image_width = static_cast<JDIMENSION>(p.width);
    c.out.image_height = static_cast<JDIMENSION>(p.height);
    c.out.input_components = 3;
    c.out.in_color_space = JCS_RGB;
    jpeg_set_defaults(&c.out);
    if (source.tablesKnown) {
        for (int i = 0; i < 3; ++i) {
            jpeg_add_quant_table(&c.out, i, source.tables[i], 100, TRUE);
            c.out.comp_info[i].quant_tbl_no = i;
        }
    } else {
        jpeg_set_quality(&c.out, kFallbackQuality, TRUE);
    }
    jpeg_start_compress(&c.out, TRUE);

    const std::int64_t rows = c.in.output_height, height = p.height;
    std::int64_t y = 0;  // the target row under way
    JSAMPROW sourceRow = p.sourceRow, targetRow = p.targetRow;
    for (std::int64_t r = 0; r < rows; ++r) {
        if (jpeg_read_scanlines(&c.in, &sourceRow, 1) != 1) return false;
        Narrow(p);
        // Source row r covers [r * height, (r + 1) * height), target row y [y * rows, ...).
        const std::int64_t top = r * height, bottom = (r + 1) * height;
        while (y < height) {
            const std::int64_t end = (y + 1) * rows;
            const std::int64_t overlap = std::min(bottom, end) - std::max(top, y * rows);
            if (overlap > 0) AddRow(p, static_cast<float>(overlap) / static_cast<float>(rows));
            if (bottom < end) break;
            FinishRow(p);
            if (jpeg_write_scanlines(&c.out, &targetRow, 1) != 1) return false;
            ++y;
        }
    }
    jpeg_finish_compress(&c.out);
    jpeg_finish_decompress(&c.in);
    return y == height;
}

}  // namespace

std::optional<std::string> ScaleJpeg(std::string_view jpeg, int width) {
    if (width < 1 || jpeg.empty()) return std::nullopt;
    Codec c;
    Source source;
    if (!ReadHeader(c, reinterpret_cast<const unsigned char*>(jpeg.data()), jpeg.size(), source))
        return std::nullopt;
    if (source.width < 1 || source.height < 1 || source.width > kMaxScaleSourceSide ||
        source.height > kMaxScaleSourceSide)
        return std::nullopt;
    if (width >= source.width) return std::string(jpeg);
    const auto w = static_cast<std::int64_t>(width);
    const int height = static_cast<int>(
        std::max<std::int64_t>(1, (source.height * w + source.width / 2) / source.width));

    if (!ChooseScale(c, width, height)) return std::nullopt;
    const int decodedWidth = static_cast<int>(c.in.output_width);

    std::vector<float> weights;
    const std::vector<Column> columns = AreaColumns(decodedWidth, width, weights);
    std::vector<unsigned char> sourceRow(3 * static_cast<std::size_t>(decodedWidth));
    std::vector<float> narrowRow(3 * static_cast<std::size_t>(width));
    std::vector<float> sum(3 * static_cast<std::size_t>(width));
    std::vector<unsigned char> targetRow(3 * static_cast<std::size_t>(width));
    const Plan plan{width,          height,           columns.data(),
                    weights.data(), sourceRow.data(), narrowRow.data(),
                    sum.data(),     targetRow.data()};
    if (!Transcode(c, source, plan)) return std::nullopt;
    return std::string(reinterpret_cast<const char*>(c.sink.data), c.sink.size);
}

}  // namespace tavrin::ctl

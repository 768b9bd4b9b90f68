// A host's text (a title, a model) through every step before an output: decoded from the
// hosts' code page and capped, then made safe for a terminal, a spreadsheet, JSON and the
// metrics page. The first byte picks the code page; the rest is what the host sent.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <nlohmann/json.hpp>
#include <string>

#include "ctl/host_text.h"
#include "ctl/metrics_text.h"
#include "ctl/text_table.h"

namespace {

// Runs one fuzz input through the whole output path of a host's text and aborts on the first
// broken rule, which the fuzzer reports as a crash. The entry point sets the code page from the
// first byte, decodes the rest, then passes both the decoded text and the raw bytes to each
// escaper. The helpers above it judge the results independently of the escapers: one validates
// UTF-8, one looks for control bytes, one captures what a table prints. Last, the decoded text
// goes into a metrics page as title and model.
void Check(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "host_text_fuzz: %s\n", what);
        std::abort();
    }
}

// Well-formed UTF-8: no stray or cut byte, no overlong form, no surrogate, at most U+10FFFF.
bool ValidUtf8(const std::string& s) {
    for (std::size_t i = 0; i < s.size();) {
        const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[i + k]); };
        const unsigned char c = b(0);
        // The lead byte gives the length, 0 meaning invalid: 0x80 to 0xbf are continuation bytes,
        // 0xc0 and 0xc1 could only start overlong forms, and 0xf5 up would pass U+10FFFF.
        const std::size_t n = c < 0x80   ? 1
                              : c < 0xc2 ? 0
                              : c < 0xe0 ? 2
                              : c < 0xf0 ? 3
                              : c < 0xf5 ? 4
                                         : 0;
        // Must come before the continuation bytes are read, since b(k) does no bounds check.
        if (n == 0 || i + n > s.size()) return false;
        for (std::size_t k = 1; k < n; ++k)
            if ((b(k) & 0xc0) != 0x80) return false;
        // The second byte settles what the lead byte leaves open: e0 80 80 would be an overlong
        // NUL, and ed a0 80 would be the surrogate U+D800.
        if (n == 3 && ((c == 0xe0 && b(1) < 0xa0) || (c == 0xed && b(1) >= 0xa0))) return false;
        // Likewise f0 80 is overlong, and f4 90 80 80 would be U+110000, one past the end.
        if (n == 4 && ((c == 0xf0 && b(1) < 0x90) || (c == 0xf4 && b(1) >= 0x90))) return false;
        i += n;
    }
    return true;
}

// No byte below 0x20 or DEL, no C1 control, no bidirectional control.
bool TerminalClean(const std::string& s) {
    for (std::size_t i = 0; i < s.size(); ++i) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (c < 0x20 || c == 0x7f) return false;
        // C1 controls are U+0080 to U+009F, in UTF-8 c2 80 to c2 9f; c2 a0, the no-break space,
        // passes.
        if (c == 0xc2 && i + 1 < s.size() && static_cast<unsigned char>(s[i + 1]) < 0xa0 &&
            static_cast<unsigned char>(s[i + 1]) >= 0x80)
            return false;
    }
    for (const char* bidi : {"\xe2\x80\xae", "\xe2\x80\xad", "\xe2\x80\xab", "\xe2\x80\xaa",
                             "\xe2\x80\xac", "\xe2\x81\xa6", "\xe2\x81\xa7", "\xe2\x81\xa8",
                             "\xe2\x81\xa9", "\xe2\x80\x8e", "\xe2\x80\x8f", "\xd8\x9c"})
        if (s.find(bidi) != std::string::npos) return false;
    return true;
}

std::string Printed(const tavrin::ctl::TextTable& table, bool csv) {
    char* text = nullptr;
    std::size_t size = 0;
    std::FILE* out = open_memstream(&text, &size);
    if (csv)
        table.PrintCsv(out);
    else
        table.PrintAligned(out);
    // The stream sets text and size for good only on a flush or close, so it is closed before they
    // are read; the buffer is then ours to free.
    std::fclose(out);
    std::string printed(text, size);
    std::free(text);
    return printed;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    setenv("TAVRIN_CONFIG", "/nonexistent/tavrin.conf", 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tavrin;
    using namespace tavrin::ctl;
    // Without a first byte there is no code page to pick, and size - 1 below would wrap around.
    if (size == 0) return 0;
    static const char* const kCodePages[] = {"UTF-8", "936", "950", "932", "1251", "1252"};
    // Set anew for each input, before the decoding: a first byte of 7 gives 7 % 6 = 1, code page
    // 936.
    setenv("TAVRIN_HOST_CODE_PAGE", kCodePages[data[0] % 6], 1);
    const std::string host(reinterpret_cast<const char*>(data) + 1, size - 1);

    const std::string text = HostTextForOutput(host);
    Check(text.size() <= kHostTextCap, "over the cap");
    Check(ValidUtf8(text), "decoded text is no UTF-8");

    // The escapers also take any bytes (other cells are ours, but must not break them).
    for (const std::string* cell : {&text, &host}) {
        const std::string shown = TerminalSafe(*cell);
        Check(TerminalClean(shown), "control character left for the terminal");
        const std::string sheet = SpreadsheetSafe(*cell);
        Check(TerminalClean(sheet), "control character left for the spreadsheet");
        Check(sheet.empty() || std::strchr("=+-@\t\r", sheet[0]) == nullptr,
              "a cell that starts a formula");

        TextTable table({"A", "TITLE"});
        table.Add({"x", *cell});
        const std::string aligned = Printed(table, false);
        Check(aligned.rfind("A  TITLE\nx", 0) == 0, "table header or row broken");
        // The two line ends of the table itself are taken out first: the last character, and the
        // one at index 8, right after the 8 characters of "A  TITLE" that the check above has
        // confirmed.
        Check(TerminalClean(aligned.substr(0, aligned.size() - 1).erase(8, 1)),
              "control character in the table");
        const std::string csv = Printed(table, true);
        std::size_t lines = 0;
        for (std::size_t at = csv.find("\r\n"); at != std::string::npos;
             at = csv.find("\r\n", at + 2))
            ++lines;
        // One line end for the header and one for the row; a CR LF let through from the cell would
        // make a third.
        Check(lines == 2, "a CSV cell that breaks its row");
        if (cell == &text) {
            // Quoted or not, the field after "x," is the text made safe.
            const std::string field = csv.substr(csv.find("\r\nx,") + 4);
            Check(field.rfind(sheet, 0) == 0 || field[0] == '"', "CSV field changed");
        }

        // The raw bytes may be invalid UTF-8, on which dump throws by default; the replace handler
        // puts U+FFFD there instead.
        const std::string json = nlohmann::ordered_json{{"title", *cell}}.dump(
            -1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
        for (char c : json) Check(static_cast<unsigned char>(c) >= 0x20, "raw control in JSON");
        Check(!nlohmann::json::parse(json, nullptr, false).is_discarded(), "JSON not parsed");

        const std::string label = LabelValue(*cell);
        Check(ValidUtf8(label), "label value is no UTF-8");
        for (std::size_t i = 0; i < label.size(); ++i) {
            Check(label[i] != '\n' && static_cast<unsigned char>(label[i]) >= 0x20,
                  "raw control in a label");
            if (label[i] == '\\') {
                Check(i + 1 < label.size() && std::strchr("\\\"n", label[i + 1]), "bad escape");
                // Steps over the escaped character, so that in \\" the backslashes pair up and the
                // quote counts as bare.
                ++i;
            } else {
                Check(label[i] != '"', "unescaped quote in a label");
            }
        }
    }

    HostStatus h;
    h.address = "10.1.1.1";
    h.title = text;
    h.model = text;
    const std::string page = RenderProbeMetrics(h);
    std::size_t infoLines = 0;
    // The leading newline ties the match to the start of a line, so the same words inside a title
    // don't count, but a title that broke its line to forge a second series would.
    for (std::size_t at = page.find("\ntavrin_host_info{"); at != std::string::npos;
         at = page.find("\ntavrin_host_info{", at + 1))
        ++infoLines;
    Check(infoLines == 1, "info series broken");
    Check(page.size() < 4096, "the page grows with the title beyond the cap");
    if (!text.empty())
        Check(page.find("title=\"" + LabelValue(text) + "\"") != std::string::npos,
              "title not in the info series");
    return 0;
}

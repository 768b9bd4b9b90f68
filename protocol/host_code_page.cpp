/*
 * Converts text between the workstation's code page, the hosts' and UTF-8. The strict conversions
 * return what ConvertText gives, while the one for display runs iconv itself, puts a replacement
 * character for each byte it cannot convert and checks the result once more as UTF-8. The setting
 * is asked for on each call, and no state is kept here between calls.
 */
#include "protocol/host_code_page.h"

#include <iconv.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <memory>

#include "protocol/program_settings.h"
#include "protocol/text_codec.h"

namespace tavrin {
namespace {

std::string Upper(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

bool SameCodePage(const std::string& a, const std::string& b) {
    // Case, hyphens and underscores do not count, so "utf-8" equals "UTF8", and GBK, 936 and CP936
    // are one code page.
    const auto canonical = [](const std::string& name) {
        std::string n = Upper(name);
        std::erase(n, '-');
        std::erase(n, '_');
        if (n == "GBK" || n == "936") return std::string("CP936");
        return n;
    };
    return canonical(a) == canonical(b);
}

}  // namespace

std::string CodePageName(std::string_view setting) {
    if (!setting.empty() &&
        std::all_of(setting.begin(), setting.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return "CP" + std::string(setting);
    return std::string(setting);
}

std::string HostCodePage() {
    if (auto value = SettingValue(kHostCodePageVariable, kHostCodePageKey);
        value && !value->empty())
        return CodePageName(*value);
    return kDefaultHostCodePage;
}

std::optional<std::string> LocalToHost(std::string_view local) {
    const std::string from = AnsiCodePage(), to = HostCodePage();
    // With one code page on both sides the bytes pass through unchecked, even those that are not
    // valid in it.
    if (SameCodePage(from, to)) return std::string(local);
    return ConvertText(from, to, local);
}

std::optional<std::string> HostToLocal(std::string_view host) {
    const std::string from = HostCodePage(), to = AnsiCodePage();
    if (SameCodePage(from, to)) return std::string(host);
    return ConvertText(from, to, host);
}

std::optional<std::string> Utf8ToHost(std::string_view utf8) {
    return ConvertText("UTF-8", HostCodePage(), utf8);
}

// i must be below s.size(): the lead byte is read before the length is checked.
std::size_t WellFormedUtf8Length(std::string_view s, std::size_t i) {
    const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[i + k]); };
    const unsigned char c = b(0);
    // Bytes 0x80 to 0xBF only continue a sequence, 0xC0 and 0xC1 could only start overlong forms,
    // and 0xF5 and above would lie beyond U+10FFFF.
    const std::size_t n = c < 0x80   ? 1
                          : c < 0xc2 ? 0
                          : c < 0xe0 ? 2
                          : c < 0xf0 ? 3
                          : c < 0xf5 ? 4
                                     : 0;
    if (n == 0 || i + n > s.size()) return 0;
    for (std::size_t k = 1; k < n; ++k)
        if ((b(k) & 0xc0) != 0x80) return 0;
    // The second byte settles what the lead byte leaves open: E0 80 would be overlong and ED A0 80
    // the surrogate U+D800. In the four-byte check below, F0 80 is overlong and F4 90 is already
    // above U+10FFFF.
    if (n == 3 && ((c == 0xe0 && b(1) < 0xa0) || (c == 0xed && b(1) >= 0xa0))) return 0;
    if (n == 4 && ((c == 0xf0 && b(1) < 0x90) || (c == 0xf4 && b(1) >= 0x90))) return 0;
    return n;
}

namespace {

// glibc's UTF-8 decoder passes some ill-formed input through (five-byte forms): what the
// conversion gave is checked once more, each byte of an ill-formed sequence as U+FFFD.
std::string WellFormed(std::string text) {
    std::size_t i = 0;
    // Measures the well-formed prefix; when it reaches the end, the text goes back as it is and no
    // second string is built.
    for (std::size_t n = 0; i < text.size() && (n = WellFormedUtf8Length(text, i)) > 0;) i += n;
    if (i == text.size()) return text;
    std::string out = text.substr(0, i);
    while (i < text.size()) {
        const std::size_t n = WellFormedUtf8Length(text, i);
        if (n == 0) {
            out += "\uFFFD";
            ++i;
        } else {
            out.append(text, i, n);
            i += n;
        }
    }
    return out;
}

}  // namespace

std::string HostToUtf8ForDisplay(std::string_view host) {
    const std::string codePage = HostCodePage();
    const iconv_t raw = iconv_open("UTF-8", codePage.c_str());
    // iconv_open's failure value. NOLINTNEXTLINE(performance-no-int-to-ptr)
    if (raw == reinterpret_cast<iconv_t>(-1)) {
        // An unknown code page: ASCII shows, every other byte is a replacement character.
        std::string out;
        for (const char c : host)
            out += static_cast<unsigned char>(c) < 0x80 ? std::string(1, c) : "\uFFFD";
        return out;
    }
    const std::unique_ptr<void, int (*)(iconv_t)> cd(raw, iconv_close);
    std::string out;
    char buffer[256];
    char* in = const_cast<char*>(host.data());
    std::size_t inLeft = host.size();
    while (inLeft > 0) {
        char* dst = buffer;
        std::size_t outLeft = sizeof buffer;
        const std::size_t r = iconv(raw, &in, &inLeft, &dst, &outLeft);
        out.append(buffer, static_cast<std::size_t>(dst - buffer));
        // E2BIG only means that the 256-byte buffer is full: in and inLeft have moved on, so the
        // loop continues with the buffer emptied.
        if (r != static_cast<std::size_t>(-1) || errno == E2BIG) continue;
        // EILSEQ or a cut-off last character: one replacement character for the byte.
        out += "\uFFFD";
        ++in;
        --inLeft;
        // A call without input puts the descriptor back into its initial state, so the failed
        // sequence does not affect the next byte.
        iconv(raw, nullptr, nullptr, nullptr, nullptr);
    }
    return WellFormed(std::move(out));
}

}  // namespace tavrin

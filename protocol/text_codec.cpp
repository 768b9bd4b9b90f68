#include "protocol/text_codec.h"

#include <iconv.h>
#include <langinfo.h>

#include <bit>
#include <cerrno>
#include <climits>
#include <cstring>
#include <cwchar>
#include <memory>

namespace tavrin {
namespace {

// Position of the first byte equal to separator that starts a character of the locale's
// code page, or npos. Bytes that do not form a valid character are stepped over one by one.
std::size_t FindSeparator(std::string_view text, char separator) {
    std::mbstate_t state{};
    std::size_t i = 0;
    while (i < text.size()) {
        const std::size_t n = std::mbrlen(text.data() + i, text.size() - i, &state);
        if (n == static_cast<std::size_t>(-1) || n == static_cast<std::size_t>(-2) || n == 0) {
            state = std::mbstate_t{};
            if (text[i] == separator) return i;
            ++i;
            continue;
        }
        if (n == 1 && text[i] == separator) return i;
        i += n;
    }
    return std::string_view::npos;
}

bool IsAtoiSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

struct IconvCloser {
    void operator()(void* cd) const { iconv_close(static_cast<iconv_t>(cd)); }
};

const char* Utf16Name() {
    return std::endian::native == std::endian::little ? "UTF-16LE" : "UTF-16BE";
}

std::optional<std::string> Convert(const char* from, const char* to, const char* data,
                                   std::size_t size) {
    const iconv_t raw = iconv_open(to, from);
    // iconv_open's failure value. NOLINTNEXTLINE(performance-no-int-to-ptr)
    if (raw == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
    const std::unique_ptr<void, IconvCloser> cd(raw);

    std::string out(size * 4 + 16, '\0');
    char* in = const_cast<char*>(data);
    std::size_t inLeft = size;
    std::size_t used = 0;
    bool flushing = false;
    for (;;) {
        char* dst = out.data() + used;
        std::size_t outLeft = out.size() - used;
        const std::size_t r = flushing ? iconv(raw, nullptr, nullptr, &dst, &outLeft)
                                       : iconv(raw, &in, &inLeft, &dst, &outLeft);
        used = out.size() - outLeft;
        if (r != static_cast<std::size_t>(-1)) {
            if (flushing) break;
            flushing = true;  // emit any shift sequence of a stateful target
            continue;
        }
        if (errno != E2BIG) return std::nullopt;  // EILSEQ or an incomplete last character
        out.resize(out.size() * 2);
    }
    out.resize(used);
    return out;
}

}  // namespace

int AtoiPrefix(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && IsAtoiSpace(text[i])) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    // Saturates like the workstation's C library does for out-of-range values.
    long long value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + (text[i] - '0');
        if (value > static_cast<long long>(INT_MAX) + 1)
            value = static_cast<long long>(INT_MAX) + 1;
    }
    if (negative) return value > INT_MAX ? INT_MIN : static_cast<int>(-value);
    return value > INT_MAX ? INT_MAX : static_cast<int>(value);
}

int SplitNumberList(std::string_view text, char separator, std::vector<std::string>& list) {
    // The text is a C string: it ends at its first zero byte.
    text = text.substr(0, text.find('\0'));
    if (text.empty()) return -1;
    // The description's recursion on the rest, written as a loop.
    for (;;) {
        const std::size_t p = FindSeparator(text, separator);
        list.push_back(std::to_string(AtoiPrefix(text.substr(0, p))));
        if (p == std::string_view::npos) break;
        text = text.substr(p + 1);
        if (text.empty()) break;
    }
    return 0;
}

std::string AnsiCodePage() {
    std::string name = nl_langinfo(CODESET);
    // The plain C/POSIX locale (what Debian gives services and bare shells) reports ASCII;
    // the texts of this system are never restricted to ASCII, so take it as UTF-8.
    if (name.empty() || name == "ANSI_X3.4-1968" || name == "ASCII") return "UTF-8";
    return name;
}

std::optional<std::u16string> AnsiToWide(std::string_view ansi) {
    const std::optional<std::string> bytes =
        Convert(AnsiCodePage().c_str(), Utf16Name(), ansi.data(), ansi.size());
    if (!bytes) return std::nullopt;
    std::u16string wide(bytes->size() / 2, u'\0');
    std::memcpy(wide.data(), bytes->data(), wide.size() * 2);
    return wide;
}

std::optional<std::string> WideToUtf8(std::u16string_view wide) {
    return Convert(Utf16Name(), "UTF-8", reinterpret_cast<const char*>(wide.data()),
                   wide.size() * 2);
}

std::optional<std::string> AnsiToUtf8(std::string_view ansi) {
    return Convert(AnsiCodePage().c_str(), "UTF-8", ansi.data(), ansi.size());
}

std::optional<std::string> Utf8ToAnsi(std::string_view utf8) {
    return Convert("UTF-8", AnsiCodePage().c_str(), utf8.data(), utf8.size());
}

std::optional<std::string> ConvertText(const std::string& fromCodePage,
                                       const std::string& toCodePage, std::string_view text) {
    return Convert(fromCodePage.c_str(), toCodePage.c_str(), text.data(), text.size());
}

}  // namespace tavrin

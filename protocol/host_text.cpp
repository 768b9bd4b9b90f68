#include "protocol/host_text.h"

#include "protocol/host_code_page.h"

namespace tavrin {
namespace {

// Whether the sequence at s[i] (length n) is one of the characters ReplaceControls replaces.
bool Unsafe(const std::string& s, std::size_t i, std::size_t n) {
    const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[i + k]); };
    if (n == 1) return b(0) < 0x20 || b(0) == 0x7f;
    if (n == 2) return (b(0) == 0xc2 && b(1) < 0xa0) || (b(0) == 0xd8 && b(1) == 0x9c);
    if (n == 3 && b(0) == 0xe2 && b(1) == 0x80)
        return b(2) == 0x8e || b(2) == 0x8f || (b(2) >= 0xaa && b(2) <= 0xae);
    if (n == 3 && b(0) == 0xe2 && b(1) == 0x81) return b(2) >= 0xa6 && b(2) <= 0xa9;
    return false;
}

}  // namespace

std::string HostTextForOutput(std::string_view hostBytes) {
    // A character of any code page is at most four bytes: more than this cannot fit the cap.
    std::string text = HostToUtf8ForDisplay(hostBytes.substr(0, 4 * kHostTextCap));
    if (text.size() <= kHostTextCap) return text;
    std::size_t cut = kHostTextCap;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xc0) == 0x80) --cut;
    text.resize(cut);
    return text;
}

std::string ReplaceControls(const std::string& utf8) {
    std::string out;
    out.reserve(utf8.size());
    for (std::size_t i = 0; i < utf8.size();) {
        const std::size_t n = WellFormedUtf8Length(utf8, i);
        if (n == 0 || Unsafe(utf8, i, n))
            out += '?';
        else
            out.append(utf8, i, n);
        i += n == 0 ? 1 : n;
    }
    return out;
}

}  // namespace tavrin

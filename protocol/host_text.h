#pragma once
// Texts that come from hosts (a title, a discovery reply's model) are outside input for every
// program that shows them: what they may become is decided here. A host's text is decoded and
// capped once, where it is read, so nothing repeats a long one; whatever shows it then makes
// it safe for its reader (ReplaceControls for a terminal or a label, more for a spreadsheet).

#include <cstddef>
#include <string>
#include <string_view>

namespace tavrin {

// The most bytes of UTF-8 a host text keeps (a longer one is cut at a character boundary).
inline constexpr std::size_t kHostTextCap = 256;

// The host's bytes (the hosts' code page) as UTF-8, invalid bytes as U+FFFD, at most
// kHostTextCap bytes. Only the first bytes of a huge text are decoded.
std::string HostTextForOutput(std::string_view hostBytes);

// Control characters (C0, DEL, C1) and the bidirectional controls (U+200E, U+200F, U+061C,
// U+202A..U+202E, U+2066..U+2069) each become '?', one column as before, so no text moves a
// terminal's cursor, retitles its window, or reorders what is shown around it; a byte that
// starts no well-formed UTF-8 sequence becomes '?' too.
std::string ReplaceControls(const std::string& utf8);

}  // namespace tavrin

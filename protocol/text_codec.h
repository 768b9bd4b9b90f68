#pragma once
// Text helpers: the number-list splitter and the code-page converters.
//
// The workstation's code page is the locale's character set (nl_langinfo(CODESET) after
// setlocale(LC_ALL, "") in main); conversions go through iconv.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavrin {

// Appends the "%d" text of atoi() of each separator-delimited part (multi-byte aware in the
// code page: a trail byte never matches). Empty text: appends nothing, returns -1; else 0.
int SplitNumberList(std::string_view text, char separator, std::vector<std::string>& list);

// atoi() semantics on a byte string that need not be zero-terminated.
int AtoiPrefix(std::string_view text);

// The name of the workstation's code page, e.g. "UTF-8" or "GBK". The plain C/POSIX locale
// (ASCII, what Debian gives services) counts as UTF-8.
std::string AnsiCodePage();

// Code page <-> UTF-16 <-> UTF-8. std::nullopt on a conversion failure.
std::optional<std::u16string> AnsiToWide(std::string_view ansi);
std::optional<std::string> WideToUtf8(std::u16string_view wide);
// Convenience for the user interfaces (Qt speaks UTF-8/UTF-16).
std::optional<std::string> AnsiToUtf8(std::string_view ansi);
std::optional<std::string> Utf8ToAnsi(std::string_view utf8);

// Between any two code pages iconv knows (names as iconv takes them). std::nullopt on a
// conversion failure or an unknown name.
std::optional<std::string> ConvertText(const std::string& fromCodePage,
                                       const std::string& toCodePage, std::string_view text);

}  // namespace tavrin

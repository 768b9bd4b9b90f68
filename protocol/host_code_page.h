#pragma once
// The hosts' code page: the Windows ANSI code page the recording hosts keep their texts in
// (Chinese hosts: GBK, code page 936), which need not be the workstation's (a Linux desktop
// is UTF-8). Every text to or from a host goes through it: the Basic credentials, the title,
// the values read, the model text of a discovery reply.
//
// Setting: TAVRIN_HOST_CODE_PAGE, config key "host-code-page" (program_settings.h): a number
// (936, 950, 932, 949, 1251, 1252, ...) or a name iconv knows (GBK, CP936, UTF-8, ...).
// Default: GBK (CP936) whatever the workstation's locale: the hosts keep their texts in it,
// and an English or C.UTF-8 desktop must still read their titles and send their logins.

#include <optional>
#include <string>
#include <string_view>

namespace tavrin {

inline constexpr const char* kHostCodePageVariable = "TAVRIN_HOST_CODE_PAGE";
inline constexpr const char* kHostCodePageKey = "host-code-page";

// The iconv name for a setting's value: "936" -> "CP936"; a name stays as written.
std::string CodePageName(std::string_view setting);

inline constexpr const char* kDefaultHostCodePage = "CP936";

// The code page in use now (the setting, else kDefaultHostCodePage).
std::string HostCodePage();

// The workstation's code page (text_codec.h: AnsiCodePage) <-> the hosts'. std::nullopt
// when a character has no form in the other.
std::optional<std::string> LocalToHost(std::string_view local);
std::optional<std::string> HostToLocal(std::string_view host);

// Length of the well-formed UTF-8 sequence at s[i] (no overlong form, no surrogate, at most
// U+10FFFF), 0 when none starts there (a stray, cut or ill-formed byte).
std::size_t WellFormedUtf8Length(std::string_view s, std::size_t i);

// Host bytes -> UTF-8 for showing: what is not valid in the code page becomes U+FFFD, one per
// byte, so nothing is lost from sight and nothing fails.
std::string HostToUtf8ForDisplay(std::string_view host);
// UTF-8 -> host bytes; std::nullopt when a character has no form in the code page.
std::optional<std::string> Utf8ToHost(std::string_view utf8);

}  // namespace tavrin

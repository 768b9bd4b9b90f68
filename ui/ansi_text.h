#pragma once
// Texts that travel to the host, the credential store or the console's command line are byte
// strings in the workstation's code page; widgets hold Unicode. These convert between them.

#include <QString>
#include <string>
#include <string_view>

namespace tavrin::ui {

// Bytes that are not valid in the code page show one character per byte (Latin-1).
QString FromAnsi(std::string_view text);
// Characters the code page cannot hold are sent as their UTF-8 bytes rather than dropped.
std::string ToAnsi(const QString& text);

// The same for texts in the hosts' code page (host_code_page.h). Bytes that are not valid in
// it show as replacement characters; a text that went to a widget unchanged must go back as
// the bytes it came from, not through ToHost.
QString FromHost(std::string_view text);
// Characters the hosts' code page cannot hold are sent as their UTF-8 bytes.
std::string ToHost(const QString& text);

}  // namespace tavrin::ui

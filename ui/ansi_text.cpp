#include "ui/ansi_text.h"

#include <optional>

#include "protocol/host_code_page.h"
#include "protocol/text_codec.h"

namespace tavrin::ui {

QString FromAnsi(std::string_view text) {
    if (const std::optional<std::string> utf8 = AnsiToUtf8(text))
        return QString::fromStdString(*utf8);
    return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}

std::string ToAnsi(const QString& text) {
    const std::string utf8 = text.toStdString();
    return Utf8ToAnsi(utf8).value_or(utf8);
}

QString FromHost(std::string_view text) {
    return QString::fromStdString(HostToUtf8ForDisplay(text));
}

std::string ToHost(const QString& text) {
    const std::string utf8 = text.toStdString();
    return Utf8ToHost(utf8).value_or(utf8);
}

}  // namespace tavrin::ui

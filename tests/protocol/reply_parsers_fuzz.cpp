// The reply parsers of the request forms and of the UDP replies, on arbitrary bodies.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "protocol/request_forms.h"
#include "protocol/udp_messages.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const std::size_t skip = data[0] == 0xff ? SIZE_MAX - data[0] : data[0];
    const std::string_view body(reinterpret_cast<const char*>(data) + 1, size - 1);

    std::string out = "untouched";
    const bool found = tavrin::ExtractAfterOk(body, skip, out);
    if (found != tavrin::ContainsOk(body)) std::abort();
    if (!found && out != "untouched") std::abort();
    if (found) {
        const std::size_t offset = body.find("OK") + 2 + 2 + std::min<std::size_t>(skip, size);
        if (offset >= body.size() ? !out.empty() : out != body.substr(offset)) std::abort();
    }

    const std::string_view text = tavrin::ReplyText(body);
    if (text.find('\0') != std::string_view::npos || body.substr(0, text.size()) != text)
        std::abort();
    if (!tavrin::ReplyTextEquals(body, text)) std::abort();
    return 0;
}

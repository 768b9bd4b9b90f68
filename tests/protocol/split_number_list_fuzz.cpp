// SplitNumberList on arbitrary texts and separators: every part is the decimal text of an int,
// and there is never more than one part per separator byte plus one.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "text_codec.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const char separator = static_cast<char>(data[0]);
    const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
    const std::string_view cString = text.substr(0, text.find('\0'));

    std::vector<std::string> list;
    const int result = tavrin::SplitNumberList(text, separator, list);
    if (result != (cString.empty() ? -1 : 0)) std::abort();
    if (cString.empty() != list.empty()) std::abort();
    const auto separators =
        static_cast<std::size_t>(std::count(cString.begin(), cString.end(), separator));
    if (list.size() > separators + 1) std::abort();
    for (const std::string& part : list)
        if (std::to_string(std::atoi(part.c_str())) != part) std::abort();
    if (separator != '\0' && separators == 0 && !cString.empty() &&
        list != std::vector<std::string>{std::to_string(tavrin::AtoiPrefix(cString))})
        std::abort();
    return 0;
}

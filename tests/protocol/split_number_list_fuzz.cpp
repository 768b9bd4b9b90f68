// SplitNumberList on arbitrary texts and separators: every part is the decimal text of an int,
// and there is never more than one part per separator byte plus one.
#include <algorithm>
#include <clocale>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/text_codec.h"

// TAVRIN_FUZZ_LOCALE: the run is in that locale (a multi-byte code page such as GBK), or it
// does not run. There a separator byte that is the second byte of a character does not split.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    const char* want = std::getenv("TAVRIN_FUZZ_LOCALE");
    if (want == nullptr) return 0;
    if (std::setlocale(LC_ALL, want) == nullptr || MB_CUR_MAX < 2) std::abort();
    std::vector<std::string> list;
    tavrin::SplitNumberList("1\x81@2", '@', list);  // 0x81 0x40 is one GBK character
    if (list != std::vector<std::string>{"1"}) std::abort();
    return 0;
}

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

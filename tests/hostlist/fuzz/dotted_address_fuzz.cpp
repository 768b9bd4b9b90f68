// The double-click rule against sscanf("%d . %d . %d . %d %c") with the values in 0..255, on
// texts where sscanf is defined (no zero byte, no digit run long enough to overflow an int).
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "hostlist/host_list.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const bool accepted = tavrin::hostlist::IsDottedHostAddress(text);
    if (text.find('\0') != std::string::npos) {
        if (accepted) std::abort();
        return 0;
    }
    std::size_t run = 0;
    for (char c : text) {
        run = std::isdigit(static_cast<unsigned char>(c)) ? run + 1 : 0;
        if (run > 9) return 0;
    }
    int a = -1, b = -1, c = -1, d = -1;
    char after = 0;
    const int n = std::sscanf(text.c_str(), "%d . %d . %d . %d %c", &a, &b, &c, &d, &after);
    const auto byte = [](int v) { return v >= 0 && v <= 255; };
    const bool expected = n == 4 && byte(a) && byte(b) && byte(c) && byte(d);
    if (accepted != expected) std::abort();
    return 0;
}

#include "ui/qt_arguments.h"

#include <cstdlib>
#include <cstring>

namespace tavrin::ui {
namespace {

bool Set(const char* name) {
    const char* value = std::getenv(name);
    return value && *value;
}

}  // namespace

QtArguments::QtArguments(int argc, char** argv) {
    qt_.emplace_back(argc > 0 && argv[0] ? argv[0] : "");
    int first = 1;
    if (argc > 2 && std::strcmp(argv[1], "-platform") == 0) {
        qt_.emplace_back("-platform");
        qt_.emplace_back(argv[2]);
        first = 3;
    } else if (!Set("QT_QPA_PLATFORM") && Set("WAYLAND_DISPLAY")) {
        qt_.emplace_back("-platform");
        qt_.emplace_back("xcb");
    }
    for (int i = first; i < argc; ++i) own_.emplace_back(argv[i]);
    for (std::string& a : qt_) pointers_.push_back(a.data());
    argc_ = static_cast<int>(pointers_.size());
    pointers_.push_back(nullptr);
}

std::vector<std::string> QtArguments::qtOptions() const {
    return std::vector<std::string>(qt_.begin() + 1, qt_.end());
}

}  // namespace tavrin::ui

#include "ctl/progress.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace tavrin::ctl {

namespace {
constexpr int kBarWidth = 30;
}

Progress::Progress(const char* what) : what_(what), enabled_(::isatty(2) == 1) {}

Progress::~Progress() { Clear(); }

void Progress::Show(double share, const std::string& detail) {
    if (!enabled_ || std::chrono::steady_clock::now() - start_ < std::chrono::seconds(1)) return;
    const int filled = std::clamp(static_cast<int>(std::lround(share * kBarWidth)), 0, kBarWidth);
    std::fprintf(stderr, "\r%s [%s%s] %s ", what_, std::string(filled, '#').c_str(),
                 std::string(kBarWidth - filled, ' ').c_str(), detail.c_str());
    std::fflush(stderr);
    drawn_ = true;
}

void Progress::Count(std::size_t done, std::size_t count) {
    Show(count ? static_cast<double>(done) / static_cast<double>(count) : 1.0,
         std::to_string(done) + "/" + std::to_string(count));
}

void Progress::Clear() {
    if (!drawn_) return;
    std::fprintf(stderr, "\r\033[K");
    std::fflush(stderr);
    drawn_ = false;
}

std::string ProbedText(std::size_t probed, std::size_t count, std::size_t found) {
    return std::to_string(probed) + "/" + std::to_string(count) + " addresses, " +
           std::to_string(found) + " found";
}

}  // namespace tavrin::ctl

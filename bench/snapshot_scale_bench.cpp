// What /snapshot?width=N costs serve's thread: ScaleJpeg on kept snapshots, timed.
//   snapshot_scale_bench [--rounds N] FILE.jpg WIDTH [FILE.jpg WIDTH]...
// One line per pair: "scale WxH -> N: median M ms, max X ms, B bytes -> b bytes".

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bench/stats.h"
#include "ctl/snapshot_scale.h"

int main(int argc, char** argv) {
    int rounds = 50;
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() >= 2 && args[0] == "--rounds") {
        rounds = std::stoi(args[1]);
        args.erase(args.begin(), args.begin() + 2);
    }
    if (args.empty() || args.size() % 2 != 0 || rounds < 1) {
        std::fprintf(stderr, "usage: snapshot_scale_bench [--rounds N] FILE.jpg WIDTH...\n");
        return 2;
    }
    for (std::size_t i = 0; i < args.size(); i += 2) {
        std::ifstream in(args[i], std::ios::binary);
        const std::string jpeg{std::istreambuf_iterator<char>(in),
                               std::istreambuf_iterator<char>()};
        const int width = std::stoi(args[i + 1]);
        std::vector<double> ms;
        std::size_t bytes = 0;
        for (int r = 0; r < rounds; ++r) {
            const auto start = std::chrono::steady_clock::now();
            const auto scaled = tavrin::ctl::ScaleJpeg(jpeg, width);
            ms.push_back(1000 * tavrin::bench::Seconds(std::chrono::steady_clock::now() - start));
            if (!scaled) {
                std::fprintf(stderr, "%s: cannot be scaled\n", args[i].c_str());
                return 1;
            }
            bytes = scaled->size();
        }
        std::printf("scale %s -> %d: median %.2f ms, max %.2f ms, %zu bytes -> %zu bytes\n",
                    args[i].c_str(), width, tavrin::bench::Median(ms), tavrin::bench::Max(ms),
                    jpeg.size(), bytes);
    }
    return 0;
}

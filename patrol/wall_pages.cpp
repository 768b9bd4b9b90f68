/*
 * Turns counts of hosts and tiles into grids and page ranges, holding no state. PageOf takes its
 * page total from PageCount, so both agree on the last page.
 */
#include "patrol/wall_pages.h"

#include <charconv>

namespace tavrin::patrol {

GridSize DefaultGrid(std::size_t hosts) {
    // 5 hosts: 1 and 4 tiles are too few, so side ends at 3; 17 hosts stop at 4.
    int side = 1;
    while (side < kLargestDefaultSide && static_cast<std::size_t>(side) * side < hosts) ++side;
    return {side, side};
}

std::optional<GridSize> ParseGrid(std::string_view text) {
    const std::size_t x = text.find_first_of("xX");
    if (x == std::string_view::npos) return std::nullopt;
    auto side = [](std::string_view part) -> std::optional<int> {
        int value = 0;
        const auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), value);
        // from_chars stops at the first foreign character, so the end check refuses the "3x2" left
        // over from "4x3x2".
        if (part.empty() || ec != std::errc{} || end != part.data() + part.size() || value < 1 ||
            value > kLargestSide)
            return std::nullopt;
        return value;
    };
    const auto columns = side(text.substr(0, x));
    const auto rows = side(text.substr(x + 1));
    if (!columns || !rows) return std::nullopt;
    return GridSize{*columns, *rows};
}

int PageCount(std::size_t hosts, int perPage) {
    if (perPage < 1 || hosts == 0) return 1;
    return static_cast<int>((hosts + perPage - 1) / perPage);
}

PageSpan PageOf(int page, std::size_t hosts, int perPage) {
    if (perPage < 1) return {};
    const int pages = PageCount(hosts, perPage);
    // C++ remainders keep the sign, so adding pages turns page -1 of 3 into 2.
    page = ((page % pages) + pages) % pages;
    const std::size_t first = static_cast<std::size_t>(page) * perPage;
    if (first >= hosts) return {first, 0};
    return {first, std::min<std::size_t>(perPage, hosts - first)};
}

int StepPage(int page, int step, int pages) {
    if (pages < 1) return 0;
    return (((page + step) % pages) + pages) % pages;
}

}  // namespace tavrin::patrol

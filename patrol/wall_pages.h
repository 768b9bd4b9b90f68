#pragma once
// The wall's arithmetic: how many tiles a page has and which hosts a page shows. Pure, so the
// tables of cases need no window.

#include <cstddef>
#include <optional>
#include <string_view>

namespace tavrin::patrol {

struct GridSize {
    int columns = 1;
    int rows = 1;
    int tiles() const { return columns * rows; }
    bool operator==(const GridSize&) const = default;
};

// The default page: the smallest square grid that holds every host, at most 4x4 (more hosts
// make pages); no host still gets one tile's grid.
inline constexpr int kLargestDefaultSide = 4;
GridSize DefaultGrid(std::size_t hosts);

// "CxR", C and R from 1 to kLargestSide.
inline constexpr int kLargestSide = 8;
std::optional<GridSize> ParseGrid(std::string_view text);

// Pages of `hosts` in pages of `perPage` tiles: at least one page (an empty wall has one).
int PageCount(std::size_t hosts, int perPage);
// The first host of page (wrapped into range) and how many it shows.
struct PageSpan {
    std::size_t first = 0;
    std::size_t count = 0;
};
PageSpan PageOf(int page, std::size_t hosts, int perPage);
// The page after (step 1) or before (-1) page, round the end.
int StepPage(int page, int step, int pages);

}  // namespace tavrin::patrol

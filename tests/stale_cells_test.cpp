// Numbers a damaged decode left partly stale, told from numbers that prove
// a repeat, a reorder or a drop.
#include "tools/check/stale_cells.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace {

struct StaleCase {
  const char* what;
  std::vector<int64_t> shown;
  int64_t before, floor;
  std::optional<int64_t> after;
  bool stale;
};

TEST(StaleCells, ExplainsOnlyWhatStaleCellsCanShow) {
  const StaleCase cases[] = {
      // 121 to 124 with the tens cell of 119 left: then 125 in step.
      {"tens left", {111, 112, 113, 114}, 119, 120, 125, true},
      {"tens left, next unknown", {111, 112}, 119, 120, std::nullopt, true},
      // A hundreds cell left at 0 across a long unreadable run.
      {"hundreds left", {50, 51}, 26, 149, 160, true},
      // No room for four rising numbers between 119 and 124.
      {"no room", {111, 112, 113, 114}, 119, 120, 124, false},
      // 11 after 12 in a plain reorder: no number between 12 and 13.
      {"reorder", {11}, 12, 13, 13, false},
      // Forward only: the frames read may simply be what they show.
      {"forward", {37}, 29, 30, std::nullopt, false},
      // A units cell that shows neither the truth's digit nor the old one.
      {"other digit", {113}, 119, 120, 121, false},
      // A loop back to 19, and 1 after 2 in a swap, would need a cell left
      // stale over ten frames or a hundred lost.
      {"loop back", {19, 20}, 28, 29, std::nullopt, false},
      {"swap", {1}, 2, 3, std::nullopt, false},
      {"negative", {-3}, 5, 6, std::nullopt, false},
      {"too far", {11}, 19, 20, 5000, false},
  };
  for (const StaleCase& c : cases) {
    EXPECT_EQ(StaleCellsExplain(c.shown, c.before, c.floor, c.after, 3), c.stale) << c.what;
  }
}

}  // namespace

// The grid a picture's stamps show: pictures put together here from tiles
// stamped by the plugin (and tiles left unstamped), the grid found from the
// stamp the whole picture's search finds, and the tiles named.
#include "tools/check/stamp_grid.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <ostream>
#include <vector>

#include "tests/support/plugin_host.h"
#include "tools/check/stamp_search.h"

namespace {

constexpr int kTileWidth = 160, kTileHeight = 90;

// Frame n of a noise clip of frames frames, stamped by the plugin or not:
// its luma plane.
std::vector<uint8_t> Tile(int frames, int n, bool stamped) {
  PluginHost host;
  const VideoInfo vi = MakeVideoInfo(kTileWidth, kTileHeight, CS_I420, frames);
  PClip clip = new SourceClip(vi, host.env, Sharing::kUnshared);
  if (stamped) clip = host.Stampel(clip, AVSValue(), AVSValue(0));
  const PVideoFrame frame = clip->GetFrame(n, &host.env);
  std::vector<uint8_t> luma(static_cast<size_t>(kTileWidth) * kTileHeight);
  for (int y = 0; y < kTileHeight; ++y) {
    std::copy_n(frame->GetReadPtr() + y * frame->GetPitch(), kTileWidth, &luma[y * kTileWidth]);
  }
  return luma;
}

// A columns x rows grid of tiles, row by row: each the frame count of its
// clip (its stamp's digits), 0 for an unstamped tile.
struct Mosaic {
  int width, height;
  std::vector<uint8_t> luma;
  LumaView View() const { return LumaView{luma.data(), width, height, 0, width, 1, false}; }
};

Mosaic Compose(StampGrid grid, const std::vector<int>& frames, int n) {
  Mosaic m{grid.columns * kTileWidth, grid.rows * kTileHeight, {}};
  m.luma.resize(static_cast<size_t>(m.width) * m.height);
  for (int i = 0; i < grid.columns * grid.rows; ++i) {
    const std::vector<uint8_t> tile = Tile(std::max(frames[i], 200), n, frames[i] > 0);
    const int x0 = (i % grid.columns) * kTileWidth, y0 = (i / grid.columns) * kTileHeight;
    for (int y = 0; y < kTileHeight; ++y) {
      std::copy_n(&tile[y * kTileWidth], kTileWidth, &m.luma[(y0 + y) * m.width + x0]);
    }
  }
  return m;
}

struct GridCase {
  const char* name;
  StampGrid made;
  std::vector<int> frames;  // per tile: its clip's frames, 0 unstamped
  // The grid found and its stamped tiles; columns 0 for none.
  StampGrid found;
  std::vector<bool> stamped;
};

// Named by the case in test lists, not by its bytes.
void PrintTo(const GridCase& c, std::ostream* os) {
  *os << c.name;
}

class GridTest : public ::testing::TestWithParam<GridCase> {};

TEST_P(GridTest, FindsTheGridTheStampsShow) {
  const GridCase& c = GetParam();
  std::vector<Mosaic> frames;
  for (int n : {3, 4, 5}) frames.push_back(Compose(c.made, c.frames, n));
  const LocateResult whole = LocateStamp(frames[0].View(), false);
  ASSERT_TRUE(whole.found.has_value());
  std::vector<LumaView> views;
  for (const Mosaic& m : frames) views.push_back(m.View());
  const std::optional<GridFinding> grid = FindGrid(views, *whole.found);
  if (c.found.columns == 0) {
    EXPECT_FALSE(grid.has_value());
    return;
  }
  ASSERT_TRUE(grid.has_value());
  EXPECT_EQ(grid->grid.columns, c.found.columns);
  EXPECT_EQ(grid->grid.rows, c.found.rows);
  EXPECT_EQ(grid->stamped, c.stamped);
}

// Tiles of clips of 200 frames show 3 digits, of 2,000 frames 4.
INSTANTIATE_TEST_SUITE_P(
    Grids, GridTest,
    ::testing::Values(
        GridCase{"Single", {1, 1}, {200}, {0, 0}, {}},
        GridCase{"BesideUnstamped", {2, 1}, {0, 200}, {0, 0}, {}},
        GridCase{"SideBySide", {2, 1}, {200, 200}, {2, 1}, {true, true}},
        GridCase{"AboveBelowOtherDigits", {1, 2}, {2000, 200}, {1, 2}, {true, true}},
        GridCase{"Quad", {2, 2}, {200, 2000, 200, 200}, {2, 2}, {true, true, true, true}},
        GridCase{"QuadOneBlank", {2, 2}, {0, 200, 200, 200}, {2, 2}, {false, true, true, true}},
        GridCase{"QuadRightColumnOnly", {2, 2}, {0, 200, 0, 200}, {1, 2}, {true, true}},
        GridCase{"Nine",
                 {3, 3},
                 {200, 200, 200, 200, 200, 200, 200, 200, 200},
                 {3, 3},
                 std::vector<bool>(9, true)}),
    [](const ::testing::TestParamInfo<GridCase>& info) { return std::string(info.param.name); });

TEST(TileTest, NamesAndPlaces) {
  struct Case {
    StampGrid grid;
    int column, row;
    const char* name;
  };
  const Case cases[] = {
      {{2, 1}, 1, 0, "right half"},        {{1, 2}, 0, 0, "top half"},
      {{2, 2}, 1, 0, "top right quarter"}, {{2, 2}, 0, 1, "bottom left quarter"},
      {{3, 3}, 1, 1, "centre ninth"},      {{3, 3}, 2, 1, "middle right ninth"},
      {{4, 4}, 2, 1, "row 2, column 3"},
  };
  for (const Case& c : cases) EXPECT_EQ(TileName(c.grid, c.column, c.row), c.name);
  // An uneven picture: every pixel in exactly one tile.
  const std::vector<GridTile> tiles = TilesOf({3, 3}, 100, 50);
  int area = 0;
  for (const GridTile& t : tiles) area += t.width * t.height;
  EXPECT_EQ(area, 100 * 50);
  EXPECT_EQ(tiles.back().x + tiles.back().width, 100);
  EXPECT_EQ(tiles.back().y + tiles.back().height, 50);
}

}  // namespace

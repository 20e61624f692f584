// The regular grids a multiviewer lays several stamped pictures out in (side
// by side, one above the other, 2x2, 3x3, 4x4), and the grid a picture's
// stamps show: each tile is a whole stamped picture, so its stamp sits at
// its bottom corner, where the stamp found in the whole picture sits in its
// own tile.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "tools/check/found_stamp.h"
#include "tools/check/luma_view.h"

struct StampGrid {
  int columns = 1;
  int rows = 1;
};

// The grids tried, coarsest first.
inline constexpr StampGrid kMosaicGrids[] = {{2, 1}, {1, 2}, {2, 2}, {3, 3}, {4, 4}};

struct GridTile {
  int column = 0, row = 0;
  int x = 0, y = 0, width = 0, height = 0;  // in the picture
};

// The tiles of grid over a picture of width x height, row by row; tiles
// split a remainder pixel between them as a stacking filter does not, so
// only evenly divisible pictures line up exactly.
std::vector<GridTile> TilesOf(StampGrid grid, int width, int height);
// Where a tile lies, in words: "top right quarter", "left half",
// "centre ninth", "row 2, column 3".
std::string TileName(StampGrid grid, int column, int row);
// The part of view (a whole picture, firstRow 0) inside tile, as a picture of
// its own.
LumaView TileView(const LumaView& view, const GridTile& tile);

struct GridFinding {
  StampGrid grid;
  std::vector<bool> stamped;  // for each tile of TilesOf(grid, ...)
};

// The grid whose tiles show a stamp like found (in the whole pictures of
// frames, all of one size) at the same place in their own tile and the same
// scale, confidently read in most of frames, in at least two tiles; the one
// with the most such tiles, the fewest tiles among equals. None when no grid
// shows two.
std::optional<GridFinding> FindGrid(const std::vector<LumaView>& frames, const FoundStamp& found);

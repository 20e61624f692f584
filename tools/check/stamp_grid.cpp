#include "tools/check/stamp_grid.h"

#include <algorithm>
#include <cmath>

#include "tools/check/format.h"
#include "tools/check/grey_reader.h"

namespace {

// The tile whose area holds the middle of found's anchored cell: the cell
// the search found first, at the picture's edge.
const GridTile* TileOfStamp(const std::vector<GridTile>& tiles, const FoundStamp& found) {
  const double x = found.right ? found.Right() - found.CellWidth() / 2 : found.left + 1;
  const double y = found.Bottom() - found.CellHeight() / 2;
  for (const GridTile& t : tiles) {
    if (x >= t.x && x < t.x + t.width && y >= t.y && y < t.y + t.height) return &t;
  }
  return nullptr;
}

// found moved from its place in tile from to the same place in tile to,
// with cells cells (a tile's stamp may have a digit more or fewer).
FoundStamp MovedTo(const FoundStamp& found, const GridTile& from, const GridTile& to, int cells) {
  FoundStamp g = found;
  g.cells = cells;
  g.top = found.top - (from.y + from.height) + (to.y + to.height);
  if (found.right) {
    const double gap = (from.x + from.width) - found.Right();
    g.left = to.x + to.width - gap - cells * found.CellWidth();
  } else {
    g.left = found.left - from.x + to.x;
  }
  return g;
}

// Whether most of frames read beyond doubt a stamp like found at its place
// in tile to, with as many cells or one more or fewer.
bool TileReads(const std::vector<LumaView>& frames, const FoundStamp& found, const GridTile& from,
               const GridTile& to) {
  const int width = frames[0].width, height = frames[0].height;
  for (const int cells : {found.cells, found.cells + 1, found.cells - 1}) {
    if (cells < 1 || cells > kMaxStampCells) continue;
    const FoundStamp g = MovedTo(found, from, to, cells);
    if (g.left < to.x || g.Right() > to.x + to.width || g.top < to.y) continue;
    const GreyReader reader(g, width, height);
    if (!reader.Valid()) continue;
    size_t read = 0;
    for (const LumaView& frame : frames) read += reader.Read(frame).readable ? 1 : 0;
    if (2 * read > frames.size()) return true;
  }
  return false;
}

}  // namespace

std::vector<GridTile> TilesOf(StampGrid grid, int width, int height) {
  std::vector<GridTile> tiles;
  for (int r = 0; r < grid.rows; ++r) {
    for (int c = 0; c < grid.columns; ++c) {
      GridTile t;
      t.column = c;
      t.row = r;
      t.x = static_cast<int>(int64_t{width} * c / grid.columns);
      t.y = static_cast<int>(int64_t{height} * r / grid.rows);
      t.width = static_cast<int>(int64_t{width} * (c + 1) / grid.columns) - t.x;
      t.height = static_cast<int>(int64_t{height} * (r + 1) / grid.rows) - t.y;
      tiles.push_back(t);
    }
  }
  return tiles;
}

std::string TileName(StampGrid grid, int column, int row) {
  static const char* const kSide[] = {"left", "right"};
  static const char* const kEnd[] = {"top", "bottom"};
  static const char* const kThird[] = {"left", "middle", "right"};
  static const char* const kThirdRow[] = {"top", "middle", "bottom"};
  if (grid.columns == 2 && grid.rows == 1) return std::string(kSide[column]) + " half";
  if (grid.columns == 1 && grid.rows == 2) return std::string(kEnd[row]) + " half";
  if (grid.columns == 2 && grid.rows == 2) {
    return std::string(kEnd[row]) + " " + kSide[column] + " quarter";
  }
  if (grid.columns == 3 && grid.rows == 3) {
    if (column == 1 && row == 1) return "centre ninth";
    return std::string(kThirdRow[row]) + " " + kThird[column] + " ninth";
  }
  return Format("row %d, column %d", row + 1, column + 1);
}

LumaView TileView(const LumaView& view, const GridTile& tile) {
  LumaView part = view;
  part.first = view.first + static_cast<ptrdiff_t>(tile.y - view.firstRow) * view.stride +
               static_cast<ptrdiff_t>(tile.x) * view.step;
  part.width = tile.width;
  part.height = tile.height;
  part.firstRow = 0;
  return part;
}

std::optional<GridFinding> FindGrid(const std::vector<LumaView>& frames, const FoundStamp& found) {
  if (frames.empty()) return std::nullopt;
  std::optional<GridFinding> best;
  int bestStamps = 1;
  for (const StampGrid grid : kMosaicGrids) {
    const std::vector<GridTile> tiles = TilesOf(grid, frames[0].width, frames[0].height);
    const GridTile* home = TileOfStamp(tiles, found);
    // The stamp found must lie whole in its tile, at the tile's bottom.
    if (!home || found.left < home->x || found.Right() > home->x + home->width ||
        found.top < home->y) {
      continue;
    }
    GridFinding finding{grid, std::vector<bool>(tiles.size(), false)};
    int stamps = 0;
    for (size_t i = 0; i < tiles.size(); ++i) {
      finding.stamped[i] = &tiles[i] == home || TileReads(frames, found, *home, tiles[i]);
      stamps += finding.stamped[i] ? 1 : 0;
    }
    // Coarsest first: a finer grid wins only by more stamps.
    if (stamps > bestStamps) {
      bestStamps = stamps;
      best = std::move(finding);
    }
  }
  return best;
}

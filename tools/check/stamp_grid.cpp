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

// A cell that may be a stamp's, to be read further: as the search takes it.
constexpr double kLooseCell = 0.6;

// What tiles of one size are probed with: found at the same place in
// their own pixels (from the same right or left edge, the same height
// above the bottom), its anchored cell alone, and readers of the block
// with as many cells as found or another count (a tile's stamp may have
// other digits). Built once for every tile of the size.
class TileProbe {
 public:
  TileProbe(const FoundStamp& found, const GridTile& home, int width, int height)
      : width_(width), height_(height) {
    g_ = found;
    g_.top = found.top - (home.y + home.height) + height;
    g_.left = found.right ? found.left - (home.x + home.width) + width : found.left - home.x;
    const double anchored = g_.right ? g_.Right() - g_.CellWidth() : g_.left;
    anchor_ = CellMatcher(anchored, g_.top, g_.scaleX, g_.scaleY, width, height, g_.kernel);
  }
  int Width() const { return width_; }
  int Height() const { return height_; }

  // Whether most of tiles (one tile's pixels in each frame) read beyond
  // doubt a block like found.
  bool Reads(const std::vector<LumaView>& tiles) {
    if (!anchor_.Valid()) return false;
    size_t likely = 0;
    for (const LumaView& tile : tiles) {
      const CellScore s = anchor_.Match(tile);
      likely += s.best >= kLooseCell && s.contrast > 0 ? 1 : 0;
    }
    if (2 * likely <= tiles.size()) return false;
    if (readers_.empty()) {
      // The found count first, then counts further from it; a single cell
      // is too little to tell a stamp by.
      for (int d = 0; d <= kMaxStampCells; ++d) {
        for (const int sign : {1, -1}) {
          const int cells = g_.cells + sign * d;
          if ((d == 0 && sign < 0) || cells < 2 || cells > kMaxStampCells) continue;
          FoundStamp g = g_;
          g.cells = cells;
          if (g_.right) g.left = g_.Right() - cells * g_.CellWidth();
          if (g.left >= 0 && g.Right() <= width_ && g.top >= 0) {
            readers_.emplace_back(g, width_, height_);
          }
        }
      }
    }
    for (const GreyReader& reader : readers_) {
      if (!reader.Valid()) continue;
      size_t read = 0;
      for (const LumaView& tile : tiles) read += reader.Read(tile).readable ? 1 : 0;
      if (2 * read > tiles.size()) return true;
    }
    return false;
  }

 private:
  int width_, height_;
  FoundStamp g_;
  CellMatcher anchor_;
  std::vector<GreyReader> readers_;
};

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
    std::vector<TileProbe> probes;
    int stamps = 0;
    for (size_t i = 0; i < tiles.size(); ++i) {
      const GridTile& t = tiles[i];
      if (&t != home) {
        auto probe = std::find_if(probes.begin(), probes.end(), [&](const TileProbe& p) {
          return p.Width() == t.width && p.Height() == t.height;
        });
        if (probe == probes.end())
          probe = probes.emplace(probes.end(), found, *home, t.width, t.height);
        std::vector<LumaView> views;
        for (const LumaView& frame : frames) views.push_back(TileView(frame, t));
        if (!probe->Reads(views)) continue;
      }
      finding.stamped[i] = true;
      ++stamps;
    }
    // Coarsest first: a finer grid wins only by more stamps.
    if (stamps > bestStamps) {
      bestStamps = stamps;
      best = std::move(finding);
    }
  }
  return best;
}

#include "tools/check/window_edges.h"

#include <algorithm>
#include <cstdlib>

namespace {

// A boundary between two rows or columns at least this strong, in luma
// levels, and stronger than those beside it, is a line there.
constexpr int kLineStep = 12;
// Columns taken together when looking for a line along a row: a run is
// a line where most of its columns are.
constexpr int kRun = 16;
constexpr int kRunLines = 11;
// Runs an edge takes at least, and gaps of one run it bridges.
constexpr int kLeastRuns = 5;
// How far from a run's end the video's side edge is looked for, and over
// how many rows above the bottom.
constexpr int kSideReach = kRun + 8;
constexpr int kSideRows = 32;
// The least stamp's corner: its last cell at a third of its size, and the
// black and white it shows there at least.
constexpr int kCornerRows = 5;
constexpr int kCornerColumns = 10;
constexpr int kStampRange = 96;
// What a corner holding black and white counts for beside its lines.
constexpr int kStampLikeScore = 2 * kSideRows;

int Step(const LumaView& view, int x0, int y0, int x1, int y1) {
  return std::abs(view.At(x0, y0) - view.At(x1, y1));
}

// Whether the rows above and below row y differ along a line at column x.
bool RowLine(const LumaView& view, int x, int y) {
  const int g = Step(view, x, y - 1, x, y);
  if (g < kLineStep) return false;
  const int above = y - 2 >= view.firstRow ? Step(view, x, y - 2, x, y - 1) : 0;
  const int below = y + 1 < view.height ? Step(view, x, y, x, y + 1) : 0;
  return g > above && g > below;
}

// The column nearest guess whose boundary with the column left of it is a
// line over most of the rows above bottom; guess when none is.
int SideEdge(const LumaView& view, int guess, int bottom) {
  const int top = std::max(view.firstRow, bottom - kSideRows);
  int best = guess, bestLines = (bottom - top) / 2;
  for (int x = std::max(1, guess - kSideReach); x <= std::min(view.width - 1, guess + kSideReach);
       ++x) {
    int lines = 0;
    for (int y = top; y < bottom; ++y) {
      const int g = Step(view, x - 1, y, x, y);
      const int before = x >= 2 ? Step(view, x - 2, y, x - 1, y) : 0;
      const int after = x + 1 < view.width ? Step(view, x, y, x + 1, y) : 0;
      // A line on both sides counts twice, on the video's side only once:
      // what is beside it (a busy desktop) may change as much from column to
      // column.
      if (g >= kLineStep) lines += (g > before ? 1 : 0) + (g > after ? 1 : 0);
    }
    if (lines > bestLines ||
        (lines == bestLines && lines > 0 && std::abs(x - guess) < std::abs(best - guess))) {
      best = x;
      bestLines = lines;
    }
  }
  return best;
}

// Whether the columns left and right of column x differ along a line at
// row y.
bool ColumnLine(const LumaView& view, int x, int y) {
  const int g = Step(view, x - 1, y, x, y);
  if (g < kLineStep) return false;
  const int before = x >= 2 ? Step(view, x - 2, y, x - 1, y) : 0;
  const int after = x + 1 < view.width ? Step(view, x, y, x + 1, y) : 0;
  return g > before && g > after;
}

// The row nearest guess where a line along the rows meets column x from the
// left or from the right, over kSideRows columns.
int BottomEdge(const LumaView& view, int x, int guess) {
  int best = guess, bestLines = kSideRows / 3;
  for (int y = std::max(view.firstRow + 2, guess - kSideReach);
       y <= std::min(view.height - 1, guess + kSideReach); ++y) {
    int before = 0, after = 0;
    for (int i = 1; i <= kSideRows; ++i) {
      if (x - i >= 0) before += RowLine(view, x - i, y) ? 1 : 0;
      if (x + i - 1 < view.width) after += RowLine(view, x + i - 1, y) ? 1 : 0;
    }
    const int lines = std::max(before, after);
    if (lines > bestLines) {
      best = y;
      bestLines = lines;
    }
  }
  return best;
}

// How much the place where bottom row and column x meet looks like a
// video's bottom corner: a line down the picture above it and not below,
// and one along the rows on one side of it only (where a line inside the
// video meets its bottom, the bottom goes on both sides).
int CornerScore(const LumaView& view, int x, int bottom) {
  int above = 0, below = 0, before = 0, after = 0;
  for (int i = 1; i <= kSideRows; ++i) {
    if (x >= 1 && x < view.width) {
      if (bottom - i >= view.firstRow) above += ColumnLine(view, x, bottom - i) ? 1 : 0;
      if (bottom + i - 1 < view.height) below += ColumnLine(view, x, bottom + i - 1) ? 1 : 0;
    }
    if (bottom >= view.firstRow + 2 && bottom < view.height) {
      if (x - i >= 0) before += RowLine(view, x - i, bottom) ? 1 : 0;
      if (x + i - 1 < view.width) after += RowLine(view, x + i - 1, bottom) ? 1 : 0;
    }
  }
  return above - below + std::abs(before - after);
}

// Whether the picture just inside a corner holds black and white, as a
// stamp's block does: the corner's likeliest to hold one.
bool StampLike(const LumaView& view, int x, int bottom) {
  const int top = std::max(view.firstRow, bottom - kCornerRows);
  for (const int from : {x - kCornerColumns, x}) {
    int low = 255, high = 0;
    for (int y = top; y < std::min(bottom, view.height); ++y) {
      for (int c = std::max(0, from); c < std::min(view.width, from + kCornerColumns); ++c) {
        low = std::min(low, view.At(c, y));
        high = std::max(high, view.At(c, y));
      }
    }
    if (high - low >= kStampRange) return true;
  }
  return false;
}

struct Edge {
  PictureEdges edges;
  int length;
  int corner = 0;
};

// Groups runs of kRun samples along a row or column into edges: run r is a
// line where linesIn(r) reaches kRunLines, gaps of one run are bridged, and
// an edge of kLeastRuns runs at least goes to onEdge(first run, last run).
template <typename LinesIn, typename OnEdge>
void LineRuns(int runs, LinesIn linesIn, OnEdge onEdge) {
  int start = -1, last = -1;
  const auto close = [&] {
    if (start >= 0 && last - start + 1 >= kLeastRuns) onEdge(start, last);
    start = last = -1;
  };
  for (int r = 0; r < runs; ++r) {
    if (linesIn(r) >= kRunLines) {
      if (start < 0) start = r;
      last = r;
    } else if (start >= 0 && r - last > 1) {
      close();
    }
  }
  close();
}

// Lines down the picture: a video's side edge, whose bottom end is the
// video's bottom corner.
void SideLines(const LumaView& view, std::vector<Edge>* found) {
  const int first = view.firstRow;
  const int runs = (view.height - first) / kRun;
  if (runs < kLeastRuns) return;
  for (int x = 2; x < view.width; ++x) {
    LineRuns(
        runs,
        [&](int r) {
          int lines = 0;
          for (int y = first + r * kRun; y < first + (r + 1) * kRun; ++y) {
            lines += ColumnLine(view, x, y) ? 1 : 0;
          }
          return lines;
        },
        [&](int start, int last) {
          const int bottom = BottomEdge(view, x, first + (last + 1) * kRun);
          found->push_back({{bottom, x, x}, last - start + 1, 0});
        });
  }
}

}  // namespace

std::vector<PictureEdges> WindowEdges(const LumaView& view, int maxEdges) {
  std::vector<Edge> found;
  for (int y = view.firstRow + 2; y < view.height; ++y) {
    LineRuns(
        view.width / kRun,
        [&](int r) {
          int lines = 0;
          for (int x = r * kRun; x < (r + 1) * kRun; ++x) lines += RowLine(view, x, y) ? 1 : 0;
          return lines;
        },
        [&](int start, int last) {
          const int left = SideEdge(view, start * kRun, y);
          const int right = SideEdge(view, (last + 1) * kRun, y);
          found.push_back({{y, left, right}, last - start + 1, 0});
        });
  }
  SideLines(view, &found);
  // The likeliest corners first; the longer edge of two alike.
  for (Edge& e : found) {
    const PictureEdges& g = e.edges;
    for (const int x : {g.left, g.right}) {
      const int corner =
          CornerScore(view, x, g.bottom) + (StampLike(view, x, g.bottom) ? kStampLikeScore : 0);
      e.corner = std::max(e.corner, corner);
    }
  }
  std::stable_sort(found.begin(), found.end(), [](const Edge& a, const Edge& b) {
    return a.corner != b.corner ? a.corner > b.corner : a.length > b.length;
  });
  std::vector<PictureEdges> edges;
  for (const Edge& e : found) {
    if (static_cast<int>(edges.size()) >= maxEdges) break;
    // A line found twice, or a side edge beside one found before, is one.
    const bool known = std::any_of(edges.begin(), edges.end(), [&](const PictureEdges& k) {
      return std::abs(k.bottom - e.edges.bottom) <= 1 && std::abs(k.left - e.edges.left) <= 2 &&
             std::abs(k.right - e.edges.right) <= 2;
    });
    if (!known) edges.push_back(e.edges);
  }
  return edges;
}

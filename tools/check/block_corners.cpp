#include "tools/check/block_corners.h"

#include <algorithm>
#include <cstdlib>
#include <numeric>

#include "tools/check/found_stamp.h"

namespace {

// A step between neighbouring samples at least this steep, in luma levels,
// is one a stamp's black-and-white glyphs show at any scale searched.
constexpr int kSteep = 32;
// Gaps between steep steps along a row bridged into one run: the black
// between a glyph's strokes and the next cell's at a small scale.
constexpr int kBridge = 2;
// The rows and columns a block takes, from a third of its size to four
// times (kMinStampScale to kMaxStampScale), with a little to spare.
constexpr int kLeastRows = 4;
constexpr int kMostRows = kStampCellRows * 4 + 2;
constexpr int kLeastColumns = 3;
constexpr int kMostColumns = kMaxStampCells * kStampCellColumns * 4 + 8;
// Black and white a block shows, and the share of its samples that are
// steep steps: a glyph's rows cross strokes every few samples.
constexpr int kLeastRange = 112;
constexpr double kLeastDensity = 0.12;

// How far a row's run may start or end from the row above's and still be
// the same block's.
constexpr int kAlongside = kBridge + 2;

struct Run {
  int left, right, y;  // steep steps at columns left to right - 1 of row y
};

// Union-find over runs: runs touching across rows are one patch.
int Root(std::vector<int>* parent, int i) {
  while ((*parent)[i] != i) {
    (*parent)[i] = (*parent)[(*parent)[i]];
    i = (*parent)[i];
  }
  return i;
}

struct Patch {
  int left = 1 << 30, right = -1, top = 1 << 30, bottom = -1;
  int steps = 0;
  int low = 255, high = 0;
  double score = 0;
};

int Step(const LumaView& view, int x, int y) {
  return std::abs(view.At(x + 1, y) - view.At(x, y));
}

// The share of columns left to right - 1 whose step along row y is steep:
// the row below a block's bottom has few.
double SteepShare(const LumaView& view, int y, int left, int right) {
  if (y >= view.height || right <= left) return 0;
  int steep = 0;
  for (int x = left; x < right; ++x) {
    const bool along = x + 1 < view.width && Step(view, x, y) >= kSteep;
    steep += along ? 1 : 0;
  }
  return static_cast<double>(steep) / (right - left);
}

}  // namespace

std::vector<BlockPatch> BlockPatches(const LumaView& view, int maxBlocks) {
  std::vector<Run> runs;
  std::vector<int> steps;  // steep steps in each run
  std::vector<int> parent;
  size_t previousRow = 0, thisRow = 0;
  std::vector<int> row(static_cast<size_t>(std::max(view.width, 0)));
  for (int y = view.firstRow; y < view.height; ++y) {
    // The row's samples once, each compared with the next.
    for (int x = 0; x < view.width; ++x) row[x] = view.At(x, y);
    previousRow = thisRow;
    thisRow = runs.size();
    int start = -1, last = -1, count = 0;
    const auto close = [&] {
      if (start < 0) return;
      runs.push_back({start, last + 2, y});
      steps.push_back(count);
      parent.push_back(static_cast<int>(parent.size()));
      start = -1;
      count = 0;
    };
    for (int x = 0; x + 1 < view.width; ++x) {
      if (std::abs(row[x + 1] - row[x]) < kSteep) continue;
      if (start >= 0 && x - last > kBridge + 1) close();
      if (start < 0) start = x;
      last = x;
      ++count;
    }
    close();
    // Runs of this row that overlap runs of the row above join them.
    size_t k = previousRow;
    for (size_t i = thisRow; i < runs.size(); ++i) {
      while (k < thisRow && runs[k].right < runs[i].left) ++k;
      for (size_t j = k; j < thisRow && runs[j].left <= runs[i].right; ++j) {
        // A block's rows start and end about where the row above does (a
        // glyph's strokes end a little apart, more at a larger scale): a
        // busy picture below or beside it starts and ends elsewhere.
        const int reach =
            kAlongside + std::min(runs[j].right - runs[j].left, runs[i].right - runs[i].left) / 4;
        if (std::abs(runs[j].left - runs[i].left) > reach ||
            std::abs(runs[j].right - runs[i].right) > reach) {
          continue;
        }
        const int a = Root(&parent, static_cast<int>(i));
        const int b = Root(&parent, static_cast<int>(j));
        if (a != b) parent[std::max(a, b)] = std::min(a, b);
      }
    }
  }
  // Each patch's runs together; its sides where most of its rows start
  // and end, not where a busy picture beside it made some rows go on.
  std::vector<int> order(runs.size());
  std::iota(order.begin(), order.end(), 0);
  for (int& i : parent) i = Root(&parent, i);
  std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return parent[a] < parent[b]; });
  std::vector<Patch> patches;
  std::vector<int> lefts, rights;
  for (size_t first = 0; first < order.size();) {
    size_t end = first;
    Patch p;
    lefts.clear();
    rights.clear();
    for (; end < order.size() && parent[order[end]] == parent[order[first]]; ++end) {
      const Run& r = runs[order[end]];
      p.top = std::min(p.top, r.y);
      p.bottom = std::max(p.bottom, r.y + 1);
      p.steps += steps[order[end]];
      lefts.push_back(r.left);
      rights.push_back(r.right);
    }
    first = end;
    const int rows = p.bottom - p.top;
    if (rows < kLeastRows || rows > kMostRows) continue;
    // A busy picture beside the block only widens its rows: a quarter of
    // them in from the widest.
    const size_t quarter = lefts.size() / 4;
    std::nth_element(lefts.begin(), lefts.end() - 1 - quarter, lefts.end());
    std::nth_element(rights.begin(), rights.begin() + quarter, rights.end());
    p.left = *(lefts.end() - 1 - quarter);
    p.right = rights[quarter];
    patches.push_back(p);
  }
  std::vector<BlockPatch> found;
  std::vector<Patch> likely;
  for (size_t i = 0; i < patches.size(); ++i) {
    Patch& p = patches[i];
    const int rows = p.bottom - p.top, columns = p.right - p.left;
    if (rows < kLeastRows || rows > kMostRows || columns < kLeastColumns ||
        columns > kMostColumns) {
      continue;
    }
    // A block is at least a cell across at its height (a player keeps the
    // video's shape, near enough).
    if (columns * kStampCellRows * 4 < rows * kStampCellColumns * 3) continue;
    const double density = static_cast<double>(p.steps) / (rows * columns);
    if (density < kLeastDensity) continue;
    for (int y = p.top; y < p.bottom; ++y) {
      for (int x = p.left; x < p.right; ++x) {
        p.low = std::min(p.low, view.At(x, y));
        p.high = std::max(p.high, view.At(x, y));
      }
    }
    if (p.high - p.low < kLeastRange) continue;
    // Steep steps just below the patch: it goes on there, or the picture
    // below it is as busy; a block's bottom is straight.
    const double below = SteepShare(view, p.bottom, p.left, p.right);
    p.score = (p.high - p.low) * std::min(density, 0.5) * (1 - below / 2);
    likely.push_back(p);
  }
  std::stable_sort(likely.begin(), likely.end(),
                   [](const Patch& a, const Patch& b) { return a.score > b.score; });
  for (const Patch& p : likely) {
    if (static_cast<int>(found.size()) >= maxBlocks) break;
    const double scale = static_cast<double>(p.bottom - p.top) / kStampCellRows;
    found.push_back({{p.bottom, p.left, p.right}, scale});
  }
  return found;
}

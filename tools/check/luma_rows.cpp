#include "tools/check/luma_rows.h"

#include "filter/stamp_geometry.h"
#include "tools/check/picture_change.h"
#include "tools/check/stamp_search.h"

namespace {

// Rows above a stamp that reading it and the report's crop of it may look at:
// its own height twice over and a few more.
constexpr double kStampsAbove = 2;
constexpr int kSlackRows = 8;
// Rows above the edges' band that a stamp an edge search finds may reach, at
// the largest scale read.
constexpr int kAboveBand =
    static_cast<int>((1 + kStampsAbove) * kStampRows * kMaxStampScale) + kSlackRows;

}  // namespace

LumaRows SettledRows(int height, const std::vector<FoundStamp>& stamps) {
  LumaRows rows;
  const int from = height - StampSearchRows(height) - kAboveBand;
  if (from <= 0) return rows;
  for (const FoundStamp& stamp : stamps) {
    const double reach = kStampsAbove * (stamp.Bottom() - stamp.top) + kSlackRows;
    if (stamp.top - reach < from) return rows;
  }
  rows.from = from;
  for (int j = 0; j < kChangeGridRows; ++j) {
    const int row = ChangeSampleRow(j, height);
    if (row < from && (rows.above.empty() || rows.above.back() < row)) rows.above.push_back(row);
  }
  return rows;
}

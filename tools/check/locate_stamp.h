// Settles a stamp's geometry over frames: each frame searched in one
// picture (stamp_search.h) gives a candidate, later frames confirm the
// blocks found, and the block that several frames agree on (place, scale
// and a confident read) is taken, refined under each scaler's kernel. The
// numbers read only have to change somewhere, in any order: a held, reversed
// or shuffled clip is found like any other.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tools/check/found_stamp.h"
#include "tools/check/luma_view.h"
#include "tools/check/stamp_search.h"

class StampLocator {
 public:
  // inside: whether the first frames are searched inside the picture too
  // where its edges hold no stamp (stamp_search.h). cutLeading: whether a
  // left-aligned stamp's whole cells after a leading cell the picture's left
  // edge cuts are found too (SearchReach::cutLeading).
  explicit StampLocator(bool preferLeft, bool inside = true, bool cutLeading = true)
      : preferLeft_(preferLeft), inside_(inside), cutLeading_(cutLeading) {}
  // Searches one more frame (the first ones together, when the last of
  // them comes, or at SettleNow); true once settled. The view must stay
  // valid until the locator has settled or is gone.
  bool Offer(const LumaView& view);
  // Settles on the best candidate so far, if any; true when settled.
  bool SettleNow();
  bool Settled() const { return settled_.has_value(); }
  const FoundStamp& Geometry() const { return *settled_; }
  // The settled block refined under each scaler's kernel, Geometry() first:
  // a frame may read beyond doubt under one and not another.
  const std::vector<FoundStamp>& Geometries() const { return kernels_; }
  int Tried() const { return tried_; }
  // Whether any frame searched showed a block.
  bool FoundAny() const { return !candidates_.empty(); }
  // The latest block a frame showed as the whole cells after a leading cell
  // cut by the picture's left edge (LocateResult::cut), if any.
  const FoundStamp* FoundCut() const {
    const auto c = std::find_if(candidates_.rbegin(), candidates_.rend(),
                                [](const Found& f) { return f.cut; });
    return c == candidates_.rend() ? nullptr : &c->geometry;
  }
  // Why no stamp was found, for the report.
  std::string WhyNot() const;

  static bool Agree(const FoundStamp& a, const FoundStamp& b);

 private:
  struct Found {
    FoundStamp geometry;
    int64_t number;
    int frame;            // of those offered
    bool cut = false;     // the cells after a cut leading cell (LocateResult)
    bool beyond = false;  // found beyond the picture's edges (LocateResult)
  };
  // Candidates so far that agree with g; with changing, none unless two of
  // them read different numbers.
  int Count(const FoundStamp& g, bool changing) const;
  // Whether g has cells enough to number the frames offered so far; a
  // single cell is settled on only once that is known. The whole cells
  // after a cut leading cell number no frame: any number of them stands
  // for the stamp.
  bool CanNumber(const FoundStamp& g) const;
  // Whether every frame that found g found it after a cut leading cell.
  bool CutEverywhere(const FoundStamp& g) const;
  // Whether every frame that found g found it beyond the picture's edges
  // only (inside it, or at a larger scale).
  bool BeyondEverywhere(const FoundStamp& g) const;
  // Whether block g competes in Choose: found by least agreeing frames, or
  // standing where such a block stands.
  bool Competes(const FoundStamp& g, bool changing, int least) const;
  // The best of the blocks found by at least least agreeing frames.
  std::optional<FoundStamp> Choose(bool changing, int least);
  // Searches the frames offered but not searched yet.
  void SearchWaiting();

  bool preferLeft_;
  bool inside_;
  bool cutLeading_;
  int cornersSearched_ = 0;  // inside the picture, the likeliest first
  bool atEdges_ = false;     // a frame showed a block at the picture's edges
  int tried_ = 0;
  int searches_ = 0;             // frames searched whole
  std::vector<int> unsearched_;  // frames (from 1) waiting to be searched
  std::vector<LumaView> views_;
  std::vector<Found> candidates_;
  std::optional<FoundStamp> settled_;
  std::vector<FoundStamp> kernels_;
  double bestScore_ = 0, bestScaleX_ = 0, bestScaleY_ = 0;
};

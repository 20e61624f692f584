// Settles a stamp's geometry over frames: each frame searched in one
// picture (stamp_search.h) gives a candidate, later frames confirm the
// blocks found, and the block that several frames agree on and that counts
// from frame to frame is taken, refined under each scaler's kernel.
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
  // framesBefore: the clip's frames before the first one offered (a search
  // begun again later on); a block must have cells enough to number them
  // all.
  // inside: whether the first frames are searched inside the picture too
  // where its edges hold no stamp (stamp_search.h).
  explicit StampLocator(bool preferLeft, int64_t framesBefore = 0, bool inside = true)
      : preferLeft_(preferLeft),
        inside_(inside),
        framesBefore_(std::max<int64_t>(framesBefore, 0)) {}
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
  // Why no stamp was found, for the report.
  std::string WhyNot() const;

  static bool Agree(const FoundStamp& a, const FoundStamp& b);

 private:
  struct Found {
    FoundStamp geometry;
    int64_t number;
    int frame;  // of those offered
  };
  // Candidates so far that agree with g; with counting, none unless two of
  // them read numbers as far apart as their frames.
  int Count(const FoundStamp& g, bool counting) const;
  // Whether after, read frames later than before, counts on from it.
  static bool Counted(int64_t before, int beforeFrame, int64_t after, int afterFrame);
  // Whether g has cells enough to number the clip's frames so far; a
  // single cell is settled on only once that is known.
  bool CanNumber(const FoundStamp& g) const;
  // Whether block g competes in Choose: found by least agreeing frames, or
  // standing where such a block stands.
  bool Competes(const FoundStamp& g, bool counting, int least) const;
  // The best of the blocks found by at least least agreeing frames.
  std::optional<FoundStamp> Choose(bool counting, int least);
  // Searches the frames offered but not searched yet.
  void SearchWaiting();

  bool preferLeft_;
  bool inside_;
  int64_t framesBefore_;
  int tried_ = 0;
  int searches_ = 0;             // frames searched whole
  std::vector<int> unsearched_;  // frames (from 1) waiting to be searched
  std::vector<LumaView> views_;
  std::vector<Found> candidates_;
  std::optional<FoundStamp> settled_;
  std::vector<FoundStamp> kernels_;
  double bestScore_ = 0, bestScaleX_ = 0, bestScaleY_ = 0;
};

// Tells a stamp of fewer cells found where a wider one was: another clip's,
// stamped apart and spliced on, or the wider stamp's last cells while a
// decoder conceals its leading one (a feed losing packets). A real narrower
// stamp's block ends where the wider one's leading cells were, and the
// picture there is the video's, whatever it shows; a concealed cell is a
// damaged copy of the block (its black ground, stale strokes), and the
// numbers read then go on from those before with a leading digit dropped.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "tools/check/found_stamp.h"
#include "tools/check/luma_view.h"

class NarrowerStamp {
 public:
  // wider: the block settled before; narrower: the block of fewer cells
  // found inside it, both in a width x height picture.
  NarrowerStamp(const FoundStamp& wider, const FoundStamp& narrower, int width, int height);

  // What the wider block's cells beyond the narrower one show.
  enum class Beyond {
    kVideo,    // not the block's ground: the narrower block ends there
    kBlock,    // the block's ground, as a concealed cell shows it
    kUnknown,  // neither beyond doubt (a dark picture, too little contrast)
  };
  Beyond Shows(const LumaView& view) const;

  // Whether first, the first number the narrower stamp showed, is what the
  // wider stamp would show with its lost cells dropped, `frames` frames
  // after it showed previous (a few frames more where the decode lost some).
  bool Continues(int64_t previous, int64_t first, int64_t frames) const;

 private:
  using Pixel = std::pair<int, int>;  // x, y in the picture
  // The picture pixels under the stamp pixels' centres: of the wider
  // block's cells beyond the narrower block, and of the narrower block's.
  std::vector<Pixel> beyond_, own_;
  int cells_;                 // the narrower block's
  int lost_ = 0;              // the cells the narrower block lacks
  bool keepsLeading_ = true;  // it holds the wider one's leading cells
  int width_, height_;
};

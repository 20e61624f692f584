// The rows of a frame's luma the check will look at, so that a reader from a
// pipe can pass the others over unread. Frames come in read ahead of the
// check, so what it says holds for a run of frames to come: the check's state
// after one frame tells the rows of the frames read before the next.
#pragma once

#include <cstdint>
#include <vector>

#include "tools/check/found_stamp.h"

struct LumaRows {
  int from = 0;            // every row from this one down
  std::vector<int> above;  // and these single rows above it, in order
  bool Whole() const { return from == 0; }
};

struct LumaRowPlan {
  // Frames up to this index need only rows; those after it the whole picture.
  int64_t until = -1;
  LumaRows rows;
  LumaRows For(int64_t frame) const { return frame <= until ? rows : LumaRows{}; }
};

// The rows a check settled on stamps (the one read and any kept beside it)
// looks at in a frame of the given height while it searches no further than
// the picture's edges: the rows the edges' searches look at (and keep of a
// frame that does not read), with room above them for any stamp they find,
// and the picture-change samples' rows. The whole picture when a stamp lies
// higher than that.
LumaRows SettledRows(int height, const std::vector<FoundStamp>& stamps);

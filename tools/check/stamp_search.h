// Finds a stamp in one luma picture: an opaque block of digit cells at or
// near the bottom, right- or left-aligned, at any scale from a third to
// twice the stamped size (across and down apart), moved by crops and pads.
// A coarse grid of single cells at the picture's content edges (or, where
// they hold none, the edges of a video shown inside the picture), the best
// refined and widened into blocks, the block that reads and explains the
// most kept.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "tools/check/found_stamp.h"
#include "tools/check/luma_view.h"

// Rows at the bottom of a picture that a search looks through.
int StampSearchRows(int height);

struct LocateResult {
  std::optional<FoundStamp> found;  // a block whose cells read
  int64_t number = 0;               // the number they read
  // The best cell seen where none read: how close the search came.
  double bestScore = 0;
  double bestScaleX = 0;
  double bestScaleY = 0;
};

// Searches one frame. preferLeft tries a left-aligned stamp first.
LocateResult LocateStamp(const LumaView& view, bool preferLeft);
// Searches each of several frames, as LocateStamp does, at less than the
// cost of searching them one by one. Where the picture's edges hold no
// stamp, inside searches where a video inside it ends (window_edges.h).
std::vector<LocateResult> LocateStamps(const std::vector<LumaView>& views, bool preferLeft,
                                       bool inside = true);

// Finds a stamp in one luma picture: an opaque block of digit cells at or
// near the bottom, right- or left-aligned, at any scale from a third to
// twice the stamped size (across and down apart), moved by crops and pads;
// where none is found, up to four times (alike across and down) and at the
// corners of a video shown inside the picture. A coarse grid of single cells
// at the picture's content edges (or those corners), the best refined and
// widened into blocks, the block that reads and explains the most kept;
// across and down apart only near the scale of a block the uniform scales
// find beyond doubt.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "tools/check/found_stamp.h"
#include "tools/check/luma_view.h"
#include "tools/check/window_edges.h"

// Rows at the bottom of a picture that a search looks through.
int StampSearchRows(int height);

// Where the picture's content ends near its bottom, past any uniform padding
// below it or beside it: the edges a crop left before a pad.
PictureEdges ContentEdges(const LumaView& view);

struct LocateResult {
  std::optional<FoundStamp> found;  // a block whose cells read (see cut)
  int64_t number = 0;               // the number they read
  bool beyond = false;              // found beyond the edges (SearchReach)
  // The block's cells read, but the cell before them is cut by the
  // picture's left edge: a left-aligned stamp whose leading cell a crop cut
  // part-way. The block stands for the stamp; its number is not the frame's.
  bool cut = false;
  // The best cell seen where none read: how close the search came.
  double bestScore = 0;
  double bestScaleX = 0;
  double bestScaleY = 0;
};

// How far a search reaches where the picture's edges hold no stamp at the
// scales a transcode leaves (up to twice the stamped size): larger scales
// at its edges (video shown full screen), and the corners inside it where a
// video shown there ends (window_edges.h), corners firstCorner to
// firstCorner + corners - 1 of the likeliest first. Each corner costs about
// one search at the edges.
struct SearchReach {
  bool larger = false;
  int firstCorner = 0;
  int corners = 0;
  // A left-aligned stamp's whole cells after a leading cell the picture's
  // left edge cuts are taken too (LocateResult::cut).
  bool cutLeading = true;
};

// Searches one frame at its edges. preferLeft tries a left-aligned stamp
// first.
LocateResult LocateStamp(const LumaView& view, bool preferLeft);
// Searches each of several frames, as LocateStamp does, at less than the
// cost of searching them one by one, and reaches further in those whose
// edges hold no stamp.
std::vector<LocateResult> LocateStamps(const std::vector<LumaView>& views, bool preferLeft,
                                       const SearchReach& reach = {});

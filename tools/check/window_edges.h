// Where a video shown inside a larger picture (a player's window in a
// screen capture, one view of a mosaic) ends: straight horizontal edges
// between the video and what is around it, and where each ends left and
// right. A stamp's block lies at such an edge's bottom-right or
// bottom-left corner when the video does not fill the picture.
#pragma once

#include <vector>

#include "tools/check/luma_view.h"

// The bottom of a video (its rows end above row bottom) and its left and
// right edges (columns left to right - 1).
struct PictureEdges {
  int bottom = 0, left = 0, right = 0;
};

// The longest edges first, at most maxEdges of them.
std::vector<PictureEdges> WindowEdges(const LumaView& view, int maxEdges);

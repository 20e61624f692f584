// Where a stamp's block may stand inside a picture, from the block's own
// look rather than from the edges of the video around it: a compact patch
// of steep black-and-white steps in every row, with a straight bottom and
// nothing as steep just below it. A video shown inside a larger picture
// over a background of about its own luma shows no edges, but its stamp
// still stands out so.
#pragma once

#include <vector>

#include "tools/check/luma_view.h"
#include "tools/check/window_edges.h"

// The likeliest blocks first, at most maxBlocks of them: each as the
// bottom, left and right of the patch (its rows end above bottom, its
// columns run from left to right - 1), with the scale its height suggests.
struct BlockPatch {
  PictureEdges edges;
  double scale = 0;
};

std::vector<BlockPatch> BlockPatches(const LumaView& view, int maxBlocks);

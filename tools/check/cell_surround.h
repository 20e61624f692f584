// What a cell's pixels take from around it under a scaler: the glyphs of
// the cells beside it, and the picture above, below and beside the stamp.
// The reader explains each cell's pixels with it.
#pragma once

#include <cstdint>
#include <vector>

#include "tools/check/cell_matcher.h"
#include "tools/check/found_stamp.h"

// How a scaler mixes a cell's pixels with what lies around it: the glyphs
// of the cells beside it, and the picture above, below and beside the
// stamp, which pixels just outside the stamp stand in for.
struct CellSurround {
  // Per slot (the cell before, the cell itself, the cell after), per glyph,
  // per pixel: that glyph's share of the pixel. Empty slots are all zero.
  std::vector<float> cover;
  // The columns of the cell's pixels that each slot reaches.
  int reachFirst[3] = {}, reachLast[3] = {};
  std::vector<float> stamp;  // per pixel: the share of the stamp's own pixels
  // Per pixel, the picture pixels that stand in for the picture around the
  // stamp and their shares: probes from probeStart[p] to probeStart[p + 1].
  struct Probe {
    int x, y;
    float share;
  };
  std::vector<Probe> probes;
  std::vector<uint32_t> probeStart;
  // The picture rows and columns the probes read.
  int probeTop = 0, probeBottom = -1, probeRight = -1;
  bool Reaches(int slot) const { return reachFirst[slot] < reachLast[slot]; }
};

// The surround of cell index of a stamp of geometry g in a width x height
// picture, over the pixels of matcher.
CellSurround SurroundOf(const FoundStamp& g, int index, const CellMatcher& matcher, int width,
                        int height);

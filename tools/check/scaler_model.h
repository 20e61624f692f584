// How a scaler makes a picture's pixels out of the stamp's: the resampling
// kernels and the weights they give along one axis.
#pragma once

#include <vector>

#include "tools/check/found_stamp.h"

// Per picture pixel, the weight of each source pixel from lo to hi - 1 in it.
struct AxisWeights {
  int lo = 0, hi = 0;
  std::vector<double> w;  // per picture pixel, hi - lo of them
  const double* Of(int p) const { return &w[static_cast<size_t>(p) * (hi - lo)]; }
};

// The weight of each of count stamp pixels (from 0, size scale pixels of
// the picture each, the first at origin) in the picture's pixels first to
// first + pixels - 1: kBox by the share of the pixel each covers, the others
// as a scaler with that kernel would weigh them. With repeatAfter, what the
// kernel reaches past the last stamp pixel is that pixel repeated (a
// picture's edge). lo is 0 and hi count.
AxisWeights StampWeights(StampKernel kernel, double origin, double scale, int first, int pixels,
                         int count, bool repeatAfter = false);

// The same for source pixels around a stamp of count pixels as well: from lo
// (below 0, the picture's before the stamp) to hi - 1 (past count - 1, the
// picture's after it). Past the picture's edge (size picture pixels) a
// scaler repeats the edge pixel.
AxisWeights SurroundWeights(StampKernel kernel, double origin, double scale, int first, int pixels,
                            int count, int size);

// How far, in picture pixels, a scaler's kernel reaches at that scale.
double PictureReach(StampKernel kernel, double scale);

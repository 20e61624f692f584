/*
 * Samples a fixed grid of pixels, each at its grid cell's centre, and counts grid positions whose
 * levels differ by more than kChangedLevel between two samplings.
 */
#include "tools/check/picture_change.h"

#include <cstdlib>

void SampleForChange(const LumaView& view, std::vector<uint8_t>* grid) {
  grid->resize(kChangeSamples);
  for (int j = 0; j < kChangeGridRows; ++j) {
    const int y = ChangeSampleRow(j, view.height);
    for (int i = 0; i < kChangeGridColumns; ++i) {
      const int x = static_cast<int>((i + 0.5) * view.width / kChangeGridColumns);
      (*grid)[j * kChangeGridColumns + i] = static_cast<uint8_t>(view.At(x, y));
    }
  }
}

int ChangedSamples(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  if (a.size() != b.size()) return 0;
  int changed = 0;
  // The uint8_t operands promote to int, so the difference may be negative before abs.
  for (size_t i = 0; i < a.size(); ++i) changed += std::abs(a[i] - b[i]) > kChangedLevel;
  return changed;
}

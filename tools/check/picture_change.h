// How much a picture changed from one frame to the next: samples spread over
// it, and the count of them that moved by more than kChangedLevel.
#pragma once

#include <cstdint>
#include <vector>

#include "tools/check/luma_view.h"

// Few rows, many columns: each row read from a mapped file is a page.
inline constexpr int kChangeGridColumns = 128;
inline constexpr int kChangeGridRows = 18;
inline constexpr int kChangeSamples = kChangeGridColumns * kChangeGridRows;
inline constexpr int kChangedLevel = 24;

// The row of a picture height rows high that grid row j samples.
inline int ChangeSampleRow(int j, int height) {
  return static_cast<int>((j + 0.5) * height / kChangeGridRows);
}
// The samples of a picture, into grid.
void SampleForChange(const LumaView& view, std::vector<uint8_t>* grid);
// Samples that moved between two sets taken alike; 0 when either is missing.
int ChangedSamples(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b);

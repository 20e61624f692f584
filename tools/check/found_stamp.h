// Where a stamp lies in a picture, as the search finds it and the reader
// reads it: the detector's result, with the stamp's cell and the scales it is
// found and read at.
#pragma once

#include <array>

#include "filter/digit_glyphs.h"
#include "filter/stamp_geometry.h"

// How a scaler weighs the stamp's pixels into the picture's: kBox by the
// share of a picture pixel each covers (also what an unscaled picture
// shows), kPoint by taking the one stamp pixel under the picture pixel's
// centre (a nearest-neighbour scaler), kFastBilinear by blending the two
// stamp pixels beside that centre however much the picture shrinks (a fast
// scaler's bilinear, which skips the pixels between), the others as a
// resampler with that kernel does.
enum class StampKernel { kBox, kBilinear, kBicubic, kLanczos, kPoint, kFastBilinear };
inline constexpr int kStampKernels = 6;
// Every kernel, in the order a block is refined under them.
inline constexpr std::array<StampKernel, kStampKernels> kAllStampKernels = {
    StampKernel::kBox,     StampKernel::kBilinear, StampKernel::kBicubic,
    StampKernel::kLanczos, StampKernel::kPoint,    StampKernel::kFastBilinear};
// Whether a block is refined under the kernel only once it is settled,
// never found or read beside another kernel's by it: the fast scaler's
// bilinear, blending two stamp pixels however small the block, fits parts
// of glyphs a crop leaves at a smaller scale.
inline bool RefinesSettledOnly(StampKernel kernel) {
  return kernel == StampKernel::kFastBilinear;
}
// The kernel's name in reports ("area" for the box, as scalers call it).
const char* KernelName(StampKernel kernel);

// The stamp's cell in the stamp's own pixels, as the filter draws it.
inline constexpr int kStampCellColumns = kCellPixels;
inline constexpr int kStampCellRows = kStampRows;
inline constexpr int kMaxStampCells = 11;  // a sign and ten digits
inline constexpr int kMinusCell = kMinusGlyphIndex;

// The scales, across or down, a whole picture's stamp is searched at.
inline constexpr double kMinStampScale = 1.0 / 3;
inline constexpr double kMaxStampScale = 4.0;
// The least scale a stamp is read at: below the search's least, as a field's
// rows halve the scale down and a refined block may end a little under it.
inline constexpr double kMinReadScale = 0.29;

struct FoundStamp {
  double left = 0;  // the first cell's left edge, in pixels
  double top = 0;   // the cells' top edge
  double scaleX = 1;
  double scaleY = 1;
  int cells = 0;
  bool right = true;  // right-aligned (found from its last cell)
  // How the picture's pixels weigh the stamp's.
  StampKernel kernel = StampKernel::kBox;
  // Found in the picture's mirror image (LumaView::Mirrored): the picture
  // was flipped left to right after stamping, and the place above is the
  // stamp's before the flip.
  bool mirrored = false;

  double CellWidth() const { return kStampCellColumns * scaleX; }
  double CellHeight() const { return kStampCellRows * scaleY; }
  double Right() const { return left + cells * CellWidth(); }
  double Bottom() const { return top + CellHeight(); }
  // The same stamp in one field's rows (see LumaView::Field).
  FoundStamp InField(int parity) const;
  // The stamp in the whole picture from its geometry in one field.
  FoundStamp FromField(int parity) const;
};

// Whether a block found ends the search at larger scales: one of a single
// cell may be part of a glyph of a larger stamp (at three times the size, a
// glyph's stroke reads as a small cell at the picture's edges).
inline bool EndsLargerSearch(const FoundStamp& block) {
  return block.cells > 1;
}

// Whether a block's kernel takes single stamp pixels (a nearest-neighbour
// scaler's) below half scale, so that a glyph's strokes show at full
// contrast or not at all, by the block's place alone.
inline bool SparselySampled(const FoundStamp& g) {
  constexpr double kLeastDenseScale = 0.5;
  return g.kernel == StampKernel::kPoint &&
         (g.scaleX < kLeastDenseScale || g.scaleY < kLeastDenseScale);
}

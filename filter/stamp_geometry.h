// Where a clip's stamp lies: how many digit cells it has, how large a picture
// must be to hold them, where each cell starts in a stored row and which
// stored rows hold which glyph rows. The filter draws by it, the stamp reader
// reads by it and the tool copies around it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "filter/digit_glyphs.h"
#include "host/interface.h"
#include "host/pixel_format.h"

// Signed 32-bit sum that wraps around on overflow, as frame numbers do.
inline int WrappingSum(int a, int b) {
  return static_cast<int>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

// A digit cell: 8 glyph columns and 2 black ones, over the glyph's rows. The
// stamp takes this many picture rows at the bottom of the default plane.
inline constexpr int kCellPixels = 10;
inline constexpr int kStampRows = kGlyphHeight;

// Digits drawn for a clip: those of num_frames + offset, at least one.
int StampDigits(int numFrames, int offset);

// The least picture a stamp of digits cells fits: two pixels wider than its
// cells, and as high as they are.
constexpr int MinStampWidth(int digits) {
  return digits * kCellPixels + 2;
}
inline constexpr int kMinStampHeight = kStampRows;

inline bool StampFits(const VideoInfo& vi, int digits) {
  return vi.width >= MinStampWidth(digits) && vi.height >= kMinStampHeight;
}

// How a pixel type lays out the cells in its stored rows.
struct StampGeometry {
  const PixelFormat* format = nullptr;  // null: no stamp is drawn into this type
  int cellBytes = 0;                    // bytes of one cell within a stored row
  int rightGap = 0;        // bytes left free at the right edge of a right-aligned stamp
  int rightGapPixels = 0;  // the same in pixels
  bool bottomUp = false;
};

// Inline: the filter asks for every cell it draws.
inline StampGeometry StampGeometryOf(const VideoInfo& vi) {
  // Right-aligned planar stamps end two pixels short of the row's end; the
  // other types' end flush with it.
  constexpr int kPlanarRightGapPixels = 2;
  StampGeometry geometry;
  const PixelFormat* format = PixelFormatOf(vi);
  if (!format) return geometry;
  geometry.format = format;
  geometry.cellBytes = kCellPixels * format->bytesPerPixel;
  geometry.rightGapPixels = format->planes > 1 ? kPlanarRightGapPixels : 0;
  geometry.rightGap = geometry.rightGapPixels * format->bytesPerPixel;
  geometry.bottomUp = format->bottomUp;
  return geometry;
}

// Where cell i of a stamp of digits cells starts in a row of rowUnits units
// (bytes or pixels) when a cell takes cellUnits and the right gap gapUnits:
// from 0 when left-aligned, else ending the gap short of the row's end.
// Negative when the cells do not fit on the left of the row.
constexpr int CellStart(int rowUnits, int cellUnits, int gapUnits, int digits, int i, bool left) {
  return (left ? 0 : rowUnits - cellUnits * digits - gapUnits) + cellUnits * i;
}
// The byte offset of cell i within a stored row of rowSize bytes.
inline int CellOffset(const StampGeometry& geometry, int rowSize, int digits, int i, bool left) {
  return CellStart(rowSize, geometry.cellBytes, geometry.rightGap, digits, i, left);
}
// The first pixel column of cell i in a picture width pixels wide.
inline int CellColumn(const StampGeometry& geometry, int width, int digits, int i, bool left) {
  return CellStart(width, kCellPixels, geometry.rightGapPixels, digits, i, left);
}

// The stamp's stored rows run from FirstStampRow on: stored row
// FirstStampRow + k holds glyph row GlyphRowOf(k) (0 = the glyph's bottom).
// Bottom-up pictures store their bottom row first, so that is glyph row k;
// top-down ones store it last, so 13 - k. The mapping is its own inverse:
// glyph row g lies in stored row FirstStampRow + GlyphRowOf(g).
inline ptrdiff_t FirstStampRow(const StampGeometry& geometry, int height) {
  return geometry.bottomUp ? 0 : ptrdiff_t{height} - kStampRows;
}
inline int GlyphRowOf(const StampGeometry& geometry, int k) {
  return geometry.bottomUp ? k : kStampRows - 1 - k;
}

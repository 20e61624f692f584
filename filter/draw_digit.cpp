// The rasterizer: one digit cell, written byte by byte into the bottom 14
// picture rows of the frame's default plane.
#include <cstddef>
#include <cstring>

#include "filter/stampel_filter.h"

namespace {

constexpr uint8_t kChroma = 127;

}  // namespace

void StampelFilter::DrawDigit(uint8_t* base, int pitch, int x, uint8_t digit) const {
  const StampGeometry geometry = StampGeometryOf(vi);
  if (!geometry.format) return;
  const int bytesPerPixel = geometry.format->bytesPerPixel;
  const bool rgb = geometry.format->rgb;
  const uint8_t* glyph = digit < kMinusGlyphIndex ? glyphs + digit * kGlyphBytes : MinusGlyph;
  const ptrdiff_t first = FirstStampRow(geometry, vi.height);

  for (int k = 0; k < kStampRows; ++k) {
    uint8_t* cell = base + (first + k) * pitch + x;
    const uint8_t* v = glyph + GlyphRowOf(geometry, k) * kGlyphWidth;

    if (rgb && bytesPerPixel == 3) {
      for (int c = 0; c < kGlyphWidth; ++c) std::memset(cell + 3 * c, v[c], 3);
      std::memset(cell + 24, 0, 6);
    } else if (rgb && bytesPerPixel == 4) {
      // Alpha stays as it was under the glyph; the black columns clear it.
      for (int c = 0; c < kGlyphWidth; ++c) std::memset(cell + 4 * c, v[c], 3);
      std::memset(cell + 32, 0, 8);
    } else if (bytesPerPixel == 2) {
      // YUY2: luma and neutral chroma, interleaved.
      for (int c = 0; c < kGlyphWidth; ++c) {
        cell[2 * c] = v[c];
        cell[2 * c + 1] = kChroma;
      }
      cell[16] = 0;
      cell[17] = kChroma;
      cell[18] = 0;
      cell[19] = kChroma;
    } else if (bytesPerPixel == 1) {
      // Planar: the luma plane alone.
      std::memcpy(cell, v, kGlyphWidth);
      cell[8] = 0;
      cell[9] = 0;
    }
  }
}

/*
 * Builds a table of every glyph's pixels from GlyphAt once, on the first call, sized to the stamp
 * cell's rows and columns.
 */
#include "tools/check/glyph_pixels.h"

const GlyphPixels& GlyphTable() {
  static const GlyphPixels table = [] {
    GlyphPixels t{};
    for (int g = 0; g < kGlyphs; ++g) {
      for (int r = 0; r < kStampCellRows; ++r) {
        for (int c = 0; c < kStampCellColumns; ++c) t.at[g][r][c] = GlyphAt(g, c, r);
      }
    }
    return t;
  }();
  return table;
}

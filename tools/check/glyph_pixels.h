// The font's glyphs as the reader weighs them: digits 0 to 9 and the minus
// sign (kMinusCell), top row first, one value a pixel.
#pragma once

#include <cstdint>

#include "filter/digit_glyphs.h"
#include "tools/check/found_stamp.h"

inline constexpr int kGlyphs = kMinusCell + 1;

// Glyph g's pixel at column c, row r from the top, 1 for a stroke; the
// columns past the glyph's are black.
inline float GlyphAt(int g, int c, int r) {
  if (c >= kGlyphWidth) return 0;
  const uint8_t* glyph = g < 10 ? DigitGlyphs + g * kGlyphBytes : MinusGlyph;
  return glyph[(kGlyphHeight - 1 - r) * kGlyphWidth + c] ? 1.0f : 0.0f;
}

// Every glyph's pixels as GlyphAt gives them.
struct GlyphPixels {
  float at[kGlyphs][kStampCellRows][kStampCellColumns];  // [glyph][row][column]
};

const GlyphPixels& GlyphTable();

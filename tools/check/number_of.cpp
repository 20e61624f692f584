/*
 * Builds a stamp's number and its text from the glyphs read in its cells, writing '?' in the text
 * for each cell it cannot take, so the text keeps one character per cell.
 */
#include "tools/check/number_of.h"

bool NumberOf(const std::vector<CellScore>& cells, int64_t* number, std::string* text) {
  bool ok = !cells.empty();
  bool negative = false;
  int64_t magnitude = 0;
  text->clear();
  for (size_t i = 0; i < cells.size(); ++i) {
    const CellScore& cell = cells[i];
    const bool minusHere = cell.glyph == kMinusCell && i == 0 && cells.size() > 1;
    if (!cell.sure || (cell.glyph == kMinusCell && !minusHere)) {
      ok = false;
      *text += '?';
    } else if (minusHere) {
      negative = true;
      *text += '-';
    } else {
      // Each digit shifts the magnitude one decimal place: cells 4 then 2 give 42.
      magnitude = magnitude * 10 + cell.glyph;
      *text += static_cast<char>('0' + cell.glyph);
    }
  }
  *number = negative ? -magnitude : magnitude;
  return ok;
}

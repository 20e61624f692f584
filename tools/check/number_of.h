// The number a stamp's cells show, from the glyphs read in them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/check/cell_matcher.h"

// A number from cells read: digits, and a minus only as the first of
// several. False for any other mix, or any cell not sure of its glyph.
bool NumberOf(const std::vector<CellScore>& cells, int64_t* number, std::string* text);

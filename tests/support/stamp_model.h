// The tests' model of a stamped frame, written from what the picture must
// show rather than from how the filter draws it: pixels, not bytes. The
// native suites and the Windows test host both compile it; the host has no
// C++ library, so this file uses none: fixed arrays, raw pointers, no
// headers.
#pragma once

namespace stamp_model {

// Picture rows a digit takes, pixels a cell takes and of those the glyph's.
constexpr int kRows = 14;
constexpr int kCell = 10;
constexpr int kGlyphWidth = 8;

// Room for the longest text: ten digits, or a minus and nine, and a NUL.
constexpr int kMaxText = 12;

// The font as it looks on screen: glyph d (0-9, 10 = minus), row 0 = top.
inline constexpr const char* kFont[11][kRows] = {
#include "tests/support/font_art.inc"
};

inline bool Stroke(int glyph, int topRow, int column) {
  return kFont[glyph][topRow][column] == '#';
}

// n + offset with 32-bit wrapping, as the frame server's int arithmetic.
inline int Wrapped(int n, int offset) {
  return static_cast<int>(static_cast<unsigned>(n) + static_cast<unsigned>(offset));
}

// Digits a clip shows: those of num_frames + offset; one when that is
// below ten, negative included.
inline int DigitCount(int numFrames, int offset) {
  int count = 1;
  for (int total = Wrapped(numFrames, offset); total > 9; total /= 10) ++count;
  return count;
}

// The characters drawn for number n + offset: zero-padded to digitCount,
// a leading minus counting as one, cut to digitCount characters.
inline void Text(int n, int offset, int digitCount, char (&text)[kMaxText]) {
  const int value = Wrapped(n, offset);
  unsigned magnitude = value < 0 ? 0u - static_cast<unsigned>(value) : static_cast<unsigned>(value);
  char digits[kMaxText];
  int count = 0;
  do {
    digits[count++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude);

  char full[2 * kMaxText];
  int length = 0;
  if (value < 0) full[length++] = '-';
  for (int pad = digitCount - count - (value < 0 ? 1 : 0); pad > 0; --pad) full[length++] = '0';
  while (count) full[length++] = digits[--count];
  const int shown = digitCount < length ? digitCount : length;
  for (int i = 0; i < shown; ++i) text[i] = full[i];
  text[shown] = 0;
}

// How a pixel type stores its first plane; the masks are the host's
// pixel-type flags, matched as the host's VideoInfo tests them.
enum class Layout { kRgb24, kRgb32, kYuy2, kPlanar, kNone };

inline Layout LayoutOf(unsigned pixelType) {
  auto is = [pixelType](unsigned mask) { return (pixelType & mask) == mask; };
  if (is(0x50000001u)) return Layout::kRgb24;
  if (is(0x50000002u)) return Layout::kRgb32;
  if (is(0x60000004u)) return Layout::kYuy2;
  if (is(0xA0000008u) || is(0xA0000010u)) return Layout::kPlanar;
  return Layout::kNone;
}

// Where a frame's picture lies in its storage: the first plane's offset
// and pitch in bytes, and the clip's size and pixel type.
struct Picture {
  unsigned pixelType;
  int width;
  int height;
  int offset;
  int pitch;
};

inline int TextLength(const char* text) {
  int length = 0;
  while (text[length]) ++length;
  return length;
}

// Draws text into storage with its first cell at pixel column firstPixel:
// the bottom 14 picture rows, RGB stored bottom-up, 4:2:0 in luma only,
// chroma of YUY2 set to grey, RGB32's alpha cleared in the gap columns.
inline void DrawAt(unsigned char* storage, const Picture& p, const char* text, int firstPixel) {
  const Layout layout = LayoutOf(p.pixelType);
  if (layout == Layout::kNone) return;
  const bool bottomUp = layout == Layout::kRgb24 || layout == Layout::kRgb32;
  const int cells = TextLength(text);
  for (int topRow = 0; topRow < kRows; ++topRow) {
    const int pictureRow = p.height - kRows + topRow;
    const int storedRow = bottomUp ? p.height - 1 - pictureRow : pictureRow;
    unsigned char* row = storage + p.offset + static_cast<long long>(storedRow) * p.pitch;
    for (int i = 0; i < cells; ++i) {
      const int glyph = text[i] == '-' ? 10 : text[i] - '0';
      for (int column = 0; column < kCell; ++column) {
        const int x = firstPixel + kCell * i + column;
        const bool glyphColumn = column < kGlyphWidth;
        const unsigned char v = glyphColumn && Stroke(glyph, topRow, column) ? 255 : 0;
        switch (layout) {
          case Layout::kRgb24:
            row[3 * x] = row[3 * x + 1] = row[3 * x + 2] = v;
            break;
          case Layout::kRgb32:
            row[4 * x] = row[4 * x + 1] = row[4 * x + 2] = v;
            if (!glyphColumn) row[4 * x + 3] = 0;
            break;
          case Layout::kYuy2:
            row[2 * x] = v;
            row[2 * x + 1] = 127;
            break;
          case Layout::kPlanar:
            row[x] = v;
            break;
          case Layout::kNone:
            break;
        }
      }
    }
  }
}

// The same at the bottom right, or with left at the bottom left; 4:2:0
// keeps two pixels free at the right edge.
inline void Draw(unsigned char* storage, const Picture& p, const char* text, bool left) {
  const int gap = LayoutOf(p.pixelType) == Layout::kPlanar ? 2 : 0;
  DrawAt(storage, p, text, left ? 0 : p.width - kCell * TextLength(text) - gap);
}

}  // namespace stamp_model

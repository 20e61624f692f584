// The reader on one block of cells: a stamp drawn from the font, shrunk or
// enlarged by area as a scaler would, over a background and with noise of a
// bounded amplitude, then read with its exact geometry. Whatever the input, a
// block that reads must read the number drawn: noise too weak to turn a
// stroke into the background may make the block unreadable, never another
// number.
//
// Input layout, little-endian, missing bytes read as 0:
//   u8  cells, less one (modulo 4)
//   u8 x cells: each cell's glyph (modulo 10)
//   u8  scale across, u8 scale down: 1/3 + value / 192 (1/3 to 1.66)
//   u8  noise amplitude (modulo kMaxNoise + 1, times the share of a stroke's
//       contrast the scale leaves)
//   the rest: background and noise bytes, repeated as far as needed
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "filter/stamp_geometry.h"
#include "fuzz/fuzz_input.h"
#include "tests/support/reference_stamp.h"
#include "tools/check/grey_reader.h"
#include "tools/check/luma_view.h"
#include "tools/check/stamp_fit.h"

namespace {

constexpr int kMaxCells = 4;
// An eighth of the stroke's contrast (0 to 255): noise far too weak to make
// a stroke look like the background. Shrunk, a glyph's two-pixel strokes
// keep less of their contrast in a picture pixel (two thirds at a third of
// their size), and the noise is bounded at an eighth of what they keep.
constexpr int kMaxNoise = 32;
// Stamped pixels of background around the block: a cell to its left, rows
// above it.
constexpr int kMarginX = kCellPixels + 4;
constexpr int kMarginY = 8;

// The picture in the stamp's own pixels: background, then the block at the
// bottom right, 2 pixels in.
std::vector<double> Unscaled(const std::vector<int>& glyphs, const uint8_t* rest, size_t restSize,
                             int width, int height) {
  std::vector<double> p(static_cast<size_t>(width) * height);
  for (size_t i = 0; i < p.size(); ++i) p[i] = restSize ? rest[i % restSize] : 128;
  const int left = width - 2 - static_cast<int>(glyphs.size()) * kCellPixels;
  for (size_t c = 0; c < glyphs.size(); ++c) {
    for (int row = 0; row < kStampRows; ++row) {
      for (int col = 0; col < kCellPixels; ++col) {
        const bool stroke = col < kCellPixels - 2 && reference::Stroke(glyphs[c], row, col);
        const int x = left + static_cast<int>(c) * kCellPixels + col;
        p[static_cast<size_t>(height - kStampRows + row) * width + x] = stroke ? 255 : 0;
      }
    }
  }
  return p;
}

// The unscaled picture by area to out x outHeight pixels.
std::vector<uint8_t> ByArea(const std::vector<double>& in, int width, int height, int outWidth,
                            int outHeight) {
  std::vector<uint8_t> out(static_cast<size_t>(outWidth) * outHeight);
  const double sx = static_cast<double>(width) / outWidth;
  const double sy = static_cast<double>(height) / outHeight;
  for (int y = 0; y < outHeight; ++y) {
    for (int x = 0; x < outWidth; ++x) {
      double sum = 0, area = 0;
      const double x0 = x * sx, x1 = (x + 1) * sx, y0 = y * sy, y1 = (y + 1) * sy;
      for (int v = static_cast<int>(y0); v < height && v < y1; ++v) {
        const double h = std::min<double>(v + 1, y1) - std::max<double>(v, y0);
        for (int u = static_cast<int>(x0); u < width && u < x1; ++u) {
          const double w = std::min<double>(u + 1, x1) - std::max<double>(u, x0);
          sum += in[static_cast<size_t>(v) * width + u] * w * h;
          area += w * h;
        }
      }
      out[static_cast<size_t>(y) * outWidth + x] =
          static_cast<uint8_t>(std::lround(area > 0 ? sum / area : 0));
    }
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInput in(data, size);
  const int cells = in.U8() % kMaxCells + 1;
  std::vector<int> glyphs(static_cast<size_t>(cells));
  int64_t number = 0;
  for (int& g : glyphs) {
    g = in.U8() % 10;
    number = number * 10 + g;
  }
  const double sx = kMinStampScale + in.U8() / 192.0;
  const double sy = kMinStampScale + in.U8() / 192.0;
  const double kept = std::min({1.0, 2 * sx, 2 * sy});
  const int noise = static_cast<int>(std::lround(in.U8() % (kMaxNoise + 1) * kept));
  const uint8_t* rest = in.Rest();
  const size_t restSize = in.RestSize();

  const int width = kMarginX + cells * kCellPixels + 2;
  const int height = kMarginY + kStampRows;
  const int outWidth = static_cast<int>(std::lround(width * sx));
  const int outHeight = static_cast<int>(std::lround(height * sy));
  std::vector<uint8_t> picture =
      ByArea(Unscaled(glyphs, rest, restSize, width, height), width, height, outWidth, outHeight);
  for (size_t i = 0; i < picture.size() && noise > 0; ++i) {
    const int n = restSize ? rest[(i * 7 + 3) % restSize] % (2 * noise + 1) - noise : 0;
    picture[i] = static_cast<uint8_t>(std::clamp(picture[i] + n, 0, 255));
  }

  // The block where it was drawn, at the scale the picture was made at.
  const double scaleX = static_cast<double>(outWidth) / width;
  const double scaleY = static_cast<double>(outHeight) / height;
  const FoundStamp g =
      Anchored(true, (width - 2) * scaleX, outHeight, scaleX, scaleY, cells, StampKernel::kBox);
  const LumaView view{picture.data(), outWidth, outHeight, 0, outWidth, 1, false};
  const GreyReader reader(g, outWidth, outHeight);
  const StampReading reading = reader.Read(view);
  if (reading.readable && reading.number != number) std::abort();
  return 0;
}

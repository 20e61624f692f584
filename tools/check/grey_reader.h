// Reads a stamp's digits out of a luma picture by grey-level matching: each
// cell is compared with every glyph of the font as it looks at the cell's
// place and scale, by normalized correlation, so that any black and white
// levels and any blur of the block read alike. The block is then explained
// as a whole, as a scaler makes it: each cell's glyph, what the glyphs
// beside it spill into it, and the picture around the stamp, at the
// block's black and white levels. A cell that no glyph explains clearly
// better than every other makes the whole reading fail; it is never
// guessed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "filter/stamp_geometry.h"
#include "tools/check/luma_view.h"

// How a scaler weighs the stamp's pixels into the picture's: kBoxKernel by
// the share of a picture pixel each covers (also what an unscaled picture
// shows), the others as a resampler with that kernel does.
enum StampKernel { kBoxKernel, kBilinearKernel, kBicubicKernel, kLanczosKernel, kStampKernels };

// The stamp's cell in the stamp's own pixels, as the filter draws it.
inline constexpr int kStampCellColumns = kCellPixels;
inline constexpr int kStampCellRows = kStampRows;
inline constexpr int kMaxStampCells = 11;  // a sign and ten digits
inline constexpr int kMinusCell = 10;
// The least scale, across or down, a stamp is read at.
inline constexpr double kMinReadScale = 0.29;

// Where a stamp lies in a picture, as found there.
struct FoundStamp {
  double left = 0;  // the first cell's left edge, in pixels
  double top = 0;   // the cells' top edge
  double scaleX = 1;
  double scaleY = 1;
  int cells = 0;
  bool right = true;  // right-aligned (found from its last cell)
  // How the picture's pixels weigh the stamp's (see StampKernel).
  int kernel = 0;

  double CellWidth() const { return kStampCellColumns * scaleX; }
  double CellHeight() const { return kStampCellRows * scaleY; }
  double Right() const { return left + cells * CellWidth(); }
  double Bottom() const { return top + CellHeight(); }
  // The same stamp in one field's rows (see LumaView::Field).
  FoundStamp InField(int parity) const;
  // The stamp in the whole picture from its geometry in one field.
  FoundStamp FromField(int parity) const;
};

struct CellScore {
  int glyph = -1;
  float best = 0;      // correlation with that glyph, -1 to 1
  float second = 0;    // with the next best
  float contrast = 0;  // white minus black the match implies, in luma levels
  // From GreyReader: how much worse the next best glyph explains the cell
  // than the glyph read, and how well that one does, in units of the
  // block's noise (squared error over its variance; per pixel).
  float evidence = 0;
  float fit = 0;
  // From Match: the cell looks like that glyph, enough to search by. From
  // GreyReader: that glyph and no other explains the cell, beyond doubt.
  bool sure = false;
};

// The font rendered over one cell's pixels: a picture pixel takes each
// glyph pixel's weight under the kernel.
class CellMatcher {
 public:
  CellMatcher() = default;
  // False from Valid() when too little of the cell lies inside width x height.
  CellMatcher(double left, double top, double scaleX, double scaleY, int width, int height,
              int kernel = kBoxKernel);
  bool Valid() const { return valid_; }
  CellScore Match(const LumaView& view) const;

  // Whether the cell lies in the rows and columns the view holds.
  bool Fits(const LumaView& view) const;
  size_t Pixels() const { return static_cast<size_t>(columns_) * rows_; }
  // The cell's pixels, Pixels() of them, into v.
  void Gather(const LumaView& view, float* v) const;
  // Correlation with each glyph of samples from Gather.
  CellScore Correlate(const float* v) const;
  // Glyph g's share of each pixel, 0 (black) to 1 (white).
  const float* Coverage(int g) const { return &coverage_[g * Pixels()]; }
  // The cell's pixels: columns from Left(), rows from Top().
  int Left() const { return x0_; }
  int Top() const { return y0_; }
  int Columns() const { return columns_; }
  int Rows() const { return rows_; }

 private:
  // Every glyph of the cell, at left, over its pixels.
  std::vector<double> Render(double left) const;

  bool valid_ = false;
  int x0_ = 0, y0_ = 0, columns_ = 0, rows_ = 0;
  double top_ = 0, scaleX_ = 1, scaleY_ = 1;
  int kernel_ = kBoxKernel;
  bool atBottom_ = false;
  std::vector<float> templates_;      // per glyph: coverage centred, unit length
  std::vector<float> coverage_;       // per glyph
  float norms_[kMinusCell + 1] = {};  // length of each glyph's centred coverage
};

struct StampReading {
  bool readable = false;
  int64_t number = 0;
  std::string text;  // cells as read, '?' for unsure ones
  float score = 0;   // the weakest cell's correlation
};

// How a scaler mixes a cell's pixels with what lies around it: the glyphs
// of the cells beside it, and the picture above, below and beside the
// stamp, which pixels just outside the stamp stand in for.
struct CellSurround {
  // Per slot (the cell before, the cell itself, the cell after), per glyph,
  // per pixel: that glyph's share of the pixel. Empty slots are all zero.
  std::vector<float> cover;
  // The columns of the cell's pixels that each slot reaches.
  int reachFirst[3] = {}, reachLast[3] = {};
  std::vector<float> stamp;  // per pixel: the share of the stamp's own pixels
  // Per pixel, the picture pixels that stand in for the picture around the
  // stamp and their shares: probes from probeStart[p] to probeStart[p + 1].
  struct Probe {
    int x, y;
    float share;
  };
  std::vector<Probe> probes;
  std::vector<uint32_t> probeStart;
  // The picture rows and columns the probes read.
  int probeTop = 0, probeBottom = -1, probeRight = -1;
  bool Reaches(int slot) const { return reachFirst[slot] < reachLast[slot]; }
};

class GreyReader {
 public:
  GreyReader(const FoundStamp& geometry, int width, int height);
  bool Valid() const { return valid_; }
  StampReading Read(const LumaView& view) const;
  // The cells' scores without judging the number; with beyond, one more for
  // the cell past the stamp's leading end when it is in the picture.
  std::vector<CellScore> Scores(const LumaView& view, bool beyond = false) const;

 private:
  bool valid_ = false;
  std::vector<CellMatcher> cells_;
  std::vector<CellSurround> surround_;  // one for each cell
  CellMatcher beyond_;
  // Scratch for Scores.
  mutable std::vector<float> samples_, fitted_, covered_, residual_;
};

// A number from cells read: digits, and a minus only as the first of
// several. False for any other mix.
bool NumberOf(const std::vector<CellScore>& cells, int64_t* number, std::string* text);

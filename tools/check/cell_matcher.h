// One cell of a stamp matched against the font: every glyph rendered over
// the cell's pixels as the scaler would show it, and the cell's pixels
// correlated with each. The search finds cells by it; the reader starts
// from it.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "tools/check/found_stamp.h"
#include "tools/check/glyph_pixels.h"
#include "tools/check/luma_view.h"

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

// Glyph contrast a cell must show to be taken for a stamp's, in luma levels.
inline constexpr float kMinContrast = 40.0f;

// The font rendered over one cell's pixels: a picture pixel takes each
// glyph pixel's weight under the kernel.
class CellMatcher {
 public:
  CellMatcher() = default;
  // False from Valid() when too little of the cell lies inside width x height:
  // less than minInside of its rows or columns (when given, 0 to 1).
  CellMatcher(double left, double top, double scaleX, double scaleY, int width, int height,
              StampKernel kernel = StampKernel::kBox, double minInside = -1);
  bool Valid() const { return valid_; }
  CellScore Match(const LumaView& view) const;
  // Lets go of the cells kept for sharing (see Glyphs), on this thread.
  static void ForgetShared();

  // Whether the cell lies in the rows and columns the view holds.
  bool Fits(const LumaView& view) const;
  size_t Pixels() const { return static_cast<size_t>(columns_) * rows_; }
  // The cell's pixels, Pixels() of them, into v.
  void Gather(const LumaView& view, float* v) const;
  // Correlation with each glyph of samples from Gather.
  CellScore Correlate(const float* v) const;
  // Glyph g's share of each pixel, 0 (black) to 1 (white).
  const float* Coverage(int g) const;
  // The cell's pixels: columns from Left(), rows from Top().
  int Left() const { return x0_; }
  int Top() const { return y0_; }
  int Columns() const { return columns_; }
  int Rows() const { return rows_; }

 private:
  // The glyphs side by side per pixel in the templates, padded to this.
  static constexpr int kGlyphLanes = 12;
  // The font over the cell's pixels. Cells at the same place and scale in
  // pictures of one size share it: a search and a refinement come back to
  // the same cells often.
  struct Glyphs {
    std::unique_ptr<float[]> templates;  // per pixel, per glyph: coverage centred, unit length
    size_t size = 0;                     // floats in templates
    float norms[kGlyphs] = {};           // length of each glyph's centred coverage
  };
  friend class RenderedCells;

  // The kernel's weights of the stamp's columns in the cell's pixels, and
  // of its rows.
  std::vector<double> WeightsAcross() const;
  std::vector<double> WeightsDown() const;
  // Every glyph of the cell over its pixels, from those weights: per glyph,
  // per pixel, in a buffer kept for the next cell.
  const std::vector<double>& Render(const std::vector<double>& wx,
                                    const std::vector<double>& wy) const;
  // The glyphs from what Render gives; none when a glyph is uniform there.
  std::shared_ptr<const Glyphs> Normalized(const std::vector<double>& rendered) const;

  bool valid_ = false;
  int x0_ = 0, y0_ = 0, columns_ = 0, rows_ = 0;
  double left_ = 0, top_ = 0, scaleX_ = 1, scaleY_ = 1;
  StampKernel kernel_ = StampKernel::kBox;
  bool atBottom_ = false;
  std::shared_ptr<const Glyphs> glyphs_;
  mutable std::shared_ptr<const std::vector<float>> coverage_;  // per glyph, per pixel
};

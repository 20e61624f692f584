// A stamp's block explained as a whole, as a scaler makes it: each cell's
// glyph, what the glyphs beside it spill into it, and the picture around
// the stamp, at the block's black and white levels. Glyphs and levels are
// fitted in turn; how much worse the next best glyph would explain each cell
// is that cell's evidence.
#pragma once

#include <cstddef>
#include <vector>

#include "tools/check/cell_matcher.h"
#include "tools/check/cell_surround.h"
#include "tools/check/found_stamp.h"
#include "tools/check/luma_view.h"

class BlockFit {
 public:
  // Buffers kept from one picture to the next.
  struct Scratch {
    std::vector<float> samples;   // every cell's pixels
    std::vector<float> fitted;    // the stamp's pixels less the picture around it
    std::vector<float> covered;   // each pixel's share of white under the glyphs chosen
    std::vector<float> residual;  // what the levels and glyphs leave of each pixel
  };

  // The stamp's cells and their surrounds, one for each.
  BlockFit(const std::vector<CellMatcher>& cells, const std::vector<CellSurround>& surround,
           Scratch* scratch);

  // Gathers the pixels of the stamp's cells and of any matchers after them
  // (the cell past the stamp), with each one's correlation into scores;
  // false when a stamp cell correlates with no glyph.
  bool Sample(const std::vector<const CellMatcher*>& matchers, const LumaView& view,
              std::vector<CellScore>* scores);
  // The stamp's pixels less what the picture around it gives them.
  void SubtractSurround(const LumaView& view);
  // Starts from the glyph each cell correlates best with.
  void StartFrom(const std::vector<CellScore>& scores);
  // Glyphs and levels in turn until a round changes none; false when the
  // levels cannot be fitted or the glyphs kept changing.
  bool Settle();
  // White minus black of the block, in luma levels.
  double Span() const { return span_; }
  // The block's noise: the squared error a pixel is left with, at least
  // the least noise assumed.
  double Noise() const;
  // Each stamp cell sure of its glyph beyond doubt, or not.
  void JudgeCells(double noise, std::vector<CellScore>* scores) const;
  // Each cell past the stamp alone, at the block's levels.
  void JudgeBeyond(const std::vector<const CellMatcher*>& matchers, double noise,
                   std::vector<CellScore>* scores) const;
  // Whether a cell the picture's edge cuts shows part of a glyph at the
  // block's levels: some glyph's strokes explain what is left of it, clearly
  // better than the black of a cell without strokes.
  bool ShowsStrokes(const CellMatcher& cell, const LumaView& view, double noise) const;

 private:
  // Glyph g's share of each pixel of cell j, from the cell in slot.
  const float* CoverOf(size_t j, int slot, int g) const;
  // The block's black and white levels: the fitted pixels against the
  // stamp's share and the white share; false when they are not determined.
  bool FitLevels();
  // What is left of each pixel at those levels and glyphs.
  void Residuals();
  // How much the squared error over the pixels cell i reaches changes when
  // its glyph becomes g.
  double Change(size_t i, int g) const;
  // Cell i's glyph becomes g.
  void Choose(size_t i, int g);
  // Where cell i's glyph and glyph g differ, how far the pixels went from
  // g's levels towards the glyph's, weighed by how much they differ there:
  // 1 all the way, 0 not at all.
  double Towards(size_t i, int g) const;

  const std::vector<CellMatcher>& cells_;
  const std::vector<CellSurround>& surround_;
  Scratch& scratch_;
  size_t n_;                         // the stamp's cells
  size_t at_[kMaxStampCells + 1]{};  // each cell's first sample
  size_t stampPixels_ = 0;           // samples of the stamp's cells
  int glyph_[kMaxStampCells]{};      // the glyph chosen for each cell
  double least_[kMaxStampCells]{};   // the least change another glyph makes
  int runnerUp_[kMaxStampCells]{};   // the glyph that makes it
  double black_ = 0, span_ = 0;
};

// Reads a stamp's digits out of a luma picture by grey-level matching: each
// cell is compared with every glyph of the font as it looks at the cell's
// place and scale, by normalized correlation, so that any black and white
// levels and any blur of the block read alike. The block is then explained
// as a whole (BlockFit). A cell that no glyph explains clearly better than
// every other makes the whole reading fail; it is never guessed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/check/block_fit.h"
#include "tools/check/cell_matcher.h"
#include "tools/check/cell_surround.h"
#include "tools/check/found_stamp.h"
#include "tools/check/luma_view.h"

struct StampReading {
  bool readable = false;
  int64_t number = 0;
  std::string text;  // cells as read, '?' for unsure ones
  float score = 0;   // the weakest cell's correlation
  // Not read because a cell of the stamp is cut by the picture's side edge:
  // one of the block's own, or the one before it showing a glyph's strokes.
  bool cellCut = false;
  // The cells read beyond doubt (number and text hold them), but the cell
  // before the block, cut by the picture's left edge, shows a glyph's
  // strokes: the whole cells of a stamp whose leading cell a crop cut.
  bool leadingCut = false;
  // Not read: the cell past the leading end, or one above the cells, shows
  // part of a glyph at the block's levels (WatchForLargerStamp): the block
  // lies inside a larger stamp, and its cells show parts of that one's
  // glyphs.
  bool insideLarger = false;
};

class GreyReader {
 public:
  GreyReader(const FoundStamp& geometry, int width, int height);
  bool Valid() const { return valid_; }
  // Whether the block does not read because a cell runs too far past the
  // picture's right edge to be matched: a cell the edge cut.
  bool CellPastRightEdge() const { return pastRightEdge_; }
  // Has Read judge whether the block lies inside a larger stamp
  // (StampReading::insideLarger). For a settled stamp's reading: a search
  // that passed over such a block would settle on a lesser one.
  void WatchForLargerStamp(const FoundStamp& geometry, int width, int height);
  StampReading Read(const LumaView& view) const;
  // The cells' scores without judging the number; with beyond, one more for
  // the cell past the stamp's leading end when it is in the picture; with
  // cutBeside, whether the cell before the block, cut by the picture's left
  // edge, shows part of a glyph (the stamp goes on beyond the picture); with
  // strokesOutside, where every cell is sure of its glyph and the reader
  // watches for it, whether the cell past the leading end or one above the
  // cells shows part of one (the stamp is larger than the block).
  std::vector<CellScore> Scores(const LumaView& view, bool beyond = false,
                                bool* cutBeside = nullptr, bool* strokesOutside = nullptr) const;

 private:
  bool valid_ = false;
  bool pastRightEdge_ = false;
  std::vector<CellMatcher> cells_;
  std::vector<CellSurround> surround_;  // one for each cell
  CellMatcher beyond_;
  std::vector<CellMatcher> above_;      // the cells just above the block, inside the picture
  bool lookOutside_ = false;            // whether strokes are looked for around the block
  std::vector<CellMatcher> cutBeside_;  // the cell before the block, cut by the edge
  bool columnsCut_ = false;             // a cell of the block's own is cut
  bool leadingCellCut_ = false;         // by the left edge alone, its leading one
  mutable BlockFit::Scratch scratch_;
};

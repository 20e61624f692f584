// A candidate block fitted to pictures: placed by its aligned edge and
// bottom, compared with other blocks, scored by how its cells correlate with
// the font, refined in scale and place, and read. The search in one picture
// and the agreement over frames both work with blocks this way.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "tools/check/cell_matcher.h"
#include "tools/check/found_stamp.h"
#include "tools/check/luma_view.h"

// The score of a block whose cells do not fit the picture: below any real
// one, whatever it is added to.
inline constexpr double kNoFit = -1e9;

// A stamp of the given cells held at its aligned edge (x) and bottom.
FoundStamp Anchored(bool right, double x, double bottom, double sx, double sy, int cells,
                    StampKernel kernel = StampKernel::kBox);
// The edge a block is aligned by: its right edge or its left.
double AnchorX(const FoundStamp& g);

// Whether two blocks stand at the same aligned edge and bottom.
bool Rivals(const FoundStamp& a, const FoundStamp& b);
// Whether the narrower block is the end of the wider one: the cells at the
// same aligned edge and bottom, at about the same scale (a few cells give
// their height less precisely than their width).
bool Extends(const FoundStamp& wider, const FoundStamp& narrower);
// A block is anchored where it is found from, but aligned where it stands:
// flush with the picture's right edge, or 2 stamped pixels in from it, it is
// right-aligned, unless it starts at the left edge as well; flush with the
// left edge only, left-aligned.
FoundStamp AlignedAsPlaced(FoundStamp g, int width);

// The block's cells, built once for pictures of one size; none when a cell
// does not fit.
std::vector<CellMatcher> CellsOf(const FoundStamp& g, int width, int height);
// Sum of the cells' correlations in one picture; kNoFit when a cell does not
// fit.
double ScoreOf(const std::vector<CellMatcher>& cells, const LumaView& view);
double ScoreOf(const LumaView& view, const FoundStamp& g);
// Whether every cell correlates with some glyph as fully as a picture that
// copies single stamp pixels does (a nearest-neighbour scaler's, losslessly):
// the picture shows no more than the cells' glyphs as sampled, though
// several glyphs may look alike so.
bool ExplainsExactly(const std::vector<CellMatcher>& cells, const LumaView& view);
// Whether a block that takes single stamp pixels (SparselySampled) explains
// each of the pictures so: its place and scale are the stamp's, whatever
// numbers it reads.
bool SampledExactly(const std::vector<LumaView>& views, const FoundStamp& g);
// The same where every cell looks like a glyph; nothing otherwise.
std::optional<double> SureScore(const LumaView& view, const FoundStamp& g);

// Nudges scale and position while the cells' correlation, summed over the
// pictures, grows.
FoundStamp Refine(const std::vector<LumaView>& views, const FoundStamp& g);
FoundStamp Refine(const LumaView& view, const FoundStamp& g);
// The same, a block that takes single stamp pixels (SparselySampled) first
// tried at every sampling near its place: its correlation is level between
// them, where a climb stalls.
FoundStamp RefineEverySampling(const std::vector<LumaView>& views, const FoundStamp& g);

// Whether a block is squashed down (across) more than a refined block's
// aspect strays: scaled so, or fitted to parts of a larger stamp's glyphs.
bool SquashedDown(const FoundStamp& g);
bool SquashedAcross(const FoundStamp& g);
// Whether a block is squashed down as far as one fitted to what a crop or a
// larger stamp leaves of glyphs often is: to under three quarters of its
// scale across.
bool SquashedLikeAPart(const FoundStamp& g);
// The same across: a block fitted to a small stamp's glyphs less a leading
// stroke (a 0 without its first column reads as a 1) is squashed so.
bool SquashedAcrossLikeAPart(const FoundStamp& g);
// Whether a whole picture's block may be a taller one cut by a crop: it is
// squashed down more than across and ends at the picture's top or bottom
// edge, or short of it where the block at its scale across would reach past
// it. A crop through the block's rows leaves the tops (or bottoms) of
// glyphs, which a block squashed to fit them reads as other digits (the top
// of a 2 as a 9).
bool MayBeCut(const FoundStamp& g, int height);
// Whether a single cell has more of its rows outside the picture than a
// field's shift loses (one): what is left of it may be a part of a glyph
// of a stamp cut by the edge, taken for a whole one, and is not read.
bool RowsCut(const FoundStamp& g, int height);
// The same across a block's cells: whether it stands at the picture's left
// or right edge, squashed across more than down. A crop through its outer
// cell leaves part of that cell, which a block squashed to take it in reads
// as a glyph (the right half of a 3 as a 1). The cut block that would
// explain it instead: at the scale down, held at the block's inner end,
// its outer cell cut by the edge; at a few places near it. None when the
// block is not such a one.
std::vector<std::vector<CellMatcher>> CutAcross(const FoundStamp& g, int width, int height);
// Whether one of those explains the picture as well as the block's cells
// (CellsOf) do.
bool CutAcrossExplainsAsWell(const LumaView& view, const FoundStamp& g,
                             const std::vector<CellMatcher>& cells,
                             const std::vector<std::vector<CellMatcher>>& cut);
// Whether a cell of the block has more of its glyph's columns outside the
// picture than a refined place strays: what is left of a cell cut by the
// picture's side edge may be read as another glyph (the right half of an 8
// as a 3).
bool ColumnsCut(const FoundStamp& g, int width);
// The same at the left edge alone: the block's leading cell has lost glyph
// columns to it.
bool LeadingColumnsCut(const FoundStamp& g);
// Such a block beside the same block at its scale across, cut by the edge
// at each place it may stand; the cells built once for pictures of one size.
class CutBlock {
 public:
  CutBlock(const FoundStamp& g, int width, int height);
  // Whether the cut block explains this picture at least as well as the
  // squashed one: then its reading is not to be trusted.
  bool ExplainsAsWell(const LumaView& view) const;

 private:
  size_t cells_;
  std::vector<CellMatcher> squashed_;
  std::vector<CellMatcher> cut_;  // cells_ for each place tried, one place after another
};

// Whether the block reads as a number in this picture.
bool Reads(const LumaView& view, const FoundStamp& g, int64_t* number);

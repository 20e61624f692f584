#include "tools/check/grey_reader.h"

#include <algorithm>
#include <cmath>

#include "tools/check/number_of.h"
#include "tools/check/stamp_fit.h"

namespace {

// The most a block's noise may be, as a share of its contrast.
constexpr double kMaxNoiseShare = 0.35;
// Places, in stamp pixels from where the block puts it, the cell before the
// block is tried at where the picture's left edge cuts it: a refined block's
// place and scale stray by a fraction of a pixel, which its whole cells bear
// but the few columns left of a cut one do not.
constexpr double kBesideShifts[] = {0, -0.25, 0.25, -0.5, 0.5, -0.75, 0.75, -1, 1};

}  // namespace

GreyReader::GreyReader(const FoundStamp& geometry, int width, int height) {
  if (geometry.cells < 1 || geometry.cells > kMaxStampCells) return;
  // Below this a glyph's 14 rows or 8 columns are too few pixels to tell
  // every glyph from every other beyond doubt (a field of a picture scaled
  // to half, say).
  if (!(geometry.scaleX >= kMinReadScale && geometry.scaleY >= kMinReadScale)) return;
  for (int i = 0; i < geometry.cells; ++i) {
    const double left = geometry.left + i * geometry.CellWidth();
    cells_.emplace_back(left, geometry.top, geometry.scaleX, geometry.scaleY, width, height,
                        geometry.kernel);
    if (!cells_.back().Valid()) {
      pastRightEdge_ = left < width && left + geometry.CellWidth() > width;
      return;
    }
  }
  for (int i = 0; i < geometry.cells; ++i) {
    surround_.push_back(SurroundOf(geometry, i, cells_[i], width, height));
  }
  // The cell just past the stamp's leading end, where no glyph may be.
  const double beyond = geometry.right ? geometry.left - geometry.CellWidth() : geometry.Right();
  beyond_ = CellMatcher(beyond, geometry.top, geometry.scaleX, geometry.scaleY, width, height,
                        geometry.kernel);
  // The cell just before the block, where the picture's left edge cuts it: a
  // crop through a left-aligned stamp's leading cell leaves part of it there.
  // (Right of a block the stamper leaves picture pixels, and a refined
  // block's end strays by a pixel: they are not told from a cut cell.)
  // It is tried a little either way only where more than the cell's two
  // black columns are left: those show no glyph however it is placed, and a
  // mirrored stamp keeps as much of the picture beside it.
  const double before = geometry.left - geometry.CellWidth();
  if (before < 0 && geometry.left > 0) {
    const double blank = (kStampCellColumns - kGlyphWidth + 1) * geometry.scaleX;
    for (const double shift : kBesideShifts) {
      if (shift != 0 && geometry.left <= blank) break;
      CellMatcher cell(before + shift * geometry.scaleX, geometry.top, geometry.scaleX,
                       geometry.scaleY, width, height, geometry.kernel, 0);
      if (cell.Valid()) cutBeside_.push_back(std::move(cell));
    }
  }
  columnsCut_ = ColumnsCut(geometry, width);
  // Cut at the left edge only: the block's own leading cell lost columns.
  leadingCellCut_ = columnsCut_ && !geometry.right && LeadingColumnsCut(geometry) &&
                    !ColumnsCut(Anchored(false, 0, geometry.Bottom(), geometry.scaleX,
                                         geometry.scaleY, geometry.cells),
                                width);
  valid_ = true;
}

void GreyReader::WatchForLargerStamp(const FoundStamp& geometry, int width, int height) {
  lookOutside_ = valid_;
  // The cells just above the block, where a stamp shows no glyph: the
  // picture above it.
  for (int i = 0; lookOutside_ && i < geometry.cells; ++i) {
    CellMatcher above(geometry.left + i * geometry.CellWidth(),
                      geometry.top - geometry.CellHeight(), geometry.scaleX, geometry.scaleY, width,
                      height, geometry.kernel);
    if (above.Valid()) above_.push_back(std::move(above));
  }
}

std::vector<CellScore> GreyReader::Scores(const LumaView& view, bool beyond, bool* cutBeside,
                                          bool* strokesOutside) const {
  std::vector<const CellMatcher*> cells;
  for (const CellMatcher& cell : cells_) cells.push_back(&cell);
  if (beyond && beyond_.Fits(view)) cells.push_back(&beyond_);
  std::vector<CellScore> scores(cells.size());
  if (!valid_) return scores;
  for (const CellMatcher* cell : cells) {
    if (!cell->Fits(view)) return scores;
  }
  for (const CellSurround& s : surround_) {
    if (s.probeTop < view.firstRow || s.probeBottom >= view.height || s.probeRight >= view.width) {
      return scores;
    }
  }
  BlockFit fit(cells_, surround_, &scratch_);
  if (!fit.Sample(cells, view, &scores)) return scores;
  for (CellScore& score : scores) score.sure = false;
  fit.SubtractSurround(view);
  fit.StartFrom(scores);
  // Glyphs that kept changing are not known.
  if (!fit.Settle() || fit.Span() < kMinContrast) return scores;
  const double noise = fit.Noise();
  // Black strokes on white blur and ring, but a block whose pixels stray
  // from its two levels this much is no stamp.
  if (std::sqrt(noise) > kMaxNoiseShare * fit.Span()) return scores;
  fit.JudgeCells(noise, &scores);
  fit.JudgeBeyond(cells, noise, &scores);
  // Looked at only where every cell reads: it changes no other reading.
  const bool allSure = std::all_of(scores.begin(), scores.begin() + cells_.size(),
                                   [](const CellScore& score) { return score.sure; });
  if (strokesOutside && lookOutside_ && allSure) {
    if (cells.size() > cells_.size()) *strokesOutside = fit.ShowsStrokes(beyond_, view, noise);
    for (const CellMatcher& cell : above_) {
      *strokesOutside = *strokesOutside || fit.ShowsStrokes(cell, view, noise);
    }
  }
  if (cutBeside) {
    for (const CellMatcher& cell : cutBeside_) {
      *cutBeside = *cutBeside || fit.ShowsStrokes(cell, view, noise);
    }
  }
  return scores;
}

StampReading GreyReader::Read(const LumaView& view) const {
  StampReading reading;
  if (!valid_) return reading;
  if (columnsCut_ && !leadingCellCut_) {
    reading.cellCut = true;
    return reading;
  }
  bool cutBeside = false, strokesOutside = false;
  std::vector<CellScore> scores = Scores(view, true, &cutBeside, &strokesOutside);
  // A glyph past the stamp's leading end: the stamp is wider than the
  // geometry, and its number is not the one the cells show.
  const bool wider = scores.size() > cells_.size() && scores.back().sure;
  reading.insideLarger = strokesOutside;
  scores.resize(cells_.size());
  reading.score = 1;
  for (const CellScore& s : scores) reading.score = std::min(reading.score, s.best);
  reading.readable = NumberOf(scores, &reading.number, &reading.text) && !wider && !strokesOutside;
  // A left-aligned stamp's glyphs start at the picture's first column: cells
  // that read beyond doubt with their leading one standing past it are those
  // of a stamp a crop cut there, the cut cell's glyph read from what is left.
  if (leadingCellCut_) {
    reading.leadingCut = reading.readable;
    reading.readable = false;
    reading.cellCut = true;
    return reading;
  }
  if (reading.readable && cutBeside) {
    reading.readable = false;
    reading.cellCut = true;
    reading.leadingCut = true;
  }
  return reading;
}

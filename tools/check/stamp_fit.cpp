#include "tools/check/stamp_fit.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "tools/check/grey_reader.h"

namespace {

// A refined scale this close to 1 is tried at 1, and taken there when the
// cells' summed correlation falls by at most this much a cell and picture.
constexpr double kSnapScale = 0.03;
constexpr double kSnapTolerance = 1e-3;
// The least gain in summed correlation a refinement step is taken for.
constexpr double kClimbGain = 1e-4;
// A cell whose pixels correlate this well with a glyph shows it as sampled,
// no more: a lossless copy of single stamp pixels correlates fully, any
// blend of them or coding noise less.
constexpr float kExactCorrelation = 0.99f;
// A block this close to the picture's top or bottom edge, as a share of its
// height, ends there; squashed down to less than this share of its scale
// across, it may have been cut (a refined block's aspect strays by a few
// percent).
constexpr double kAtEdge = 0.25;
constexpr double kMostSquash = 0.95;
// A block squashed down below this share of its scale across is as likely
// part of glyphs as a stamp scaled so.
constexpr double kMostSquashedPart = 0.75;
// A cut block is matched over the part of its cells inside the picture
// down to this share of its rows.
constexpr double kLeastCutInside = 0.3;
// A cut block is tried at steps of kCutStep stamp pixels, up to kCutReach
// beyond the squashed block's edge; it is taken as explaining a picture as
// well when its cells correlate with it no more than this much less each.
constexpr double kCutReach = 0.5;
constexpr double kCutStep = 0.25;
constexpr double kCutBenefit = 0.05;
// The places, in stamp pixels from the squashed block's inner end, a block
// cut across is tried at: the squashed block's end strays further.
constexpr double kCutAcrossShifts[] = {-1.5, -1, -0.5, 0, 0.5, 1, 1.5};
// The least cut tried, in stamp rows.
constexpr double kLeastCut = 0.5;
// The most of a single cell's rows, in stamp rows, that may lie outside the
// picture: a field-order change moves the picture a row. (Wider blocks
// refined under a scaler the reader does not model may stand a row or two
// past the edge, their cells' pitch holding them to the stamp's scale.)
constexpr double kMostRowsOut = 1.25;
// The most of a cell's glyph columns, in stamp columns, that may lie outside
// the picture, and at least this many pixels: a refined block stands a
// fraction of a pixel off the picture's edge it is flush with.
constexpr double kMostColumnsOut = 0.75;
constexpr double kMostPixelsOut = 0.5;
// The same past the left edge. A cell's glyph starts at its first column,
// and a left-aligned stamp at the picture's: a block that stands half a
// stamp column past it has lost part of its leading glyph. A refined block
// flush with the edge strays less, even scaled down (a fifth of a pixel).
constexpr double kMostColumnsOutLeft = 0.5;
constexpr double kMostPixelsOutLeft = 0.3;

// Single stamp pixels taken below half scale: the place and scale, across
// and down, are searched on a grid this fine and this wide (in pixels and as
// a share of the scale) before the climb.
constexpr double kPhaseStep = 0.1;
constexpr int kPhaseSteps = 6;
constexpr double kPhaseScaleStep = 0.005;
constexpr int kPhaseScaleSteps = 8;

// Offsets from -steps to steps, the nearest first: where several score
// alike, the one nearest the start is kept.
std::vector<int> NearestFirst(int steps) {
  std::vector<int> order{0};
  for (int i = 1; i <= steps; ++i) {
    order.push_back(-i);
    order.push_back(i);
  }
  return order;
}

// The stamp pixels a block that takes single ones shows along one axis:
// for each picture pixel from first to last, the one under its centre
// (counted from the block's start; negative before it).
std::vector<int> SampledPixels(double start, double scale, int first, int last) {
  std::vector<int> taken;
  for (int p = first; p <= last; ++p) {
    taken.push_back(static_cast<int>(std::floor((p + 0.5 - start) / scale)));
  }
  return taken;
}

// One place and scale along an axis: the block's aligned edge (across) or
// bottom (down), and its scale there.
struct AxisPlace {
  double anchor = 0;
  double scale = 0;
};

// The places and scales near the block's along one axis that take
// different stamp pixels, one of each (the nearest the block's own).
// stampPixels: the block's length in stamp pixels; fromEnd: the anchor is
// its far end.
std::vector<AxisPlace> DistinctSamplings(double anchor, double scale, int stampPixels,
                                         bool fromEnd) {
  const double reach = kPhaseSteps * kPhaseStep;
  const double longest = stampPixels * scale * (1 + kPhaseScaleSteps * kPhaseScaleStep);
  const int first = static_cast<int>(std::floor(anchor - reach - (fromEnd ? longest : 0))) - 1;
  const int last = static_cast<int>(std::ceil(anchor + reach + (fromEnd ? 0 : longest))) + 1;
  std::vector<AxisPlace> places;
  std::vector<std::vector<int>> seen;
  for (const int s : NearestFirst(kPhaseScaleSteps)) {
    for (const int p : NearestFirst(kPhaseSteps)) {
      const AxisPlace place{anchor + p * kPhaseStep, scale * (1 + s * kPhaseScaleStep)};
      const double start = fromEnd ? place.anchor - stampPixels * place.scale : place.anchor;
      std::vector<int> taken = SampledPixels(start, place.scale, first, last);
      if (std::find(seen.begin(), seen.end(), taken) != seen.end()) continue;
      seen.push_back(std::move(taken));
      places.push_back(place);
    }
  }
  return places;
}

// A block that takes single stamp pixels scores alike wherever the same
// pixels fall under the picture's, and jumps where another does: a climb by
// small steps stalls on a level stretch short of the glyphs' own place (at
// 0.3 after a pad, two percent off across it read 1 as 4 under another
// kernel), and so does a search along one axis at a time while the other
// is off. Each pair of samplings, across and down, that differ near the
// block is tried.
template <typename Score>
FoundStamp PhaseSearched(const Score& scoreOf, FoundStamp g, double* best) {
  const FoundStamp start = g;
  const std::vector<AxisPlace> across =
      DistinctSamplings(AnchorX(start), start.scaleX, start.cells * kStampCellColumns, start.right);
  const std::vector<AxisPlace> down =
      DistinctSamplings(start.Bottom(), start.scaleY, kStampCellRows, true);
  for (const AxisPlace& x : across) {
    for (const AxisPlace& y : down) {
      const FoundStamp trial =
          Anchored(start.right, x.anchor, y.anchor, x.scale, y.scale, start.cells, start.kernel);
      const double score = scoreOf(trial);
      if (score > *best + kClimbGain) {
        *best = score;
        g = trial;
      }
    }
  }
  return g;
}

}  // namespace

std::vector<CellMatcher> CellsOf(const FoundStamp& g, int width, int height) {
  std::vector<CellMatcher> cells;
  cells.reserve(static_cast<size_t>(std::max(g.cells, 0)));
  for (int i = 0; i < g.cells; ++i) {
    cells.emplace_back(g.left + i * g.CellWidth(), g.top, g.scaleX, g.scaleY, width, height,
                       g.kernel);
    if (!cells.back().Valid()) return {};
  }
  return cells;
}

double ScoreOf(const std::vector<CellMatcher>& cells, const LumaView& view) {
  if (cells.empty()) return kNoFit;
  double sum = 0;
  for (const CellMatcher& cell : cells) sum += cell.Match(view).best;
  return sum;
}

bool ExplainsExactly(const std::vector<CellMatcher>& cells, const LumaView& view) {
  return !cells.empty() && std::all_of(cells.begin(), cells.end(), [&](const CellMatcher& cell) {
    return cell.Match(view).best >= kExactCorrelation;
  });
}

bool SampledExactly(const std::vector<LumaView>& views, const FoundStamp& g) {
  if (views.empty() || !SparselySampled(g)) return false;
  const std::vector<CellMatcher> cells = CellsOf(g, views[0].width, views[0].height);
  return std::all_of(views.begin(), views.end(),
                     [&](const LumaView& view) { return ExplainsExactly(cells, view); });
}

double ScoreOf(const LumaView& view, const FoundStamp& g) {
  return ScoreOf(CellsOf(g, view.width, view.height), view);
}

std::optional<double> SureScore(const LumaView& view, const FoundStamp& g) {
  const std::vector<CellMatcher> cells = CellsOf(g, view.width, view.height);
  if (cells.empty()) return std::nullopt;
  double sum = 0;
  for (const CellMatcher& cell : cells) {
    const CellScore s = cell.Match(view);
    if (!s.sure) return std::nullopt;
    sum += s.best;
  }
  return sum;
}

FoundStamp Anchored(bool right, double x, double bottom, double sx, double sy, int cells,
                    StampKernel kernel) {
  FoundStamp g;
  g.kernel = kernel;
  g.right = right;
  g.cells = cells;
  g.scaleX = sx;
  g.scaleY = sy;
  g.top = bottom - g.CellHeight();
  g.left = right ? x - cells * g.CellWidth() : x;
  return g;
}

double AnchorX(const FoundStamp& g) {
  return g.right ? g.Right() : g.left;
}

bool Rivals(const FoundStamp& a, const FoundStamp& b) {
  return a.right == b.right && std::fabs(AnchorX(a) - AnchorX(b)) < 1.0 &&
         std::fabs(a.Bottom() - b.Bottom()) < 1.0;
}

bool Extends(const FoundStamp& wider, const FoundStamp& narrower) {
  return wider.cells > narrower.cells && Rivals(wider, narrower) &&
         std::fabs(wider.scaleX / narrower.scaleX - 1) < 0.03 &&
         std::fabs(wider.scaleY / narrower.scaleY - 1) < 0.06;
}

FoundStamp AlignedAsPlaced(FoundStamp g, int width) {
  const double gap = width - g.Right();
  const bool atRight = std::fabs(gap) < 1 || std::fabs(gap - 2 * g.scaleX) < 1;
  const bool atLeft = std::fabs(g.left) < 1;
  if (atRight != atLeft) g.right = atRight;
  return g;
}

namespace {

// Refine, and with everySampling RefineEverySampling.
FoundStamp Refined(const std::vector<LumaView>& views, FoundStamp g, bool everySampling) {
  // The pictures are of one size: each trial's cells are built once.
  auto scoreOf = [&](const FoundStamp& trial) {
    const std::vector<CellMatcher> cells = CellsOf(trial, views[0].width, views[0].height);
    double sum = 0;
    for (const LumaView& view : views) sum += ScoreOf(cells, view);
    return sum;
  };
  double best = scoreOf(g);
  if (everySampling && SparselySampled(g)) g = PhaseSearched(scoreOf, g, &best);
  for (const double fine : {1.0, 0.25}) {
    for (int round = 0; round < 8; ++round) {
      bool improved = false;
      for (int param = 0; param < 4; ++param) {
        for (const double sign : {-1.0, 1.0}) {
          double x = AnchorX(g), bottom = g.Bottom(), sx = g.scaleX, sy = g.scaleY;
          switch (param) {
            case 0:
              sx *= 1 + sign * 0.01 * fine;
              break;
            case 1:
              sy *= 1 + sign * 0.01 * fine;
              break;
            case 2:
              x += sign * 0.25 * fine;
              break;
            default:
              bottom += sign * 0.25 * fine;
          }
          if (sx < kMinStampScale * 0.9 || sx > kMaxStampScale * 1.1 || sy < kMinStampScale * 0.9 ||
              sy > kMaxStampScale * 1.1) {
            continue;
          }
          const FoundStamp trial = Anchored(g.right, x, bottom, sx, sy, g.cells, g.kernel);
          const double score = scoreOf(trial);
          if (score > best + kClimbGain) {
            best = score;
            g = trial;
            improved = true;
          }
        }
      }
      if (!improved) break;
    }
  }
  // The climb stops where a step gains next to nothing, which near an
  // unscaled stamp leaves the scale a percent or so off: the unscaled
  // block, on whole pixels, is taken when it fits as well.
  const bool nearX = std::fabs(g.scaleX - 1) < kSnapScale;
  const bool nearY = std::fabs(g.scaleY - 1) < kSnapScale;
  const double tolerance = kSnapTolerance * g.cells * static_cast<double>(views.size());
  FoundStamp snapped = g;
  double snappedScore = -std::numeric_limits<double>::infinity();
  for (const int axes : {3, 1, 2}) {  // both, across only, down only
    const bool x = (axes & 1) && nearX;
    const bool y = (axes & 2) && nearY;
    if (!x && !y) continue;
    const FoundStamp trial = Anchored(g.right, x ? std::round(AnchorX(g)) : AnchorX(g),
                                      y ? std::round(g.Bottom()) : g.Bottom(), x ? 1.0 : g.scaleX,
                                      y ? 1.0 : g.scaleY, g.cells, g.kernel);
    const double score = scoreOf(trial);
    if (score >= best - tolerance && score > snappedScore) {
      snapped = trial;
      snappedScore = score;
    }
  }
  return snapped;
}

}  // namespace

FoundStamp Refine(const std::vector<LumaView>& views, const FoundStamp& g) {
  return Refined(views, g, false);
}

FoundStamp RefineEverySampling(const std::vector<LumaView>& views, const FoundStamp& g) {
  return Refined(views, g, true);
}

FoundStamp Refine(const LumaView& view, const FoundStamp& g) {
  return Refine(std::vector<LumaView>{view}, g);
}

bool SquashedDown(const FoundStamp& g) {
  return g.scaleY < kMostSquash * g.scaleX;
}

bool SquashedAcross(const FoundStamp& g) {
  return g.scaleX < kMostSquash * g.scaleY;
}

bool SquashedLikeAPart(const FoundStamp& g) {
  return g.scaleY < kMostSquashedPart * g.scaleX;
}

bool SquashedAcrossLikeAPart(const FoundStamp& g) {
  return g.scaleX < kMostSquashedPart * g.scaleY;
}

bool MayBeCut(const FoundStamp& g, int height) {
  if (!SquashedDown(g)) return false;
  // The squashed block fits what the edge left of the glyphs, from their
  // tops (or bottoms) on, and may end short of the edge: the rows the glyphs
  // lost to the edge have nothing to fit. It may be cut where the block at
  // its scale across, held at that end, reaches past the edge as far as a
  // cut block is tried.
  const double edge = kAtEdge * g.CellHeight();
  const double tall = kStampCellRows * g.scaleX;
  const double least = kLeastCut * g.scaleX;
  const bool atBottom = g.Bottom() - height <= edge &&
                        (height - g.Bottom() <= edge || g.top + tall >= height + least);
  const bool atTop = -g.top <= edge && (g.top <= edge || g.Bottom() - tall <= -least);
  return atBottom || atTop;
}

bool RowsCut(const FoundStamp& g, int height) {
  const double out = std::max(0.0, -g.top) + std::max(0.0, g.Bottom() - height);
  return g.cells == 1 && out > kMostRowsOut * g.scaleY;
}

std::vector<std::vector<CellMatcher>> CutAcross(const FoundStamp& g, int width, int height) {
  std::vector<std::vector<CellMatcher>> cut;
  if (!SquashedAcross(g)) return cut;
  const double edge = kAtEdge * g.CellWidth();
  // A right-aligned stamp ends two stamp pixels short of the edge: a block
  // that still does was not cut by it. Cut, it reaches the edge to within a
  // stamp pixel.
  const double gap = width - g.Right();
  const bool atRight = std::fabs(gap) <= std::min(edge, g.scaleX);
  const bool atLeft = std::fabs(g.left) <= edge;
  if (atLeft == atRight) return cut;
  // The cells at the scale down, from the block's inner end outwards.
  const double cell = kStampCellColumns * g.scaleY;
  const double inner = atLeft ? g.Right() : g.left;
  for (const double shift : kCutAcrossShifts) {
    std::vector<CellMatcher> cells;
    for (int i = 0; i < g.cells; ++i) {
      const double at =
          atLeft ? inner + shift * g.scaleY - (i + 1) * cell : inner + shift * g.scaleY + i * cell;
      CellMatcher m(at, g.top, g.scaleY, g.scaleY, width, height, g.kernel, kLeastCutInside);
      // Cut to fewer columns than a cell is matched over, the rest is not
      // tried: what is left of the block is its whole cells.
      if (!m.Valid()) break;
      cells.push_back(std::move(m));
    }
    if (!cells.empty()) cut.push_back(std::move(cells));
  }
  return cut;
}

bool CutAcrossExplainsAsWell(const LumaView& view, const FoundStamp& g,
                             const std::vector<CellMatcher>& cells,
                             const std::vector<std::vector<CellMatcher>>& cut) {
  if (cut.empty() || cells.empty()) return false;
  // Compared cell for cell: a cut block of fewer cells than the block
  // scores over those.
  std::vector<double> block;
  for (const CellMatcher& c : cells) {
    if (!c.Fits(view)) return false;
    block.push_back(c.Match(view).best);
  }
  // The block's cells from its inner end, as the cut ones are.
  const bool fromRight = std::fabs(g.left) <= kAtEdge * g.CellWidth();
  for (const std::vector<CellMatcher>& alternative : cut) {
    double sum = 0, squashed = 0;
    bool fits = true;
    for (size_t i = 0; i < alternative.size() && fits; ++i) {
      fits = alternative[i].Fits(view);
      if (!fits) break;
      sum += alternative[i].Match(view).best;
      squashed += block[fromRight ? block.size() - 1 - i : i];
    }
    if (fits && sum >= squashed - kCutBenefit * static_cast<double>(alternative.size())) {
      return true;
    }
  }
  return false;
}

bool LeadingColumnsCut(const FoundStamp& g) {
  return -g.left > std::max(kMostColumnsOutLeft * g.scaleX, kMostPixelsOutLeft);
}

bool ColumnsCut(const FoundStamp& g, int width) {
  // A cell's last two columns are black whatever its glyph: the block may
  // end past the right edge by them.
  const double blank = (kStampCellColumns - kGlyphWidth) * g.scaleX;
  const double outRight = g.Right() - blank - width;
  return LeadingColumnsCut(g) || outRight > std::max(kMostColumnsOut * g.scaleX, kMostPixelsOut);
}

CutBlock::CutBlock(const FoundStamp& g, int width, int height)
    : cells_(static_cast<size_t>(std::max(g.cells, 0))) {
  for (int i = 0; i < g.cells; ++i) {
    squashed_.emplace_back(g.left + i * g.CellWidth(), g.top, g.scaleX, g.scaleY, width, height,
                           g.kernel);
  }
  // The same cells at the scale across, held at the block's top and cut by
  // the picture's bottom edge, or held at its bottom and cut by the top
  // edge. The squashed block may have settled on any rows of the cut one:
  // the cut block's edge is tried from a little beyond the squashed block's
  // own to as far as the squashed rows still lie inside it.
  const double tall = kStampCellRows * g.scaleX;
  const double least = kLeastCut * g.scaleX;
  const double slack = std::max(0.0, tall - g.CellHeight());
  const double step = kCutStep * g.scaleX;
  for (const bool atBottom : {true, false}) {
    const double held = atBottom ? g.top : g.Bottom() - tall;
    if (atBottom ? held + tall < height + least : held > -least) continue;
    for (double shift = -slack - kCutReach * g.scaleX; shift <= kCutReach * g.scaleX + 1e-9;
         shift += step) {
      const double top = held + (atBottom ? shift : -shift);
      if (atBottom ? top + tall < height + least : top > -least) continue;
      for (int i = 0; i < g.cells; ++i) {
        cut_.emplace_back(g.left + i * g.CellWidth(), top, g.scaleX, g.scaleX, width, height,
                          g.kernel, kLeastCutInside);
      }
    }
  }
}

bool CutBlock::ExplainsAsWell(const LumaView& view) const {
  double squashed = 0;
  for (const CellMatcher& cell : squashed_) {
    if (!cell.Fits(view)) return false;
    squashed += cell.Match(view).best;
  }
  double cut = 0;
  bool tried = false;
  for (size_t at = 0; at + cells_ <= cut_.size(); at += cells_) {
    double sum = 0;
    bool fits = true;
    for (size_t i = at; i < at + cells_ && fits; ++i) {
      fits = cut_[i].Fits(view);
      if (fits) sum += cut_[i].Match(view).best;
    }
    if (fits) cut = tried ? std::max(cut, sum) : sum;
    tried = tried || fits;
  }
  // Cut to fewer rows than a cell is matched over, the block cannot be
  // told from a cut one.
  return !tried || cut >= squashed - kCutBenefit * static_cast<double>(cells_);
}

bool Reads(const LumaView& view, const FoundStamp& g, int64_t* number) {
  const StampReading reading = GreyReader(g, view.width, view.height).Read(view);
  *number = reading.number;
  return reading.readable;
}

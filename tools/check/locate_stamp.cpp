#include "tools/check/locate_stamp.h"

#include <algorithm>
#include <cmath>

#include "tools/check/format.h"

namespace {

// A row or column whose samples all lie within this of each other is taken
// for padding, not picture.
constexpr int kUniformSpread = 24;
// Rows above the stamp's bottom that tell a pad column from a stamp column.
constexpr int kPadProbeRows = 40;
// Coarse scale steps: uniform scaling first, then across and down apart.
constexpr double kUniformStep = 1.06;
constexpr double kAspectStep = 1.1;
// A refined scale this close to 1 is tried at 1, and taken there when the
// cells' summed correlation falls by at most this much a cell and picture.
constexpr double kSnapScale = 0.03;
constexpr double kSnapTolerance = 1e-3;
// Candidates refined from the coarse search, best first.
constexpr int kRefined = 5;
// A cell that may belong to the stamp before the scale is refined over it.
constexpr double kLooseCell = 0.6;
// Cells a block needs to be read as a whole where its cells are not each
// sure of a glyph.
constexpr int kLeastWholeBlock = 3;
// Frames searched whole before blocks found are confirmed instead.
constexpr int kIndependentSearches = 2;
// Frames searched whole before a picture without any stamp is given up on.
constexpr int kMaxBlindSearches = 8;
// A candidate block that frames agree on before it is taken.
constexpr int kAgreeing = 3;

bool RowUniform(const LumaView& view, int y) {
  int low = 255, high = 0;
  for (int x = 0; x < view.width; ++x) {
    const int v = view.At(x, y);
    low = std::min(low, v);
    high = std::max(high, v);
  }
  return high - low <= kUniformSpread;
}

bool ColumnUniform(const LumaView& view, int x, int top, int bottom) {
  int low = 255, high = 0;
  for (int y = top; y < bottom; ++y) {
    const int v = view.At(x, y);
    low = std::min(low, v);
    high = std::max(high, v);
  }
  return high - low <= kUniformSpread;
}

// The picture's content edges near the bottom, past any uniform padding.
struct Edges {
  int bottom, left, right;
};

Edges ContentEdges(const LumaView& view) {
  const int lowest = std::max(view.firstRow, view.height - StampSearchRows(view.height));
  int bottom = view.height;
  while (bottom - 1 > lowest && RowUniform(view, bottom - 1)) --bottom;
  const int probeTop = std::max(lowest, bottom - kPadProbeRows);
  int right = view.width;
  while (right > 1 && ColumnUniform(view, right - 1, probeTop, bottom)) --right;
  int left = 0;
  while (left < right - 1 && ColumnUniform(view, left, probeTop, bottom)) ++left;
  return {bottom, left, right};
}

// The block's cells, built once for pictures of one size; none when a
// cell does not fit.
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

// Sum of the cells' correlations in one picture; -1e9 when a cell does not
// fit.
double ScoreOf(const std::vector<CellMatcher>& cells, const LumaView& view,
               bool requireSure = false) {
  if (cells.empty()) return -1e9;
  double sum = 0;
  for (const CellMatcher& cell : cells) {
    const CellScore s = cell.Match(view);
    if (requireSure && !s.sure) return -1e9;
    sum += s.best;
  }
  return sum;
}

double ScoreOf(const LumaView& view, const FoundStamp& g, bool requireSure = false) {
  return ScoreOf(CellsOf(g, view.width, view.height), view, requireSure);
}

// A stamp of the given cells held at its aligned edge (x) and bottom (y).
FoundStamp Anchored(bool right, double x, double bottom, double sx, double sy, int cells,
                    int kernel = kBoxKernel) {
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

// Whether two blocks stand at the same aligned edge and bottom.
bool Rivals(const FoundStamp& a, const FoundStamp& b) {
  return a.right == b.right && std::fabs(AnchorX(a) - AnchorX(b)) < 1.0 &&
         std::fabs(a.Bottom() - b.Bottom()) < 1.0;
}

// Whether the narrower block is the end of the wider one: the cells at the
// same aligned edge and bottom, at about the same scale (a few cells give
// their height less precisely than their width).
bool Extends(const FoundStamp& wider, const FoundStamp& narrower) {
  return wider.cells > narrower.cells && Rivals(wider, narrower) &&
         std::fabs(wider.scaleX / narrower.scaleX - 1) < 0.03 &&
         std::fabs(wider.scaleY / narrower.scaleY - 1) < 0.06;
}

// A block is anchored where it is found from, but aligned where it stands:
// flush with the picture's right edge, or 2 stamped pixels in from it, it is
// right-aligned, unless it starts at the left edge as well; flush with the
// left edge only, left-aligned.
FoundStamp AlignedAsPlaced(FoundStamp g, int width) {
  const double gap = width - g.Right();
  const bool atRight = std::fabs(gap) < 1 || std::fabs(gap - 2 * g.scaleX) < 1;
  const bool atLeft = std::fabs(g.left) < 1;
  if (atRight != atLeft) g.right = atRight;
  return g;
}

// Nudges scale and position while the cells' correlation, summed over the
// pictures, grows.
FoundStamp Refine(const std::vector<LumaView>& views, FoundStamp g) {
  // The pictures are of one size: each trial's cells are built once.
  auto scoreOf = [&](const FoundStamp& trial) {
    const std::vector<CellMatcher> cells = CellsOf(trial, views[0].width, views[0].height);
    double sum = 0;
    for (const LumaView& view : views) sum += ScoreOf(cells, view);
    return sum;
  };
  double best = scoreOf(g);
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
          if (score > best + 1e-4) {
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
  double snappedScore = -1e300;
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

FoundStamp Refine(const LumaView& view, const FoundStamp& g) {
  return Refine(std::vector<LumaView>{view}, g);
}

// The cells that read on from the anchored one: leftwards for a right-aligned
// stamp, rightwards for a left-aligned one.
int CountCells(const LumaView& view, const FoundStamp& g) {
  const double w = g.CellWidth();
  const double anchored = g.right ? g.Right() - w : g.left;  // the cell found first
  int cells = 1;
  for (; cells < kMaxStampCells; ++cells) {
    const double x = g.right ? anchored - cells * w : anchored + cells * w;
    const CellMatcher cell(x, g.top, g.scaleX, g.scaleY, view.width, view.height, g.kernel);
    if (!cell.Valid()) break;
    const CellScore s = cell.Match(view);
    // Loosely: the scale is refined over all the cells found.
    if (s.best < kLooseCell || s.contrast <= 0) break;
    // A minus leads a stamp: nothing reads beyond it.
    if (s.glyph == kMinusCell) {
      if (g.right) ++cells;
      break;
    }
  }
  return cells;
}

// Whether the block reads as a number in this picture.
bool Reads(const LumaView& view, const FoundStamp& g, int64_t* number) {
  const StampReading reading = GreyReader(g, view.width, view.height).Read(view);
  *number = reading.number;
  return reading.readable;
}

// The block refined under each scaler's kernel in turn, the first that
// reads.
std::optional<FoundStamp> ReadUnderAKernel(const LumaView& view, const FoundStamp& block) {
  for (int kernel = kBoxKernel; kernel < kStampKernels; ++kernel) {
    FoundStamp g = block;
    g.kernel = kernel;
    g = Refine(view, g);
    int64_t number = 0;
    if (Reads(view, g, &number)) return g;
  }
  return std::nullopt;
}

struct Candidate {
  FoundStamp geometry;
  double score;
};

// The best candidates by correlation, and by correlation weighted by the
// area a cell explains: small cells correlate well by chance more often,
// but a stamp may be small.
struct Shortlist {
  std::vector<Candidate> byScore, byArea;
};

void Insert(std::vector<Candidate>* list, const Candidate& c) {
  auto at = std::find_if(list->begin(), list->end(),
                         [&](const Candidate& other) { return other.score < c.score; });
  if (at == list->end() && list->size() >= kRefined) return;
  list->insert(at, c);
  if (list->size() > kRefined) list->pop_back();
}

// One picture's search: its content edges, and the best cells found so far.
struct Search {
  LumaView view;
  Edges edges{};
  Shortlist shortlist;
  LocateResult result;
};

// A cell at one place and scale, against every picture searched with the
// same edges: the cell's glyphs are rendered once for all of them.
void Consider(const std::vector<Search*>& searches, bool right, double x, double bottom, double sx,
              double sy) {
  const LumaView& first = searches[0]->view;
  const FoundStamp g = Anchored(right, x, bottom, sx, sy, 1);
  const CellMatcher cell(g.left, g.top, sx, sy, first.width, first.height);
  if (!cell.Valid()) return;
  for (Search* search : searches) {
    const CellScore s = cell.Match(search->view);
    if (s.contrast <= 0) continue;
    LocateResult& result = search->result;
    if (s.best > result.bestScore) {
      result.bestScore = s.best;
      result.bestScaleX = sx;
      result.bestScaleY = sy;
    }
    Insert(&search->shortlist.byScore, {g, s.best});
    Insert(&search->shortlist.byArea, {g, s.best * std::sqrt(sx * sy)});
  }
}

void SearchScales(const std::vector<Search*>& searches, bool aspect) {
  const Edges& edges = searches[0]->edges;
  const double step = aspect ? kAspectStep : kUniformStep;
  // The grid reaches past the largest scale, which refinement comes back to.
  const double largest = kMaxStampScale * step;
  for (double sy = kMinStampScale; sy <= largest; sy *= step) {
    for (double sx = aspect ? kMinStampScale : sy; sx <= (aspect ? largest : sy); sx *= step) {
      for (const int bottom : {edges.bottom, edges.bottom - 1, edges.bottom + 1}) {
        // The right edge may be the block's, 2 stamped pixels left of it (a
        // stamp 2 pixels in from the picture's edge) or right of it (black
        // columns taken for padding); refinement settles the fraction.
        const double gap = 2 * sx;
        static constexpr double kFine[] = {0.0, -0.5, 0.5};
        const int fines = aspect ? 1 : 3;
        for (const double shift : {-gap, 0.0, gap}) {
          for (int f = 0; f < fines; ++f) {
            Consider(searches, true, edges.right + shift + kFine[f], bottom, sx, sy);
          }
        }
        for (int f = 0; f < fines; ++f) {
          Consider(searches, false, edges.left + kFine[f], bottom, sx, sy);
        }
      }
      if (!aspect) break;
    }
  }
}

bool SameEdges(const Edges& a, const Edges& b) {
  return a.bottom == b.bottom && a.left == b.left && a.right == b.right;
}

bool SamePlace(const FoundStamp& a, const FoundStamp& b) {
  return a.left == b.left && a.top == b.top && a.scaleX == b.scaleX && a.scaleY == b.scaleY &&
         a.cells == b.cells && a.right == b.right && a.kernel == b.kernel;
}

// The best block of the picture, from the cells its shortlist holds.
void Conclude(Search* search, bool preferLeft) {
  const LumaView& view = search->view;
  LocateResult& result = search->result;
  std::vector<Candidate> best = search->shortlist.byArea;
  best.insert(best.end(), search->shortlist.byScore.begin(), search->shortlist.byScore.end());

  double bestScore = -1e9;
  std::vector<FoundStamp> tried;
  for (const Candidate& c : best) {
    // A cell on both lists refines the same way twice.
    if (std::any_of(tried.begin(), tried.end(),
                    [&](const FoundStamp& t) { return SamePlace(t, c.geometry); })) {
      continue;
    }
    tried.push_back(c.geometry);
    FoundStamp g = Refine(view, c.geometry);
    if (ScoreOf(view, g, true) <= -1e9) continue;
    // More cells give the scale more precisely, which may show more cells.
    for (int round = 0; round < 3; ++round) {
      const int cells = CountCells(view, g);
      if (cells == g.cells && round > 0) break;
      g = Refine(view,
                 Anchored(g.right, AnchorX(g), g.Bottom(), g.scaleX, g.scaleY, cells, g.kernel));
    }
    double score = ScoreOf(view, g, true);
    if (score <= -1e9) {
      // A block of several cells may read as a whole under a scaler's kernel
      // where cells of it, at a third of the size, look like no glyph on
      // their own; counting may have taken one cell too many.
      std::optional<FoundStamp> read;
      if (g.cells >= kLeastWholeBlock) read = ReadUnderAKernel(view, g);
      if (!read && g.cells > kLeastWholeBlock) {
        read = ReadUnderAKernel(
            view, Anchored(g.right, AnchorX(g), g.Bottom(), g.scaleX, g.scaleY, g.cells - 1));
      }
      if (!read) continue;
      g = *read;
      score = ScoreOf(view, g);
    }
    // The block that explains the most of the picture best: part of a glyph
    // read as a whole one at a smaller scale covers less. A small preference
    // goes to the alignment asked for.
    const double total =
        score * std::sqrt(g.scaleX * g.scaleY) + (g.right != preferLeft ? 0.01 : 0);
    if (total > bestScore) {
      bestScore = total;
      result.found = g;
    }
  }
  // The block is a stamp only if it reads as one here; when the best block
  // does not, no lesser one (part of it, say) stands in for it.
  if (result.found) {
    const StampReading reading = GreyReader(*result.found, view.width, view.height).Read(view);
    if (reading.readable) {
      result.found = AlignedAsPlaced(*result.found, view.width);
      result.number = reading.number;
    } else {
      result.found.reset();
    }
  }
}

}  // namespace

int StampSearchRows(int height) {
  return std::min(height, std::max(96, height / 3));
}

std::vector<LocateResult> LocateStamps(const std::vector<LumaView>& views, bool preferLeft) {
  std::vector<Search> searches(views.size());
  for (size_t i = 0; i < views.size(); ++i) {
    searches[i].view = views[i];
    if (views[i].width < 4 || views[i].height < 4) continue;
    searches[i].edges = ContentEdges(views[i]);
  }
  // Pictures of one size whose content ends at the same edges share the
  // coarse grid's cells.
  std::vector<bool> done(views.size(), false);
  for (size_t i = 0; i < views.size(); ++i) {
    if (done[i] || views[i].width < 4 || views[i].height < 4) continue;
    std::vector<Search*> group;
    for (size_t j = i; j < views.size(); ++j) {
      if (!done[j] && views[j].width == views[i].width && views[j].height == views[i].height &&
          SameEdges(searches[j].edges, searches[i].edges)) {
        done[j] = true;
        group.push_back(&searches[j]);
      }
    }
    // Uniform scales finely, then across and down apart: part of a glyph at
    // one scale can look like a whole glyph at another, so every candidate
    // competes.
    SearchScales(group, false);
    SearchScales(group, true);
    for (Search* search : group) Conclude(search, preferLeft);
  }
  std::vector<LocateResult> results;
  results.reserve(searches.size());
  for (const Search& search : searches) results.push_back(search.result);
  return results;
}

LocateResult LocateStamp(const LumaView& view, bool preferLeft) {
  return LocateStamps({view}, preferLeft)[0];
}

bool StampLocator::Agree(const FoundStamp& a, const FoundStamp& b) {
  return a.right == b.right && a.cells == b.cells && std::fabs(a.scaleX / b.scaleX - 1) < 0.02 &&
         std::fabs(a.scaleY / b.scaleY - 1) < 0.02 && std::fabs(AnchorX(a) - AnchorX(b)) < 1.0 &&
         std::fabs(a.Bottom() - b.Bottom()) < 1.0;
}

bool StampLocator::Offer(const LumaView& view) {
  if (settled_) return true;
  ++tried_;
  views_.push_back(view);
  // Where the two fields show different frames, in the top field's rows.
  const LumaView field = view.Field(0);
  // Once frames have found blocks independently, the blocks found before
  // are confirmed first: each refined on this frame, its cells must read
  // again. Every block is tried: a false one (part of a glyph taken for a
  // whole one) may read too, the same number each frame, and must not stand
  // in the real block's way.
  if (searches_ >= kIndependentSearches) {
    std::vector<FoundStamp> blocks;  // one of each agreeing set, the latest
    for (auto c = candidates_.rbegin(); c != candidates_.rend(); ++c) {
      if (std::none_of(blocks.begin(), blocks.end(),
                       [&](const FoundStamp& b) { return Agree(b, c->geometry); })) {
        blocks.push_back(c->geometry);
      }
    }
    bool confirmed = false, countsOn = false;
    for (const FoundStamp& block : blocks) {
      int64_t number = 0;
      FoundStamp g = Refine(view, block);
      if (!Agree(g, block) || !Reads(view, g, &number)) {
        g = Refine(field, block.InField(0)).FromField(0);
        if (!Agree(g, block) || !Reads(field, g.InField(0), &number)) continue;
      }
      countsOn =
          countsOn || std::any_of(candidates_.begin(), candidates_.end(), [&](const Found& c) {
            return Agree(c.geometry, block) && Counted(c.number, c.frame, number, tried_);
          });
      candidates_.push_back({g, number, tried_});
      confirmed = true;
    }
    // Blocks that only read what they read before may be still pictures of
    // digits, or a stamp's leading zeros: the frame is searched too.
    if (confirmed && countsOn) {
      for (const FoundStamp& block : blocks) {
        if (Count(block, true) >= kAgreeing && block.cells > 1) {
          settled_ = Choose(true, kAgreeing);
          break;
        }
      }
      return settled_.has_value();
    }
  }
  if (candidates_.empty() && tried_ > kMaxBlindSearches) return false;
  // The first frames are searched together, when the last of them comes:
  // the coarse search's cells serve them all.
  unsearched_.push_back(tried_);
  if (searches_ + static_cast<int>(unsearched_.size()) < kIndependentSearches) return false;
  SearchWaiting();
  return settled_.has_value();
}

void StampLocator::SearchWaiting() {
  if (unsearched_.empty()) return;
  std::vector<LumaView> pictures, fields;
  for (const int frame : unsearched_) {
    pictures.push_back(views_[frame - 1]);
    fields.push_back(views_[frame - 1].Field(0));
  }
  const std::vector<LocateResult> results = LocateStamps(pictures, preferLeft_);
  // Whole pictures that show one block counting from frame to frame do not
  // weave two frames' fields: their fields are not searched apart.
  bool counting = results.size() > 1;
  for (size_t i = 0; i < results.size() && counting; ++i) {
    counting = results[i].found && Agree(*results[i].found, *results[0].found) &&
               results[i].number - results[0].number == unsearched_[i] - unsearched_[0];
  }
  const LumaView& view = pictures[0];
  const std::vector<LocateResult> inFields =
      !counting && view.height >= 2 * kStampCellRows * kMinStampScale * 2
          ? LocateStamps(fields, preferLeft_)
          : std::vector<LocateResult>(fields.size());
  for (size_t i = 0; i < unsearched_.size() && !settled_; ++i) {
    ++searches_;
    LocateResult result = results[i];
    const LocateResult& inField = inFields[i];
    if (inField.found && (!result.found || inField.found->cells > result.found->cells)) {
      result.found = inField.found->FromField(0);
      result.number = inField.number;
    }
    if (result.bestScore > bestScore_) {
      bestScore_ = result.bestScore;
      bestScaleX_ = result.bestScaleX;
      bestScaleY_ = result.bestScaleY;
    }
    if (!result.found) continue;
    candidates_.push_back({*result.found, result.number, unsearched_[i]});
    if (Count(*result.found, true) >= kAgreeing && result.found->cells > 1) {
      settled_ = Choose(true, kAgreeing);
    }
  }
  unsearched_.clear();
}

bool StampLocator::CanNumber(const FoundStamp& g) const {
  const int64_t frames = framesBefore_ + tried_;
  int64_t numbers = 1;
  for (int i = 0; i < g.cells && numbers <= frames; ++i) numbers *= 10;
  return numbers >= frames;
}

std::optional<FoundStamp> StampLocator::Choose(bool counting, int least) {
  // Each block found, refined over the frames searched, against the others:
  // the one that reads in the most frames and explains the most wins.
  // A block found less often competes too where it stands where one found
  // often enough does: at another scale, counting too, or wider. At a small
  // scale a block's leading zeros are found as a whole less often than its
  // last cells alone, which cannot number a long clip.
  std::vector<FoundStamp> seen;
  std::optional<FoundStamp> chosen;
  FoundStamp chosenFound;
  int bestReads = 0;
  double bestScore = -1e300;
  const auto often = [&](const FoundStamp& g) {
    return Count(g, counting) >= least && CanNumber(g);
  };
  for (const Found& c : candidates_) {
    if (!CanNumber(c.geometry)) continue;
    if (!often(c.geometry) &&
        std::none_of(candidates_.begin(), candidates_.end(), [&](const Found& d) {
          return Rivals(c.geometry, d.geometry) &&
                 (Extends(c.geometry, d.geometry) || Count(c.geometry, counting) > 0) &&
                 often(d.geometry);
        })) {
      continue;
    }
    if (std::any_of(seen.begin(), seen.end(),
                    [&](const FoundStamp& s) { return Agree(s, c.geometry); })) {
      continue;
    }
    seen.push_back(c.geometry);
    // Refined under each scaler's kernel: the one that reads the most
    // frames models the picture best.
    std::vector<FoundStamp> kernels;
    int blockReads = -1;
    double blockScore = 0;
    // Refined also from the scale of either axis on both, and from either
    // axis unscaled: a block found at a wrong height may read the first
    // frames and no more.
    const FoundStamp& f = c.geometry;
    std::vector<FoundStamp> starts = {f};
    for (const auto& [sx, sy] : {std::pair{f.scaleX, 1.0}, std::pair{1.0, f.scaleY},
                                 std::pair{f.scaleX, f.scaleX}, std::pair{f.scaleY, f.scaleY}}) {
      if (std::fabs(sx / f.scaleX - 1) < 0.02 && std::fabs(sy / f.scaleY - 1) < 0.02) continue;
      starts.push_back(Anchored(f.right, AnchorX(f), f.Bottom(), sx, sy, f.cells));
    }
    const LumaView& first = views_[0];
    for (int kernel = kBoxKernel; kernel < kStampKernels; ++kernel) {
      FoundStamp g;
      int reads = -1;
      double score = 0;
      for (FoundStamp start : starts) {
        start.kernel = kernel;
        const FoundStamp trial = AlignedAsPlaced(Refine(views_, start), first.width);
        int trialReads = 0;
        double trialScore = 0;
        const GreyReader whole(trial, first.width, first.height);
        const GreyReader field(trial.InField(0), first.width, first.Field(0).height);
        const std::vector<CellMatcher> cells = CellsOf(trial, first.width, first.height);
        for (const LumaView& view : views_) {
          trialReads += whole.Read(view).readable || field.Read(view.Field(0)).readable;
          trialScore +=
              std::max(0.0, ScoreOf(cells, view)) * std::sqrt(trial.scaleX * trial.scaleY);
        }
        if (trialReads > reads || (trialReads == reads && trialScore > score)) {
          g = trial;
          reads = trialReads;
          score = trialScore;
        }
      }
      kernels.push_back(g);
      if (reads > blockReads || (reads == blockReads && score > blockScore)) {
        blockReads = reads;
        blockScore = score;
        std::swap(kernels.front(), kernels.back());
      }
    }
    // A right-aligned block may be the end of a wider one whose leading
    // zeros were not found with it: the widest that reads zeros in front of
    // its numbers in as many frames, near enough, is taken. (A block too
    // narrow by more than a cell does not read: the next holds a glyph.)
    FoundStamp found = c.geometry;
    for (int cells = found.cells + 1; found.right && cells <= kMaxStampCells; ++cells) {
      const FoundStamp& narrow = kernels.front();
      const GreyReader narrowReader(narrow, first.width, first.height);
      std::vector<FoundStamp> wider;
      int widerReads = -1;
      for (const FoundStamp& k : kernels) {
        const FoundStamp wide = Refine(
            views_, Anchored(true, k.Right(), k.Bottom(), k.scaleX, k.scaleY, cells, k.kernel));
        const GreyReader wideReader(wide, first.width, first.height);
        int reads = 0;
        bool zeros = true;
        for (size_t i = 0; i < views_.size() && zeros; ++i) {
          const StampReading w = wideReader.Read(views_[i]);
          if (!w.readable) continue;
          const StampReading n = narrowReader.Read(views_[i]);
          zeros = !n.readable || n.number == w.number;
          ++reads;
        }
        wider.push_back(wide);
        if (!zeros) {
          widerReads = -1;
          break;
        }
        if (reads > widerReads) {
          widerReads = reads;
          std::swap(wider.front(), wider.back());
        }
      }
      if (widerReads * 4 < blockReads * 3) continue;
      kernels = wider;
      found = Anchored(true, AnchorX(found), found.Bottom(), found.scaleX, found.scaleY, cells,
                       found.kernel);
      blockReads = widerReads;
    }
    // The wider of two blocks, one the end of the other, wins unless it
    // reads clearly fewer frames.
    bool better = blockReads > bestReads || (blockReads == bestReads && blockScore > bestScore);
    if (chosen && Extends(found, chosenFound)) {
      better = blockReads * 4 >= bestReads * 3;
    } else if (chosen && Extends(chosenFound, found)) {
      better = blockReads * 3 > bestReads * 4;
    }
    if (better) {
      chosenFound = found;
      bestReads = blockReads;
      bestScore = blockScore;
      chosen = kernels.front();
      kernels_ = kernels;
    }
  }
  return chosen;
}

bool StampLocator::Counted(int64_t before, int beforeFrame, int64_t after, int afterFrame) {
  // (Fields of two frames count two numbers a frame.)
  const int64_t numbers = after - before;
  const int64_t frames = afterFrame - beforeFrame;
  return frames != 0 && (numbers == frames || numbers == 2 * frames);
}

int StampLocator::Count(const FoundStamp& g, bool counting) const {
  std::vector<const Found*> agreeing;
  for (const Found& c : candidates_) {
    if (Agree(c.geometry, g)) agreeing.push_back(&c);
  }
  // A stamp counts: two of its frames show numbers as far apart as the
  // frames are. Part of a glyph taken for a whole one, or texture, reads
  // the same number or numbers at random.
  bool counts = false;
  for (size_t i = 0; i < agreeing.size() && !counts; ++i) {
    for (size_t j = i + 1; j < agreeing.size() && !counts; ++j) {
      counts =
          Counted(agreeing[i]->number, agreeing[i]->frame, agreeing[j]->number, agreeing[j]->frame);
    }
  }
  return counting && !counts ? 0 : static_cast<int>(agreeing.size());
}

bool StampLocator::SettleNow() {
  if (settled_) return true;
  SearchWaiting();
  if (settled_) return true;
  // One frame's find among several searched may be chance.
  // A clip of one or two frames cannot show its stamp counting.
  if (tried_ > 2) {
    settled_ = Choose(true, 2);
  } else {
    settled_ = Choose(false, 1);
  }
  return settled_.has_value();
}

std::string StampLocator::WhyNot() const {
  if (bestScore_ >= 0.5) {
    return Format(
        "a block at scale %.2f x %.2f could not be read (best cell correlation %.2f in %d frames "
        "searched)",
        bestScaleX_, bestScaleY_, bestScore_, tried_);
  }
  return Format("no stamp block found in %d frames searched", tried_);
}

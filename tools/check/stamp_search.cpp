#include "tools/check/stamp_search.h"

#include <algorithm>
#include <cmath>

#include "tools/check/block_corners.h"
#include "tools/check/grey_reader.h"
#include "tools/check/stamp_fit.h"
#include "tools/check/window_edges.h"

namespace {

// A row or column whose samples all lie within this of each other is taken
// for padding, not picture.
constexpr int kUniformSpread = 24;
// Rows above the stamp's bottom that tell a pad column from a stamp column.
constexpr int kPadProbeRows = 40;
// Coarse scale steps: uniform scaling first, then across and down apart.
constexpr double kUniformStep = 1.06;
constexpr double kAspectStep = 1.1;
// The largest scale a transcode is searched for at, across and down apart:
// larger ones (a player showing video full screen) are searched only where
// none is found, alike across and down.
constexpr double kMaxTranscodeScale = 2.0;
// Candidates refined from the coarse search, best first.
constexpr int kRefined = 5;
// A cell that may belong to the stamp before the scale is refined over it.
constexpr double kLooseCell = 0.6;
// Cells a block needs to be read as a whole where its cells are not each
// sure of a glyph.
constexpr int kLeastWholeBlock = 3;
// A patch that looks like a block (block_corners.h) is searched at scales
// within this factor of the one its height suggests, and this many pixels
// either side of its sides: a busy picture beside it blurs where it ends.
constexpr double kPatchScaleReach = 1.25;
constexpr int kPatchSpread = 4;
// Patches searched for each corner inside a picture (SearchReach): each
// costs a small part of a corner's search over every scale.
constexpr int kPatchesACorner = 8;
// Patches searched on past a single cell found inside the picture (a spot of
// a busy picture may look like a glyph), the likeliest first: beyond these a
// frame whose search found a cell stops, as a busy picture shows such spots
// in nearly every frame and each patch costs a small search.
constexpr int kPatchesPastACell = 3 * kPatchesACorner;
// A block found at uniform scales whose every cell correlates this well
// with its glyph is searched for across and down apart near its scale only:
// within this factor of it, across and down.
constexpr double kClearCell = 0.9;
constexpr double kNearScale = 1.25;
// A picture none of whose uniform cells correlates this well with a glyph
// is not concluded from them alone: its stamp is not found clearly there.
constexpr double kNearGlyph = 0.8;

bool RowUniform(const LumaView& view, int y, int left, int right) {
  int low = 255, high = 0;
  for (int x = left; x < right; ++x) {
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

using Edges = PictureEdges;

}  // namespace

PictureEdges ContentEdges(const LumaView& view) {
  const int lowest = std::max(view.firstRow, view.height - StampSearchRows(view.height));
  // Rows below the picture are padding across the columns beside it: a pad
  // of another colour at a side (a pad after a pad) is not picture.
  int sidesRight = view.width;
  while (sidesRight > 1 && ColumnUniform(view, sidesRight - 1, lowest, view.height)) --sidesRight;
  int sidesLeft = 0;
  while (sidesLeft < sidesRight - 1 && ColumnUniform(view, sidesLeft, lowest, view.height)) {
    ++sidesLeft;
  }
  // Columns uniform all across are no sides: rows are judged whole then.
  if (sidesRight <= 1) sidesRight = view.width;
  int bottom = view.height;
  while (bottom - 1 > lowest && RowUniform(view, bottom - 1, sidesLeft, sidesRight)) --bottom;
  const int probeTop = std::max(lowest, bottom - kPadProbeRows);
  int right = view.width;
  while (right > 1 && ColumnUniform(view, right - 1, probeTop, bottom)) --right;
  int left = 0;
  while (left < right - 1 && ColumnUniform(view, left, probeTop, bottom)) ++left;
  return {bottom, left, right};
}

namespace {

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

// The block refined under each scaler's kernel in turn, the first that
// reads (not under those that only refine a settled block).
std::optional<FoundStamp> ReadUnderAKernel(const LumaView& view, const FoundStamp& block) {
  for (const StampKernel kernel : kAllStampKernels) {
    if (RefinesSettledOnly(kernel)) continue;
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

// A cell of a shortlist and the block it refined into (BlockFrom).
struct Refined {
  FoundStamp cell;
  std::optional<Candidate> block;
};

// One picture's search: its content edges, the best cells found so far and
// the blocks those refined into.
struct Search {
  LumaView view;
  Edges edges{};
  Shortlist shortlist;
  std::vector<Refined> blocks;
  LocateResult result;
  bool takeCut = false;  // SearchReach::cutLeading
};

// A cell at one place and scale, against every picture searched with the
// same edges: the cell's glyphs are rendered once for all of them.
void Consider(const std::vector<Search*>& searches, bool right, double x, double bottom, double sx,
              double sy) {
  const LumaView& first = searches[0]->view;
  const FoundStamp g = Anchored(right, x, bottom, sx, sy, 1, StampKernel::kBox);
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

// Scales across and down, each from low to high.
struct ScaleWindow {
  double lowX, highX, lowY, highY;
  bool Holds(double sx, double sy) const {
    return sx >= lowX && sx <= highX && sy >= lowY && sy <= highY;
  }
};
constexpr ScaleWindow kEveryScale = {0, kMaxStampScale * 2, 0, kMaxStampScale * 2};

// The coarse grid from scale least to most (uniform, or across and down
// apart), the scales within window only; it reaches past most, which
// refinement comes back to. Spread: pixels either side of the edges
// searched too. With cutLeading, the uniform scales look for a left-aligned
// stamp's whole cells inside the left edge as well, where a crop through its
// leading cell leaves them: found only at the edge, the part of that cell
// left there is read with them as another glyph, or the cells are read at a
// smaller scale (or in the mirror image) as other numbers.
void SearchScales(const std::vector<Search*>& searches, bool aspect, double least, double most,
                  int spread, const ScaleWindow& window = kEveryScale, bool cutLeading = false) {
  const Edges& edges = searches[0]->edges;
  const double step = aspect ? kAspectStep : kUniformStep;
  const double largest = most * step;
  for (double sy = least; sy <= largest; sy *= step) {
    for (double sx = aspect ? least : sy; sx <= (aspect ? largest : sy); sx *= step) {
      if (!window.Holds(sx, sy)) continue;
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
        // The first whole cell after a cut one starts within a cell of the
        // edge; refinement settles the fraction.
        for (int d = 1; cutLeading && !aspect && d < kStampCellColumns * sx - 0.5; ++d) {
          Consider(searches, false, edges.left + d, bottom, sx, sy);
        }
        // The last whole cell before a cut one ends within a cell of the
        // right edge: over a plain picture, what a crop leaves of the cut
        // glyph fits cells of a third of the size better than any cell at
        // the edge, and a block of those reads other numbers. A stamp column
        // apart at most: refinement settles the fraction.
        const int step = std::max(1, static_cast<int>(sx));
        for (int d = static_cast<int>(gap) + 1; !aspect && d < kStampCellColumns * sx - 0.5;
             d += step) {
          Consider(searches, true, edges.right - d, bottom, sx, sy);
        }
        for (int d = -spread; d <= spread; ++d) {
          if (d == 0) continue;
          Consider(searches, true, edges.right + d, bottom, sx, sy);
          Consider(searches, false, edges.left + d, bottom, sx, sy);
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

bool SameCandidates(const std::vector<Candidate>& a, const std::vector<Candidate>& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](const Candidate& x, const Candidate& y) {
                      return x.score == y.score && SamePlace(x.geometry, y.geometry);
                    });
}

bool SameShortlist(const Shortlist& a, const Shortlist& b) {
  return SameCandidates(a.byScore, b.byScore) && SameCandidates(a.byArea, b.byArea);
}

// The block a cell of the shortlist refines and widens into, and its score;
// none when its cells neither are sure of their glyphs nor read as a whole.
std::optional<Candidate> BlockFrom(const LumaView& view, const FoundStamp& cell) {
  FoundStamp g = Refine(view, cell);
  if (!SureScore(view, g)) return std::nullopt;
  // More cells give the scale more precisely, which may show more cells.
  for (int round = 0; round < 3; ++round) {
    const int cells = CountCells(view, g);
    if (cells == g.cells && round > 0) break;
    g = Refine(view,
               Anchored(g.right, AnchorX(g), g.Bottom(), g.scaleX, g.scaleY, cells, g.kernel));
  }
  const std::optional<double> sure = SureScore(view, g);
  if (sure) return Candidate{g, *sure};
  // A block of several cells may read as a whole under a scaler's kernel
  // where cells of it, at a third of the size, look like no glyph on their
  // own; counting may have taken one cell too many.
  std::optional<FoundStamp> read;
  if (g.cells >= kLeastWholeBlock) read = ReadUnderAKernel(view, g);
  if (!read && g.cells > kLeastWholeBlock) {
    read = ReadUnderAKernel(
        view, Anchored(g.right, AnchorX(g), g.Bottom(), g.scaleX, g.scaleY, g.cells - 1));
  }
  if (!read) return std::nullopt;
  return Candidate{*read, ScoreOf(view, *read)};
}

// The best block of the picture, from the cells its shortlist holds.
void Conclude(Search* search, bool preferLeft) {
  const LumaView& view = search->view;
  LocateResult& result = search->result;
  std::vector<Candidate> best = search->shortlist.byArea;
  best.insert(best.end(), search->shortlist.byScore.begin(), search->shortlist.byScore.end());

  double bestScore = kNoFit;
  std::vector<FoundStamp> tried;
  for (const Candidate& c : best) {
    // A cell on both lists refines the same way twice.
    if (std::any_of(tried.begin(), tried.end(),
                    [&](const FoundStamp& t) { return SamePlace(t, c.geometry); })) {
      continue;
    }
    tried.push_back(c.geometry);
    // A cell refined for this picture before gives the same block.
    auto known = std::find_if(search->blocks.begin(), search->blocks.end(),
                              [&](const Refined& r) { return SamePlace(r.cell, c.geometry); });
    if (known == search->blocks.end()) {
      search->blocks.push_back({c.geometry, BlockFrom(view, c.geometry)});
      known = search->blocks.end() - 1;
    }
    if (!known->block) continue;
    const FoundStamp& g = known->block->geometry;
    const double score = known->block->score;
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
    // Whole cells after a cut leading cell are the stamp as well: the
    // picture is explained, though no frame's number is read from it.
    const bool cut = search->takeCut && reading.leadingCut;
    if (reading.readable || cut) {
      result.found = AlignedAsPlaced(*result.found, view.width);
      result.number = reading.number;
      result.cut = cut;
    } else {
      result.found.reset();
    }
  }
}

// Whether a picture's search found a block that reads, every cell of it
// sure of its glyph and close to it.
bool FoundClearly(const Search& search) {
  if (!search.result.found) return false;
  const std::vector<CellMatcher> cells =
      CellsOf(*search.result.found, search.view.width, search.view.height);
  if (cells.empty()) return false;
  for (const CellMatcher& cell : cells) {
    const CellScore s = cell.Match(search.view);
    if (!s.sure || s.best < kClearCell) return false;
  }
  return true;
}

// Across and down apart near the scales of the blocks found: those cells
// may refine to the same block better.
ScaleWindow NearScales(const std::vector<Search>& found) {
  ScaleWindow window = {kMaxStampScale * 2, 0, kMaxStampScale * 2, 0};
  for (const Search& search : found) {
    const FoundStamp& g = *search.result.found;
    window.lowX = std::min(window.lowX, g.scaleX / kNearScale);
    window.highX = std::max(window.highX, g.scaleX * kNearScale);
    window.lowY = std::min(window.lowY, g.scaleY / kNearScale);
    window.highY = std::max(window.highY, g.scaleY * kNearScale);
  }
  return window;
}

}  // namespace

int StampSearchRows(int height) {
  return std::min(height, std::max(96, height / 3));
}

namespace {

// The scales one pass of a search covers: uniform ones, and across and down
// apart with aspect.
struct Scales {
  double least, most;
  bool aspect;
  int spread = 0;  // pixels either side of the edges searched too
  // Whole cells inside the left edge too (SearchScales): a crop keeps the
  // picture's edges where they are.
  bool cutLeading = false;
};

// Searches pictures at the edges each holds: pictures of one size with the
// same edges share the coarse grid's cells.
void SearchAtEdges(std::vector<Search>* searches, bool preferLeft, const Scales& scales) {
  std::vector<bool> done(searches->size(), false);
  for (size_t i = 0; i < searches->size(); ++i) {
    const LumaView& view = (*searches)[i].view;
    if (done[i] || view.width < 4 || view.height < 4) continue;
    std::vector<Search*> group;
    for (size_t j = i; j < searches->size(); ++j) {
      Search& other = (*searches)[j];
      if (!done[j] && other.view.width == view.width && other.view.height == view.height &&
          SameEdges(other.edges, (*searches)[i].edges)) {
        done[j] = true;
        group.push_back(&other);
      }
    }
    // Uniform scales finely, then across and down apart: part of a glyph at
    // one scale can look like a whole glyph at another, so every candidate
    // competes; but where the uniform scales alone found every picture's
    // stamp beyond doubt, the grid across and down apart (most of the grid)
    // is searched near its scale only.
    SearchScales(group, false, scales.least, scales.most, scales.spread, kEveryScale,
                 scales.cutLeading);
    if (scales.aspect) {
      // Each picture concluded from the uniform scales, until one is not
      // found clearly; none where no uniform cell came near a glyph.
      std::vector<Search> uniform;
      uniform.reserve(group.size());
      bool clear = std::all_of(group.begin(), group.end(), [](const Search* search) {
        return search->result.bestScore >= kNearGlyph;
      });
      for (size_t k = 0; clear && k < group.size(); ++k) {
        uniform.push_back(*group[k]);
        Conclude(&uniform.back(), preferLeft);
        clear = FoundClearly(uniform.back());
      }
      SearchScales(group, true, scales.least, scales.most, scales.spread,
                   clear ? NearScales(uniform) : kEveryScale);
      // A picture whose best cells are still those the uniform scales gave
      // concludes as it did from them.
      for (size_t k = 0; k < uniform.size(); ++k) {
        group[k]->blocks = std::move(uniform[k].blocks);
        if (!SameShortlist(group[k]->shortlist, uniform[k].shortlist)) continue;
        group[k]->result.found = uniform[k].result.found;
        group[k]->result.number = uniform[k].result.number;
        group[k]->result.cut = uniform[k].result.cut;
        group[k] = nullptr;
      }
    }
    for (Search* search : group) {
      if (search) Conclude(search, preferLeft);
    }
  }
}

// Whether a block found inside the picture stands at its content's bottom
// nearer than two of its cells to a side: part of a stamp at the picture's
// corner that the search at the edges did not read, not a window's own (a
// crop through the stamp's rows leaves the tops of its glyphs, which smaller
// cells read as other digits, aligned to either end of what is left). A
// window's video is wider than its stamp by more, and one that reaches the
// picture's corner shows its stamp at the edges.
bool WithinCornerStamp(const FoundStamp& g, const Edges& content) {
  if (std::fabs(content.bottom - g.Bottom()) > 1 + g.CellHeight() / 4) return false;
  const double away = std::min(g.left - content.left, content.right - g.Right());
  return away < 2 * g.CellWidth();
}

// Whether a picture's search found a block that ends it.
bool FoundBlock(const LocateResult& result) {
  return result.found && EndsLargerSearch(*result.found);
}

// Searches each picture where no block is found yet at the edges edgesOf
// gives it (none: not searched), and takes what is found; inside the
// picture, not a block within a stamp at its corner (WithinCornerStamp).
template <typename EdgesOf>
void SearchWhereNotFound(std::vector<Search>* searches, bool preferLeft, const Scales& scales,
                         bool inside, EdgesOf edgesOf) {
  std::vector<Search> round;
  std::vector<size_t> owners;
  for (size_t i = 0; i < searches->size(); ++i) {
    const Search& search = (*searches)[i];
    if (FoundBlock(search.result) || search.view.width < 4 || search.view.height < 4) continue;
    const std::optional<Edges> edges = edgesOf(i);
    if (!edges) continue;
    round.emplace_back();
    round.back().view = search.view;
    round.back().edges = *edges;
    round.back().takeCut = search.takeCut;
    owners.push_back(i);
  }
  if (round.empty()) return;
  SearchAtEdges(&round, preferLeft, scales);
  for (size_t j = 0; j < round.size(); ++j) {
    LocateResult& result = (*searches)[owners[j]].result;
    const LocateResult& inner = round[j].result;
    const bool cornerPart =
        inside && inner.found && WithinCornerStamp(*inner.found, (*searches)[owners[j]].edges);
    if (inner.found && !cornerPart && (!result.found || inner.found->cells > result.found->cells)) {
      result = inner;
      result.beyond = true;
    } else if (inner.bestScore > result.bestScore) {
      result.bestScore = inner.bestScore;
      result.bestScaleX = inner.bestScaleX;
      result.bestScaleY = inner.bestScaleY;
    }
  }
}

std::vector<LocateResult> Results(const std::vector<Search>& searches) {
  std::vector<LocateResult> results;
  results.reserve(searches.size());
  for (const Search& search : searches) results.push_back(search.result);
  return results;
}

}  // namespace

std::vector<LocateResult> LocateStamps(const std::vector<LumaView>& views, bool preferLeft,
                                       const SearchReach& reach) {
  std::vector<Search> searches(views.size());
  for (size_t i = 0; i < views.size(); ++i) {
    searches[i].view = views[i];
    searches[i].takeCut = reach.cutLeading;
    if (views[i].width < 4 || views[i].height < 4) continue;
    searches[i].edges = ContentEdges(views[i]);
  }
  SearchAtEdges(&searches, preferLeft,
                {kMinStampScale, kMaxTranscodeScale, true, 0, reach.cutLeading});
  // Larger scales at the picture's edges (video shown full screen), alike
  // across and down: a player keeps the video's shape, and the grid's cost
  // grows with the square of the scale.
  if (reach.larger) {
    SearchWhereNotFound(&searches, preferLeft,
                        {kMaxTranscodeScale * kUniformStep, kMaxStampScale, false}, false,
                        [&](size_t i) { return std::optional<Edges>(searches[i].edges); });
  }
  // A picture whose edges hold no stamp may show the video inside it (a
  // player's window, a mosaic): the corners where a video inside it ends
  // are searched, the likeliest first, until one holds a stamp.
  if (reach.corners <= 0) return Results(searches);
  const int last = reach.firstCorner + reach.corners;
  std::vector<std::vector<Edges>> within(views.size());
  std::vector<std::vector<BlockPatch>> patches(views.size());
  // Inside the picture only where nothing at all was found: frames that each
  // blend two stamps show single cells at the edges, and a block found inside
  // such frames may read a wrong number.
  for (size_t i = 0; i < views.size(); ++i) {
    if (!searches[i].result.found && views[i].width >= 4 && views[i].height >= 4) {
      within[i] = WindowEdges(views[i], last);
    }
  }
  // Patches are looked for only in pictures the corners and patches before
  // them leave without a block of several cells; past a single cell, only
  // the likeliest (kPatchesPastACell).
  std::vector<bool> patched(views.size(), false);
  for (int k = reach.firstCorner; k < last; ++k) {
    // A video's corner, at every scale; then the patches that look most
    // like a block, each at the scales its height suggests.
    SearchWhereNotFound(
        &searches, preferLeft, {kMinStampScale, kMaxStampScale, false}, true, [&](size_t i) {
          return k < static_cast<int>(within[i].size()) ? std::optional<Edges>(within[i][k])
                                                        : std::nullopt;
        });
    for (int p = k * kPatchesACorner; p < (k + 1) * kPatchesACorner; ++p) {
      for (size_t i = 0; i < views.size(); ++i) {
        const LocateResult& result = searches[i].result;
        // A cell at the picture's edges stops it: frames that each blend two
        // stamps show such cells, and a block inside them may read wrong.
        if (result.found && (FoundBlock(result) || !result.beyond || p >= kPatchesPastACell)) {
          continue;
        }
        if (views[i].width < 4 || views[i].height < 4) continue;
        if (!patched[i]) {
          patches[i] = BlockPatches(views[i], last * kPatchesACorner);
          patched[i] = true;
        }
        if (p >= static_cast<int>(patches[i].size())) continue;
        const BlockPatch& patch = patches[i][p];
        const Scales scales = {std::max(kMinStampScale, patch.scale / kPatchScaleReach),
                               std::min(kMaxStampScale, patch.scale * kPatchScaleReach), false,
                               kPatchSpread};
        SearchWhereNotFound(&searches, preferLeft, scales, true, [&](size_t j) {
          return j == i ? std::optional<Edges>(patch.edges) : std::nullopt;
        });
      }
    }
  }
  return Results(searches);
}

LocateResult LocateStamp(const LumaView& view, bool preferLeft) {
  return LocateStamps({view}, preferLeft)[0];
}

#include "tools/check/locate_stamp.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

#include "tools/check/format.h"
#include "tools/check/grey_reader.h"
#include "tools/check/stamp_fit.h"
#include "tools/check/stamp_search.h"

namespace {

// Frames searched whole before blocks found are confirmed instead.
constexpr int kIndependentSearches = 2;
// Frames searched whole before a picture without any stamp is given up on.
constexpr int kMaxBlindSearches = 8;
// Corners inside a picture (stamp_search.h) searched in a frame searched
// whole, and in all.
constexpr int kCornersAFrame = 2;
constexpr int kMaxCorners = 12;
// A candidate block that frames agree on before it is taken.
constexpr int kAgreeing = 3;
// Scales within this share of each other are the same.
constexpr double kSameScale = 0.02;

// Whether a block explains a picture: its cells read, or they read and the
// cell before them is cut by the picture's left edge (a crop through a
// left-aligned stamp's leading cell), which the reader tells apart, where
// such cells are looked for (cutLeading).
bool Explains(const StampReading& reading, bool cutLeading) {
  return reading.readable || (cutLeading && reading.leadingCut);
}

// Whether a right-aligned block ends a cell or more short of where the
// picture's content ends: the leading cells of a stamp whose last cell does
// not read (frames that each blend two numbers), not a stamp, which the
// stamper places at the edge. (A block found inside the picture, at a
// window's edge, is judged by that window.)
bool ShortByACell(const FoundStamp& g, const PictureEdges& content) {
  return g.right && content.right - g.Right() >= g.CellWidth();
}

// Whether a block found at the picture's edges stands clear above where
// its content ends, by more than two stamp rows and more than a pixel: the
// stamper places its block on the bottom row, and a scale or crop keeps it
// there or past it; a texture's strokes found there and refined up are no
// stamp. (A block found inside the picture, at a window's edge, is judged
// by that window.)
bool AboveTheBottom(const FoundStamp& g, const PictureEdges& content) {
  return content.bottom - g.Bottom() > std::max(2 * g.scaleY, 1.0);
}

// Whether reads are nearly as many as than: three quarters of them at least.
bool NearlyAsMany(int reads, int than) {
  return reads * 4 >= than * 3;
}

// How a block explains the frames searched: how many it reads (or explains,
// cutLeading), how much of the pictures it explains, whether the frames it
// reads show more than one number, and whether it takes single stamp pixels
// that each picture shows exactly (SampledExactly).
struct Judgement {
  int reads = -1;
  double score = 0;
  bool changes = false;
  bool exact = false;

  // A block sampled exactly is the stamp's, however few frames it can tell
  // apart: a block of another kernel or place that reads more of them reads
  // pictures it explains less well as other glyphs (after a pad of 17 rows,
  // neighbor at 0.3, a bilinear block three times as tall read 0 as 99).
  // Otherwise the one that reads the most frames and explains the most.
  bool Above(const Judgement& other) const {
    if (exact != other.exact) return exact;
    return reads > other.reads || (reads == other.reads && score > other.score);
  }
};

// A block refined under every scaler's kernel: the kernels' blocks, the best
// first, and how that one explains the frames.
struct Refined {
  std::vector<FoundStamp> kernels;
  Judgement judged;
};

// Refined under each scaler's kernel: the best by Judgement::Above models
// the picture best. Refined also from the scale of either axis on
// both, from the scale between them, and from either axis unscaled: a block
// found at a wrong height may read the first frames and no more, and one
// found squashed across and stretched down (a small stamp's leading 0 whose
// first stroke it leaves out reads as a 1) may read them all as other
// numbers.
Refined RefineUnderKernels(const std::vector<LumaView>& views, const FoundStamp& f,
                           bool cutLeading) {
  Refined block;
  std::vector<FoundStamp> starts = {f};
  std::vector<std::pair<double, double>> scales = {
      {f.scaleX, 1.0}, {1.0, f.scaleY}, {f.scaleX, f.scaleX}, {f.scaleY, f.scaleY}};
  // Only a block squashed across as far as one fitted to part of the
  // glyphs is tried from between: one squashed down is as likely the lower
  // rows of a larger stamp's glyphs.
  if (SquashedAcrossLikeAPart(f)) {
    const double between = std::sqrt(f.scaleX * f.scaleY);
    scales.emplace_back(between, between);
  }
  for (const auto& [sx, sy] : scales) {
    if (std::fabs(sx / f.scaleX - 1) < kSameScale && std::fabs(sy / f.scaleY - 1) < kSameScale) {
      continue;
    }
    starts.push_back(Anchored(f.right, AnchorX(f), f.Bottom(), sx, sy, f.cells));
  }
  const LumaView& first = views[0];
  auto judged = [&](const FoundStamp& trial) {
    Judgement judgement;
    judgement.reads = 0;
    std::optional<int64_t> number;
    const GreyReader whole(trial, first.width, first.height);
    const GreyReader field(trial.InField(0), first.width, first.Field(0).height);
    const std::vector<CellMatcher> cells = CellsOf(trial, first.width, first.height);
    judgement.exact = SparselySampled(trial) && !cells.empty();
    for (const LumaView& view : views) {
      judgement.exact = judgement.exact && ExplainsExactly(cells, view);
      StampReading reading = whole.Read(view);
      if (!Explains(reading, cutLeading)) reading = field.Read(view.Field(0));
      if (Explains(reading, cutLeading)) {
        ++judgement.reads;
        if (reading.readable) {
          judgement.changes = judgement.changes || (number && *number != reading.number);
          number = reading.number;
        }
      }
      judgement.score +=
          std::max(0.0, ScoreOf(cells, view)) * std::sqrt(trial.scaleX * trial.scaleY);
    }
    return judgement;
  };
  FoundStamp pointStart;  // the start the point kernel's block was refined from
  Judgement pointJudged;  // and how that block was judged
  for (const StampKernel kernel : kAllStampKernels) {
    FoundStamp g, gStart;
    Judgement best;
    for (FoundStamp start : starts) {
      start.kernel = kernel;
      const FoundStamp trial = AlignedAsPlaced(Refine(views, start), first.width);
      const Judgement t = judged(trial);
      if (t.Above(best)) {
        g = trial;
        gStart = start;
        best = t;
      }
    }
    block.kernels.push_back(g);
    if (kernel == StampKernel::kPoint) {
      pointStart = gStart;
      pointJudged = best;
    }
    if (best.Above(block.judged)) {
      block.judged = best;
      std::swap(block.kernels.front(), block.kernels.back());
    }
  }
  // Where no kernel's block reads nearly every frame, a block that takes
  // single stamp pixels may have stalled between samplings: it is refined
  // again, from the start it did best from, at every sampling near it. A
  // block that reads nearly everywhere is left as it is, at no cost: the
  // samplings near one at a wrong scale down fit the first frames as well
  // (neighbor at 0.4 after a pad of 7 rows: a block a sixth too tall read
  // every frame searched and then missed 5 of 40).
  const auto point =
      std::find_if(block.kernels.begin(), block.kernels.end(),
                   [](const FoundStamp& g) { return g.kernel == StampKernel::kPoint; });
  if (!NearlyAsMany(block.judged.reads, static_cast<int>(views.size())) &&
      SparselySampled(*point)) {
    const FoundStamp trial = AlignedAsPlaced(RefineEverySampling(views, pointStart), first.width);
    const Judgement t = judged(trial);
    if (t.Above(pointJudged)) {
      *point = trial;
      if (t.Above(block.judged)) {
        block.judged = t;
        std::iter_swap(block.kernels.begin(), point);
      }
    }
  }
  return block;
}

// A right-aligned block may be the end of a wider one whose leading zeros
// were not found with it: the widest that reads zeros in front of its
// numbers in as many frames, near enough, is taken, and block becomes it.
// (A block too narrow by more than a cell does not read: the next holds a
// glyph.)
FoundStamp Widen(const std::vector<LumaView>& views, FoundStamp found, Refined* block) {
  const LumaView& first = views[0];
  for (int cells = found.cells + 1; found.right && cells <= kMaxStampCells; ++cells) {
    const FoundStamp& narrow = block->kernels.front();
    const GreyReader narrowReader(narrow, first.width, first.height);
    std::vector<FoundStamp> wider;
    int widerReads = -1;
    for (const FoundStamp& k : block->kernels) {
      const FoundStamp wide =
          Refine(views, Anchored(true, k.Right(), k.Bottom(), k.scaleX, k.scaleY, cells, k.kernel));
      const GreyReader wideReader(wide, first.width, first.height);
      int reads = 0;
      bool zeros = true;
      for (size_t i = 0; i < views.size() && zeros; ++i) {
        const StampReading w = wideReader.Read(views[i]);
        if (!w.readable) continue;
        const StampReading n = narrowReader.Read(views[i]);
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
    if (!NearlyAsMany(widerReads, block->judged.reads)) continue;
    block->kernels = wider;
    found = Anchored(true, AnchorX(found), found.Bottom(), found.scaleX, found.scaleY, cells,
                     found.kernel);
    block->judged.reads = widerReads;
    block->judged.exact = SampledExactly(views, block->kernels.front());
  }
  return found;
}

// As Reads, taking the whole cells after a cut leading cell too (cut).
bool ReadsOrCut(const LumaView& view, const FoundStamp& g, bool cutLeading, int64_t* number,
                bool* cut) {
  const StampReading reading = GreyReader(g, view.width, view.height).Read(view);
  *number = reading.number;
  *cut = cutLeading && reading.leadingCut;
  return Explains(reading, cutLeading);
}

}  // namespace

bool StampLocator::Agree(const FoundStamp& a, const FoundStamp& b) {
  return a.right == b.right && a.mirrored == b.mirrored && a.cells == b.cells &&
         std::fabs(a.scaleX / b.scaleX - 1) < kSameScale &&
         std::fabs(a.scaleY / b.scaleY - 1) < kSameScale &&
         std::fabs(AnchorX(a) - AnchorX(b)) < 1.0 && std::fabs(a.Bottom() - b.Bottom()) < 1.0;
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
    std::vector<Found> found;  // one of each agreeing set, the latest
    for (auto c = candidates_.rbegin(); c != candidates_.rend(); ++c) {
      if (std::none_of(found.begin(), found.end(),
                       [&](const Found& b) { return Agree(b.geometry, c->geometry); })) {
        found.push_back(*c);
      }
    }
    bool confirmed = false, changes = false;
    for (const Found& f : found) {
      const FoundStamp& block = f.geometry;
      int64_t number = 0;
      bool cut = false;
      FoundStamp g = Refine(view, block);
      if (!Agree(g, block) || !ReadsOrCut(view, g, cutLeading_, &number, &cut)) {
        g = Refine(field, block.InField(0)).FromField(0);
        if (!Agree(g, block) || !ReadsOrCut(field, g.InField(0), cutLeading_, &number, &cut))
          continue;
      }
      changes = changes || std::any_of(candidates_.begin(), candidates_.end(), [&](const Found& c) {
                  return Agree(c.geometry, block) && c.number != number;
                });
      candidates_.push_back({g, number, tried_, cut, f.beyond});
      confirmed = true;
    }
    // Blocks that only read what they read before may be still pictures of
    // digits, or a stamp's leading zeros: the frame is searched too.
    if (confirmed && changes) {
      for (const Found& f : found) {
        const FoundStamp& block = f.geometry;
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
  // Beyond the picture's edges only while no frame has shown a block there,
  // a few corners inside it a frame, and no more than kMaxCorners in all:
  // each costs about a search at the edges, and a check's first frames must
  // keep up with a live source.
  SearchReach reach;
  reach.cutLeading = cutLeading_;
  if (inside_ && !atEdges_ && cornersSearched_ < kMaxCorners) {
    reach.larger = true;
    reach.firstCorner = cornersSearched_;
    reach.corners = std::min(kCornersAFrame * static_cast<int>(unsearched_.size()),
                             kMaxCorners - cornersSearched_);
    cornersSearched_ += reach.corners;
  }
  const std::vector<LocateResult> results = LocateStamps(pictures, preferLeft_, reach);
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
          ? LocateStamps(fields, preferLeft_, {false, 0, 0, cutLeading_})
          : std::vector<LocateResult>(fields.size());
  for (size_t i = 0; i < unsearched_.size() && !settled_; ++i) {
    ++searches_;
    LocateResult result = results[i];
    const LocateResult& inField = inFields[i];
    // Whole cells after a cut leading cell are sure of their glyphs in the
    // whole picture: its fields do not show two frames.
    if (inField.found &&
        (!result.found || (!result.cut && inField.found->cells > result.found->cells))) {
      result.found = inField.found->FromField(0);
      result.number = inField.number;
      result.beyond = false;
      result.cut = inField.cut;
    }
    if (result.bestScore > bestScore_) {
      bestScore_ = result.bestScore;
      bestScaleX_ = result.bestScaleX;
      bestScaleY_ = result.bestScaleY;
    }
    if (!result.found) continue;
    // What does not end one picture's search at larger scales does not end
    // it in the frames after.
    atEdges_ = atEdges_ || (!result.beyond && EndsLargerSearch(*result.found));
    candidates_.push_back(
        {*result.found, result.number, unsearched_[i], result.cut, result.beyond});
    if (Count(*result.found, true) >= kAgreeing && result.found->cells > 1) {
      settled_ = Choose(true, kAgreeing);
    }
  }
  unsearched_.clear();
}

bool StampLocator::CutEverywhere(const FoundStamp& g) const {
  bool found = false;
  for (const Found& c : candidates_) {
    if (!Agree(c.geometry, g)) continue;
    if (!c.cut) return false;
    found = true;
  }
  return found;
}

bool StampLocator::BeyondEverywhere(const FoundStamp& g) const {
  return std::all_of(candidates_.begin(), candidates_.end(),
                     [&](const Found& c) { return !Agree(c.geometry, g) || c.beyond; });
}

bool StampLocator::CanNumber(const FoundStamp& g) const {
  if (CutEverywhere(g)) return true;
  const int64_t frames = tried_;
  int64_t numbers = 1;
  for (int i = 0; i < g.cells && numbers <= frames; ++i) numbers *= 10;
  return numbers >= frames;
}

bool StampLocator::Competes(const FoundStamp& g, bool changing, int least) const {
  // A block found less often competes too where it stands where one found
  // often enough does: at another scale, changing too, or wider. At a small
  // scale a block's leading zeros are found as a whole less often than its
  // last cells alone, which cannot number a long clip.
  if (!CanNumber(g)) return false;
  // A block inside the picture that reads one number in every frame may be
  // any text the video shows (a timecode's or a caption's digits): it is
  // taken only once it changes. At the edges a held frame's stamp is taken.
  if (!changing && BeyondEverywhere(g)) return false;
  const auto often = [&](const FoundStamp& h) {
    return Count(h, changing) >= least && CanNumber(h);
  };
  return often(g) || std::any_of(candidates_.begin(), candidates_.end(), [&](const Found& d) {
           return Rivals(g, d.geometry) && (Extends(g, d.geometry) || Count(g, changing) > 0) &&
                  often(d.geometry);
         });
}

std::optional<FoundStamp> StampLocator::Choose(bool changing, int least) {
  // Each block found, refined over the frames searched, against the others:
  // the best by Judgement::Above wins.
  std::vector<FoundStamp> seen;
  std::optional<FoundStamp> chosen;
  FoundStamp chosenFound;
  Judgement best;
  best.reads = 0;
  best.score = -std::numeric_limits<double>::infinity();
  std::optional<PictureEdges> content;  // of the first frame, once asked for
  for (const Found& c : candidates_) {
    if (!Competes(c.geometry, changing, least)) continue;
    if (!c.beyond && c.geometry.right) {
      if (!content) content = ContentEdges(views_.front());
      if (ShortByACell(c.geometry, *content)) continue;
    }
    if (std::any_of(seen.begin(), seen.end(),
                    [&](const FoundStamp& s) { return Agree(s, c.geometry); })) {
      continue;
    }
    seen.push_back(c.geometry);
    Refined block = RefineUnderKernels(views_, c.geometry, cutLeading_);
    if (!c.beyond) {
      if (!content) content = ContentEdges(views_.front());
      if (AboveTheBottom(block.kernels.front(), *content)) continue;
    }
    // A held frame's stamp reads in the frames that hold it. A block that
    // reads one number in a few frames only is a texture the picture comes
    // back to (a pattern cycling every few frames), not a stamp; unless it
    // is found only as the cells after a cut leading cell, whose frames are
    // counted as cut, and which tells the blocks inside a cut stamp apart.
    if (!changing && !CutEverywhere(c.geometry) &&
        2 * block.judged.reads < static_cast<int>(views_.size())) {
      continue;
    }
    // A single cell is as often an upright stroke of the picture as a stamp
    // (a pad's edge beside a small stamp reads 1 in every frame, and a
    // stroke's find at other places reads other digits): it is taken only
    // where its frames, read with it refined, show more than one number, or
    // in a clip of a frame or two, which cannot show its stamp changing.
    if (c.geometry.cells == 1 && views_.size() > 2 && !block.judged.changes &&
        !CutEverywhere(c.geometry)) {
      continue;
    }
    const FoundStamp found = Widen(views_, c.geometry, &block);
    const Judgement& judged = block.judged;
    // The wider of two blocks, one the end of the other, wins unless it
    // reads clearly fewer frames; one sampled exactly wins either way.
    bool better = judged.Above(best);
    if (chosen && judged.exact == best.exact) {
      if (Extends(found, chosenFound)) {
        better = NearlyAsMany(judged.reads, best.reads);
      } else if (Extends(chosenFound, found)) {
        better = !NearlyAsMany(best.reads, judged.reads);
      }
    }
    if (better) {
      chosenFound = found;
      best = judged;
      chosen = block.kernels.front();
      kernels_ = block.kernels;
    }
  }
  return chosen;
}

int StampLocator::Count(const FoundStamp& g, bool changing) const {
  std::vector<const Found*> agreeing;
  for (const Found& c : candidates_) {
    if (Agree(c.geometry, g)) agreeing.push_back(&c);
  }
  // A stamp changes: two of its frames show different numbers, in whatever
  // order. Part of a glyph taken for a whole one reads the same number in
  // every frame. The order of the numbers is the sequence's business, not
  // the search's: a reversed or shuffled clip is a stamp like any other.
  bool changes = false;
  for (size_t i = 0; i < agreeing.size() && !changes; ++i) {
    for (size_t j = i + 1; j < agreeing.size() && !changes; ++j) {
      changes = agreeing[i]->number != agreeing[j]->number;
    }
  }
  return changing && !changes ? 0 : static_cast<int>(agreeing.size());
}

bool StampLocator::SettleNow() {
  if (settled_) return true;
  SearchWaiting();
  if (settled_) return true;
  // One frame's find among several searched may be chance. A clip of one
  // or two frames cannot show its stamp changing, nor can a held frame (a
  // player starting, a slate): a block that frames agree on in place, scale
  // and confident reads of one number is taken then.
  if (tried_ > 2) {
    settled_ = Choose(true, 2);
    if (!settled_) settled_ = Choose(false, kAgreeing);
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

#include "tools/check/oriented_locator.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>

#include "tools/check/cell_matcher.h"
#include "tools/check/grey_reader.h"
#include "tools/check/stamp_fit.h"

namespace {

// Frames the picture as it stands is searched in before the mirror image is
// searched too, where it shows no block; frames the mirror image is searched
// in while it shows none.
constexpr int kBeforeMirror = 2;
constexpr int kMirrorBlind = 3;

// How well a stamp explains the frames kept: how many read, the cells'
// correlation over them, and whether it takes single stamp pixels that each
// picture shows exactly (SampledExactly), which makes it the stamp's however
// few frames it tells apart.
struct Support {
  int reads = 0;
  double score = 0;
  bool exact = false;

  bool Above(const Support& other) const {
    if (exact != other.exact) return exact;
    return reads > other.reads || (reads == other.reads && score > other.score);
  }
};

Support SupportOf(const FoundStamp& g, const std::vector<LumaView>& views, bool mirrored) {
  Support support;
  if (views.empty()) return support;
  const std::vector<CellMatcher> cells = CellsOf(g, views[0].width, views[0].height);
  if (cells.empty()) return support;
  support.exact = SparselySampled(g);
  for (const LumaView& view : views) {
    const LumaView seen = mirrored ? view.Mirrored() : view;
    support.exact = support.exact && ExplainsExactly(cells, seen);
    // A frame reads where every cell is sure of a glyph.
    bool sure = true;
    for (const CellMatcher& cell : cells) {
      const CellScore s = cell.Match(seen);
      sure = sure && s.sure;
      support.score += std::max(0.0f, s.best);
    }
    support.reads += sure ? 1 : 0;
  }
  return support;
}

// Whether g is found in most frames as the whole cells of a left-aligned
// stamp after its leading cell, cut part-way by the picture's left edge. In
// the mirror image that part of a cell stands at the right edge, where parts
// of its glyphs at a smaller scale read as other numbers; a mirrored stamp
// shows no part of a cell there, only the gap it keeps.
bool CutByLeftEdge(const FoundStamp& g, const std::vector<LumaView>& views) {
  if (views.empty()) return false;
  const GreyReader reader(g, views[0].width, views[0].height);
  int cut = 0, read = 0;
  for (const LumaView& view : views) {
    const StampReading reading = reader.Read(view);
    cut += reading.leadingCut ? 1 : 0;
    read += reading.readable ? 1 : 0;
  }
  return cut > read;
}

// Support weighed by the area of the picture g's cells explain: parts of
// glyphs read as whole ones at a smaller scale explain less.
Support Covered(Support support, const FoundStamp& g) {
  support.score *= std::sqrt(g.scaleX * g.scaleY);
  return support;
}

// The block g as it stands in the mirror image of a picture width wide.
FoundStamp InMirror(FoundStamp g, int width) {
  const double right = g.Right();
  g.left = width - right;
  g.right = !g.right;
  return AlignedAsPlaced(g, width);
}

// The block of single stamp pixels at a mirror image's block's place in the
// picture as it stands, refined there, when it explains every frame kept
// exactly (SampledExactly): a stamp sampled so may show glyphs that read as
// others in the mirror image, never exactly there (after a pad of 7 rows,
// neighbor at 0.3, no block was found as the picture stands and one in the
// mirror image read 0 as 11).
std::optional<FoundStamp> SampledAsItStands(const FoundStamp& mirrored,
                                            const std::vector<LumaView>& views) {
  const int width = views.front().width;
  FoundStamp g = InMirror(mirrored, width);
  g.kernel = StampKernel::kPoint;
  if (!SparselySampled(g)) return std::nullopt;
  g = AlignedAsPlaced(RefineEverySampling(views, g), width);
  if (!SampledExactly(views, g)) return std::nullopt;
  return g;
}

}  // namespace

// No cut leading cell is looked for in the mirror image: its left edge is
// the picture's right one, where a right-aligned stamp's glyphs, at a smaller
// scale inside the edge, read as whole cells after a cut one.
OrientedLocator::OrientedLocator(bool preferLeft, bool inside, bool mirror)
    : upright_(preferLeft, inside), mirror_(preferLeft, inside, false), searchMirror_(mirror) {}

bool OrientedLocator::Offer(const LumaView& view) {
  if (Settled()) return true;
  views_.push_back(view);
  if (MirrorWanted() && mirror_.Offer(view.Mirrored())) return Decide();
  if (upright_.Offer(view)) return Decide();
  // A picture that shows no block as it stands may be mirrored.
  if (searchMirror_ && !mirrorSearched_ && upright_.Tried() >= kBeforeMirror &&
      !upright_.FoundAny()) {
    if (SearchMirror()) return Decide();
  }
  return false;
}

bool OrientedLocator::SettleNow() {
  if (Settled()) return true;
  if (upright_.SettleNow()) return Decide();
  if (!searchMirror_) return false;
  if (!mirrorSearched_) SearchMirror();
  return mirror_.SettleNow() && Decide();
}

bool OrientedLocator::SearchMirror() {
  mirrorSearched_ = true;
  for (const LumaView& view : views_) {
    if (!MirrorWanted()) break;
    if (mirror_.Offer(view.Mirrored())) return true;
  }
  return false;
}

bool OrientedLocator::MirrorWanted() const {
  return mirrorSearched_ && (mirror_.FoundAny() || mirror_.Tried() < kMirrorBlind);
}

bool OrientedLocator::Decide() {
  std::optional<Support> mirror;
  // A mirrored stamp of a single cell is not told from part of a glyph.
  if (mirror_.Settled() && mirror_.Geometry().cells > 1) {
    mirror = SupportOf(mirror_.Geometry(), views_, true);
  }
  // A stamp cut by the left edge, seen as it stands, leaves the part of its
  // cut cell at the mirror image's right edge, where parts of its glyphs at
  // a smaller scale read as other numbers: the mirror image is taken only
  // where its block explains more of the pictures, a mirrored stamp's
  // glyphs beside its gap looking like such a cut one.
  const FoundStamp* cut = upright_.FoundCut();
  if (upright_.Settled() && CutByLeftEdge(upright_.Geometry(), views_)) cut = &upright_.Geometry();
  if (cut) {
    if (searchMirror_ && !mirrorSearched_) SearchMirror();
    if (!mirror && mirror_.SettleNow() && mirror_.Geometry().cells > 1) {
      mirror = SupportOf(mirror_.Geometry(), views_, true);
    }
    const bool mirrored =
        mirror &&
        Covered(*mirror, mirror_.Geometry()).Above(Covered(SupportOf(*cut, views_, false), *cut));
    if (mirrored) {
      Choose(mirror_.Geometries(), true);
      return true;
    }
    if (!upright_.Settled()) return false;
    Choose(upright_.Geometries(), false);
    return true;
  }
  if (!upright_.Settled()) {
    if (!mirror) return false;
    std::optional<FoundStamp> asItStands;
    if (!mirror->exact) asItStands = SampledAsItStands(mirror_.Geometry(), views_);
    if (asItStands) {
      Choose({*asItStands}, false);
    } else {
      Choose(mirror_.Geometries(), true);
    }
    return true;
  }
  // A mirrored stamp may read as other numbers as it stands, or part of it
  // as a block of its own; its own glyphs fit better in the mirror image.
  // A block that reads every frame and fits no better mirrored is taken as
  // it stands.
  const FoundStamp& g = upright_.Geometry();
  const int width = views_.front().width;
  const Support asIs = SupportOf(g, views_, false);
  const Support flipped = SupportOf(InMirror(g, width), views_, true);
  const bool sure = g.cells > 1 && asIs.reads == static_cast<int>(views_.size());
  if (sure && !flipped.Above(asIs)) {
    Choose(upright_.Geometries(), false);
    return true;
  }
  if (searchMirror_ && !mirrorSearched_) SearchMirror();
  if (!mirror && mirror_.SettleNow() && mirror_.Geometry().cells > 1) {
    mirror = SupportOf(mirror_.Geometry(), views_, true);
  }
  // The best of the three; the picture as it stands where they tie.
  Support best = asIs;
  Choose(upright_.Geometries(), false);
  if (flipped.Above(best)) {
    best = flipped;
    Choose({InMirror(g, width)}, true);
  }
  if (mirror && (mirror->Above(best) || (chosen_.front().mirrored && !best.Above(*mirror)))) {
    Choose(mirror_.Geometries(), true);
  }
  return true;
}

void OrientedLocator::Choose(std::vector<FoundStamp> geometries, bool mirrored) {
  chosen_ = std::move(geometries);
  for (FoundStamp& g : chosen_) g.mirrored = mirrored;
}

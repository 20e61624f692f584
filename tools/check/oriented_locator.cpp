#include "tools/check/oriented_locator.h"

#include <algorithm>
#include <cmath>

#include "tools/check/grey_reader.h"
#include "tools/check/stamp_fit.h"

namespace {

// How well a settled stamp explains the frames kept: how many read, and
// the cells' correlation over them.
struct Support {
  int reads = 0;
  double score = 0;
};

Support SupportOf(const FoundStamp& g, const std::vector<LumaView>& views, bool mirrored) {
  Support support;
  if (views.empty()) return support;
  const LumaView& first = views[0];
  const GreyReader reader(g, first.width, first.height);
  const std::vector<CellMatcher> cells = CellsOf(g, first.width, first.height);
  for (const LumaView& view : views) {
    const LumaView seen = mirrored ? view.Mirrored() : view;
    support.reads += reader.Read(seen).readable ? 1 : 0;
    support.score += std::max(0.0, ScoreOf(cells, seen)) * std::sqrt(g.scaleX * g.scaleY);
  }
  return support;
}

}  // namespace

OrientedLocator::OrientedLocator(bool preferLeft, int64_t framesBefore)
    // The mirror image at its edges only: a search inside a picture costs
    // several at its edges, and a live check must keep up.
    : upright_(preferLeft, framesBefore), mirror_(preferLeft, framesBefore, false) {}

bool OrientedLocator::Offer(const LumaView& view) {
  if (Settled()) return true;
  views_.push_back(view);
  const bool upright = upright_.Offer(view);
  const bool mirror = mirror_.Offer(view.Mirrored());
  return (upright || mirror) && Decide();
}

bool OrientedLocator::SettleNow() {
  return Settled() || Decide();
}

bool OrientedLocator::Decide() {
  const bool upright = upright_.SettleNow();
  const bool mirror = mirror_.SettleNow();
  if (!upright && !mirror) return false;
  bool mirrored = mirror && !upright;
  if (upright && mirror) {
    // A mirrored stamp may read as other numbers as it stands, and a stamp
    // as others in the mirror; its own glyphs fit better the right way
    // round. Where neither is better, the picture is taken as it is.
    const Support asIs = SupportOf(upright_.Geometry(), views_, false);
    const Support flipped = SupportOf(mirror_.Geometry(), views_, true);
    mirrored =
        flipped.reads > asIs.reads || (flipped.reads == asIs.reads && flipped.score > asIs.score);
  }
  chosen_ = mirrored ? mirror_.Geometries() : upright_.Geometries();
  for (FoundStamp& g : chosen_) g.mirrored = mirrored;
  return true;
}

// Settles a stamp seen the right way round or in a mirrored picture (a
// front camera's preview, hflip). The picture is searched as it stands; a
// block found there is tried in the mirror image too, and where it fits
// better there the mirror image is searched and its stamp taken. Where the
// picture as it stands shows no block, the mirror image is searched. A
// mirrored stamp is read in the mirror image, where its glyphs and their
// order are the stamp's own, never as the other numbers it resembles as it
// stands.
#pragma once

#include <string>
#include <vector>

#include "tools/check/found_stamp.h"
#include "tools/check/locate_stamp.h"
#include "tools/check/luma_view.h"

class OrientedLocator {
 public:
  // inside: as StampLocator's, for the picture as it stands and its mirror
  // image alike (a mirrored player's window); the mirror image is searched
  // only with mirror.
  OrientedLocator(bool preferLeft, bool inside, bool mirror);
  // As StampLocator::Offer: the view stays valid until settled.
  bool Offer(const LumaView& view);
  bool SettleNow();
  bool Settled() const { return !chosen_.empty(); }
  // The settled stamp's geometries, best first, flagged mirrored when found
  // in the mirror image.
  const std::vector<FoundStamp>& Geometries() const { return chosen_; }
  const FoundStamp& Geometry() const { return chosen_.front(); }
  std::string WhyNot() const { return upright_.WhyNot(); }

 private:
  // Offers the frames kept so far to the mirror image's search; true once
  // it has settled.
  bool SearchMirror();
  // Whether the mirror image is searched in the next frame: once begun,
  // while it shows a block or for a few frames.
  bool MirrorWanted() const;
  // Takes the settled stamp, or the mirror image's where it fits better.
  bool Decide();
  void Choose(std::vector<FoundStamp> geometries, bool mirrored);

  StampLocator upright_, mirror_;
  bool searchMirror_;
  bool mirrorSearched_ = false;
  std::vector<LumaView> views_;
  std::vector<FoundStamp> chosen_;
};

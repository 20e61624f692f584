// Settles a stamp seen the right way round or in a mirrored picture (a
// front camera's preview, hflip): the frames are searched as they are and
// flipped left to right, and the stamp that reads more of them, and better,
// is taken. A mirrored stamp is read in the mirror image, where its glyphs
// and their order are the stamp's own, never as the other numbers it
// resembles as it stands.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/check/found_stamp.h"
#include "tools/check/locate_stamp.h"
#include "tools/check/luma_view.h"

class OrientedLocator {
 public:
  explicit OrientedLocator(bool preferLeft, int64_t framesBefore = 0);
  // As StampLocator::Offer: the view stays valid until settled.
  bool Offer(const LumaView& view);
  bool SettleNow();
  bool Settled() const { return !chosen_.empty(); }
  // The settled stamp's geometries, best first, flagged mirrored when found
  // in the mirror image.
  const std::vector<FoundStamp>& Geometries() const { return chosen_; }
  std::string WhyNot() const { return upright_.WhyNot(); }

 private:
  // Chooses between the two settled locators, when either is.
  bool Decide();

  StampLocator upright_, mirror_;
  std::vector<LumaView> views_;
  std::vector<FoundStamp> chosen_;
};

// A check of every stamp a picture shows: one StampCheck over the whole
// picture as long as it shows one stamp; when the stamp it settles on is
// repeated at the same place and scale in other tiles of a regular grid (a
// multiviewer's mosaic), one StampCheck for each tile that shows one, each
// over its tile's part of the picture, reading and accounting on its own.
// The first frames are kept whole until the whole picture's stamp is
// settled, so that the tiles' checks see them all.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "tools/check/check_settings.h"
#include "tools/check/stamp_check.h"
#include "tools/check/stamp_grid.h"
#include "tools/check/stamp_set_sink.h"

class StampSet {
 public:
  // Pictures of width x height; sink must outlive the set.
  StampSet(const CheckSettings& settings, int width, int height, StampSetSink* sink);
  ~StampSet();

  // The next frame's picture, valid during the call only.
  void Frame(const LumaView& view);
  // After the last frame: finishes every check and returns the exit status,
  // the worst of the stamps'.
  int Finish();
  // The rows of the frames to come that the checks look at: the whole
  // picture while frames are kept or tiles are checked.
  LumaRowPlan RowsAhead() const;

 private:
  // Passes the whole picture's check on to the sink and watches for the
  // stamp it settles on first.
  class Gate;
  struct KeptPicture {
    SharedLuma luma;
    LumaView view;
  };
  // The frame's copy, or null when no more are kept.
  const KeptPicture* Keep(const LumaView& view);
  // The whole picture's stamp settled: whether it is one tile's of a grid.
  bool Decide(const FoundStamp& found);
  // Stops keeping frames: one stamp.
  void DecideWhole();
  // Starts each stamped tile's check and gives it the frames kept.
  void StartTiles();

  CheckSettings settings_;
  int width_, height_;
  StampSetSink* sink_;
  std::unique_ptr<Gate> gate_;
  std::unique_ptr<StampCheck> whole_;
  bool deciding_ = true;
  std::vector<KeptPicture> kept_;
  StampLayout layout_;
  std::vector<GridTile> tiles_;  // the stamped tiles, in order
  std::vector<std::unique_ptr<StampCheck>> checks_;
};

// Where a check of a picture that may hold several stamps (a multiviewer's
// grid of stamped pictures) sends its findings: one stamp's check goes to
// Whole() as it always has; several stamps are told by their layout, then
// each stamp's check goes to a sink of its own, and Finish gets every
// stamp's result once all have finished.
#pragma once

#include <string>
#include <vector>

#include "tools/check/check_result.h"
#include "tools/check/check_sink.h"

struct StampTile {
  std::string name;  // where it lies, in words ("top right quarter")
  int x = 0, y = 0, width = 0, height = 0;
  bool stamped = false;  // a stamp was found in it, and it is checked
};

struct StampLayout {
  int columns = 1;
  int rows = 1;
  int width = 0, height = 0;     // the whole picture
  std::vector<StampTile> tiles;  // row by row
  // The tiles checked, in order: stamp i lies in tiles[stamps[i]].
  std::vector<int> stamps;
};

class StampSetSink {
 public:
  virtual ~StampSetSink() = default;
  // The sink of a check of the whole picture, the only one when the picture
  // shows one stamp (or none).
  virtual CheckSink* Whole() = 0;
  // Several stamps found: their layout, before any stamp's sink is asked for.
  virtual void Layout(const StampLayout& layout) = 0;
  // The sink of the check of stamp (from 0 to layout.stamps.size() - 1).
  virtual CheckSink* Stamp(int stamp) = 0;
  // After every stamp's check finished, their results in order.
  virtual void Finish(const std::vector<CheckResult>& results) = 0;
};

// The exit status of several stamps' checks: the worst of theirs (a problem
// proven before frames unverified before none).
int WorstExitStatus(const std::vector<CheckResult>& results);

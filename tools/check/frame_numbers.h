// What one frame of a stamped clip showed, as read.
#pragma once

#include <cstdint>

struct FrameNumbers {
  enum class Kind { kNumber, kUnreadable, kFields, kReused };
  Kind kind = Kind::kUnreadable;
  int64_t number = 0;  // kNumber, kReused (the stamp shown again); kFields: top field
  int64_t bottom = 0;  // kFields: the bottom field's number
  // kUnreadable: a cell of the stamp is cut by the picture's side edge.
  bool cellCut = false;
};

// 10 to the power d: how many numbers a stamp of d cells can show
// (saturating short of overflow).
inline int64_t PowerOfTen(int d) {
  int64_t p = 1;
  for (int i = 0; i < d && p <= INT64_MAX / 10; ++i) p *= 10;
  return p;
}

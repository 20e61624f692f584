// A frame's numbers as read, from fuzz input: u8 kind (bits 0-1: number,
// unreadable, fields, reused; bit 2: the numbers as i64 instead of i8 steps
// from the one before), then two numbers, each within what eleven cells
// show.
#pragma once

#include <cstdint>

#include "fuzz/fuzz_input.h"
#include "tools/check/frame_numbers.h"

inline FrameNumbers FuzzFrameNumbers(FuzzInput& in, int64_t* previous) {
  // The largest magnitude eleven cells show: a sign and ten digits.
  constexpr int64_t kMaxShown = 9999999999;
  static constexpr FrameNumbers::Kind kKinds[] = {
      FrameNumbers::Kind::kNumber, FrameNumbers::Kind::kUnreadable, FrameNumbers::Kind::kFields,
      FrameNumbers::Kind::kReused};
  const uint8_t kind = in.U8();
  int64_t n[2];
  for (int64_t& v : n) {
    v = (kind & 4) ? in.I64() % (kMaxShown + 1) : *previous + in.I8();
    v = v > kMaxShown ? kMaxShown : v < -kMaxShown ? -kMaxShown : v;
    *previous = v;
  }
  return {kKinds[kind & 3], n[0], n[1]};
}

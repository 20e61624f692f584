/*
 * Counts the decimal digits of a clip's wrapped frame-number sum.
 */
#include "filter/stamp_geometry.h"

int StampDigits(int numFrames, int offset) {
  int v = WrappingSum(numFrames, offset);
  int count = 1;
  // Divides by ten until one digit remains; 100000 gives 6.
  while (v > 9) {
    v /= 10;
    ++count;
  }
  return count;
}

#include "filter/stamp_geometry.h"

namespace {

// Right-aligned planar stamps end this many pixels short of the row's end;
// the other types' end flush with it.
constexpr int kPlanarRightGapPixels = 2;

}  // namespace

int StampDigits(int numFrames, int offset) {
  int v = WrappingSum(numFrames, offset);
  int count = 1;
  while (v > 9) {
    v /= 10;
    ++count;
  }
  return count;
}

StampGeometry StampGeometryOf(const VideoInfo& vi) {
  StampGeometry geometry;
  const PixelFormat* format = PixelFormatOf(vi);
  if (!format) return geometry;
  geometry.format = format;
  geometry.cellBytes = kCellPixels * format->bytesPerPixel;
  geometry.rightGapPixels = format->planes > 1 ? kPlanarRightGapPixels : 0;
  geometry.rightGap = geometry.rightGapPixels * format->bytesPerPixel;
  geometry.bottomUp = format->bottomUp;
  return geometry;
}

// The picture a stream carries: how its bytes lie in the file and the host's
// pixel type it is stamped as.
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/interface.h"

enum class FileLayout {
  kRgb24,      // B, G, R rows, top-down
  kRgb32,      // B, G, R, A rows, top-down
  kYuy2,       // Y0, U, Y1, V rows
  kYv12,       // Y plane, V plane, U plane (chroma halved both ways)
  kI420,       // Y plane, U plane, V plane
  kPlanar422,  // Y, U, V planes, chroma halved across: stamped as YUY2
};

struct Picture {
  FileLayout layout;
  int width;
  int height;
  uint32_t pixelType;
  size_t frameBytes;  // picture bytes of one frame in the stream
};

// Checks width and height for a layout before anything is allocated: they
// must be positive, even where the host's pixel type needs it, and small
// enough that a frame's storage fits the host's 32-bit sizes. A bad size
// raises Failure with exitCode.
Picture MakePicture(FileLayout layout, long long width, long long height, int exitCode);

// Video only, frames as given.
VideoInfo VideoInfoOf(const Picture& picture, int frames, unsigned fpsNumerator,
                      unsigned fpsDenominator);

// The picture a stream carries: how its bytes lie in the file and the host's
// pixel type it is stamped as.
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/interface.h"
#include "host/local/frame_pool.h"

enum class FileLayout {
  kRgb24,  // three bytes a pixel, rows top-down: B,G,R or R,G,B alike
  kRgb32,  // four bytes a pixel, alpha last: B,G,R,A or R,G,B,A alike
  kYuy2,   // Y0, U, Y1, V rows
  kYv12,   // Y plane, V plane, U plane (chroma halved both ways)
  kI420,   // Y plane, U plane, V plane
  // A luma plane first and chroma after it that passes through untouched:
  // the luma plane is stamped as a 4:2:0 picture's is.
  kGray,     // luma only
  kNv12,     // luma, then one plane of interleaved chroma halved both ways
  kYuv422p,  // luma, then two planes halved across
  kYuv444p,  // luma, then two full planes
  kYuv411p,  // luma, then two planes quartered across
};

struct Picture {
  FileLayout layout;
  int width;
  int height;
  uint32_t pixelType;
  size_t frameBytes;  // picture bytes of one frame in the stream
  // Bits of a sample: above 8, every sample of the stream takes two bytes,
  // least significant first. Such pictures are read (their luma brought to
  // 8 bits) but not stamped.
  int sampleBits = 8;
};

// Checks width and height for a layout before anything is allocated: they
// must be positive, even where chroma is shared between pixel pairs and
// stored by the host, and small enough that a frame's storage fits the
// host's 32-bit sizes. A bad size raises Failure with exitCode.
Picture MakePicture(FileLayout layout, long long width, long long height, int exitCode);

// Video only, frames as given.
VideoInfo VideoInfoOf(const Picture& picture, int frames, unsigned fpsNumerator,
                      unsigned fpsDenominator);

// The host's storage of one frame: the stamped plane as the host lays it
// out, and the two planes that follow it in the stream, which a luma-first
// layout keeps as the stream has them (none for gray).
FrameShape PictureShape(const Picture& picture);

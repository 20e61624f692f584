// What each of the host's pixel types is made of, in one table: bytes per
// pixel, storage order, planes and their subsampling, and how a stored row is
// rounded up to its pitch. Everything that lays out, reads or writes frames
// takes these facts from here rather than knowing pixel types itself.
#pragma once

#include <cstdint>

#include "host/interface.h"

struct PixelFormat {
  uint32_t pixelType;  // the host's CS_ value
  const char* name;
  int bytesPerPixel;  // in the default (first) plane
  bool bottomUp;      // the first stored row is the picture's bottom row
  bool rgb;           // samples are blue, green, red (and alpha); else luma and chroma
  int planes;         // 1: interleaved; 3: luma plane, then two chroma planes
  // Chroma subsampling as shifts of the picture's width and height. YUY2
  // shares one chroma pair between two pixels though it has one plane.
  int log2ChromaWidth;
  int log2ChromaHeight;
  // Index of the U and V planes in the order the planes follow each other
  // (YV12: Y, V, U; I420: Y, U, V); 0 for interleaved formats.
  int uPlane;
  int vPlane;
};

// Stored rows are rounded up to this many bytes: the pitch of the project's
// own host, before any padding it adds.
inline constexpr int kPitchAlignment = 16;

constexpr int64_t AlignedPitch(int64_t rowBytes) {
  return (rowBytes + kPitchAlignment - 1) / kPitchAlignment * kPitchAlignment;
}

// The table, in the order of the host's pixel-type tests, which decides
// overlapping types.
inline constexpr PixelFormat kPixelFormats[] = {
    {.pixelType = CS_BGR24,
     .name = "RGB24",
     .bytesPerPixel = 3,
     .bottomUp = true,
     .rgb = true,
     .planes = 1,
     .log2ChromaWidth = 0,
     .log2ChromaHeight = 0,
     .uPlane = 0,
     .vPlane = 0},
    {.pixelType = CS_BGR32,
     .name = "RGB32",
     .bytesPerPixel = 4,
     .bottomUp = true,
     .rgb = true,
     .planes = 1,
     .log2ChromaWidth = 0,
     .log2ChromaHeight = 0,
     .uPlane = 0,
     .vPlane = 0},
    {.pixelType = CS_YUY2,
     .name = "YUY2",
     .bytesPerPixel = 2,
     .bottomUp = false,
     .rgb = false,
     .planes = 1,
     .log2ChromaWidth = 1,
     .log2ChromaHeight = 0,
     .uPlane = 0,
     .vPlane = 0},
    {.pixelType = CS_YV12,
     .name = "YV12",
     .bytesPerPixel = 1,
     .bottomUp = false,
     .rgb = false,
     .planes = 3,
     .log2ChromaWidth = 1,
     .log2ChromaHeight = 1,
     .uPlane = 2,
     .vPlane = 1},
    {.pixelType = CS_I420,
     .name = "I420",
     .bytesPerPixel = 1,
     .bottomUp = false,
     .rgb = false,
     .planes = 3,
     .log2ChromaWidth = 1,
     .log2ChromaHeight = 1,
     .uPlane = 1,
     .vPlane = 2},
};

// The format of exactly this pixel type; null for one not in the table.
const PixelFormat* FindPixelFormat(uint32_t pixelType);

// The format a clip is stored in, by the host's pixel-type tests; null for a
// type no test accepts. Inline: the filter asks for every cell it draws.
inline const PixelFormat* PixelFormatOf(const VideoInfo& vi) {
  for (const PixelFormat& format : kPixelFormats) {
    if (vi.Is(format.pixelType)) return &format;
  }
  return nullptr;
}

// Bytes of one row of plane p (0: the default plane) for a picture width
// pixels wide, before rounding to a pitch.
int64_t PlaneRowBytes(const PixelFormat& format, int plane, int64_t width);
// Rows of plane p for a picture height rows high.
int64_t PlaneRows(const PixelFormat& format, int plane, int64_t height);

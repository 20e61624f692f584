#include "host/pixel_format.h"

namespace {

// In the order of the host's pixel-type tests.
constexpr PixelFormat kPixelFormats[] = {
    // type, name, bytes per pixel, bottom-up, RGB, planes, chroma shifts, U and V planes
    {CS_BGR24, "RGB24", 3, true, true, 1, 0, 0, 0, 0},
    {CS_BGR32, "RGB32", 4, true, true, 1, 0, 0, 0, 0},
    {CS_YUY2, "YUY2", 2, false, false, 1, 1, 0, 0, 0},
    {CS_YV12, "YV12", 1, false, false, 3, 1, 1, 2, 1},
    {CS_I420, "I420", 1, false, false, 3, 1, 1, 1, 2},
};

}  // namespace

const PixelFormat* FindPixelFormat(uint32_t pixelType) {
  for (const PixelFormat& format : kPixelFormats) {
    if (format.pixelType == pixelType) return &format;
  }
  return nullptr;
}

const PixelFormat* PixelFormatOf(const VideoInfo& vi) {
  for (const PixelFormat& format : kPixelFormats) {
    if (vi.Is(format.pixelType)) return &format;
  }
  return nullptr;
}

int64_t PlaneRowBytes(const PixelFormat& format, int plane, int64_t width) {
  if (plane == 0) return width * format.bytesPerPixel;
  return width / (int64_t{1} << format.log2ChromaWidth);
}

int64_t PlaneRows(const PixelFormat& format, int plane, int64_t height) {
  if (plane == 0) return height;
  return height / (int64_t{1} << format.log2ChromaHeight);
}

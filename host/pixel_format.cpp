/*
 * Looks up entries of the pixel-format table and sizes each plane from an entry's bytes per pixel
 * and chroma shifts.
 */
#include "host/pixel_format.h"

const PixelFormat* FindPixelFormat(uint32_t pixelType) {
  for (const PixelFormat& format : kPixelFormats) {
    if (format.pixelType == pixelType) return &format;
  }
  return nullptr;
}

int64_t PlaneRowBytes(const PixelFormat& format, int plane, int64_t width) {
  if (plane == 0) return width * format.bytesPerPixel;
  // A YV12 picture 321 pixels wide gives 160 bytes per chroma row, because the division drops the
  // odd pixel.
  return width / (int64_t{1} << format.log2ChromaWidth);
}

int64_t PlaneRows(const PixelFormat& format, int plane, int64_t height) {
  if (plane == 0) return height;
  return height / (int64_t{1} << format.log2ChromaHeight);
}

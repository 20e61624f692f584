#include "tools/stampel/picture.h"

#include <climits>
#include <cstring>
#include <string>

#include "host/pixel_format.h"
#include "tools/stampel/failure.h"

namespace {

// The host's pixel type each layout is stamped as, and the layout's name in
// messages about its size.
struct StampedAs {
  FileLayout layout;
  uint32_t pixelType;
  const char* name;
};
constexpr StampedAs kStampedAs[] = {
    {FileLayout::kRgb24, CS_BGR24, "RGB24"},
    {FileLayout::kRgb32, CS_BGR32, "RGB32"},
    {FileLayout::kYuy2, CS_YUY2, "YUY2"},
    {FileLayout::kYv12, CS_YV12, "YV12"},
    {FileLayout::kI420, CS_I420, "4:2:0 (stamped as I420)"},
    {FileLayout::kPlanar422, CS_YUY2, "4:2:2 (stamped as YUY2)"},
};

}  // namespace

Picture MakePicture(FileLayout layout, long long width, long long height, int exitCode) {
  if (width <= 0 || height <= 0) {
    throw Failure(exitCode, "width and height must be positive, not " + std::to_string(width) +
                                "x" + std::to_string(height));
  }
  // Beyond this nothing can fit a 32-bit size, and the products below stay
  // far inside 64 bits.
  if (width > INT_MAX / 4 || height > INT_MAX) {
    throw Failure(exitCode, "frame size " + std::to_string(width) + "x" + std::to_string(height) +
                                " is too large");
  }

  Picture picture{layout, static_cast<int>(width), static_cast<int>(height), 0, 0};
  const char* name = "";
  for (const StampedAs& as : kStampedAs) {
    if (as.layout == layout) {
      picture.pixelType = as.pixelType;
      name = as.name;
    }
  }
  // The stream holds every plane's rows tight; the host's storage rounds
  // each row up to its pitch.
  const PixelFormat* format = FindPixelFormat(picture.pixelType);
  const int planes = format ? format->planes : 0;
  long long storage = 0;
  long long frameBytes = 0;
  for (int plane = 0; plane < planes; ++plane) {
    const long long rowBytes = PlaneRowBytes(*format, plane, width);
    const long long rows = PlaneRows(*format, plane, height);
    storage += AlignedPitch(rowBytes) * rows;
    frameBytes += rowBytes * rows;
  }
  // Chroma shared between neighbouring pixels needs them in pairs.
  const bool evenWidth = format && format->log2ChromaWidth > 0;
  const bool evenHeight = format && format->log2ChromaHeight > 0;
  if (evenWidth && width % 2 != 0) {
    throw Failure(exitCode,
                  std::string(name) + " needs an even width, not " + std::to_string(width));
  }
  if (evenHeight && height % 2 != 0) {
    throw Failure(exitCode,
                  std::string(name) + " needs an even height, not " + std::to_string(height));
  }
  if (storage > INT_MAX) {
    throw Failure(exitCode, "frame size " + std::to_string(width) + "x" + std::to_string(height) +
                                " is too large");
  }
  picture.frameBytes = static_cast<size_t>(frameBytes);
  return picture;
}

VideoInfo VideoInfoOf(const Picture& picture, int frames, unsigned fpsNumerator,
                      unsigned fpsDenominator) {
  VideoInfo vi;
  std::memset(&vi, 0, sizeof vi);
  vi.width = picture.width;
  vi.height = picture.height;
  vi.fps_numerator = fpsNumerator;
  vi.fps_denominator = fpsDenominator;
  vi.num_frames = frames;
  vi.pixel_type = static_cast<int>(picture.pixelType);
  return vi;
}

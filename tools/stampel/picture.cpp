#include "tools/stampel/picture.h"

#include <climits>
#include <cstring>
#include <string>

#include "host/pixel_format.h"
#include "tools/stampel/failure.h"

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
  switch (layout) {
    case FileLayout::kRgb24:
      picture.pixelType = CS_BGR24;
      break;
    case FileLayout::kRgb32:
      picture.pixelType = CS_BGR32;
      break;
    case FileLayout::kYuy2:
      name = "YUY2";
      picture.pixelType = CS_YUY2;
      break;
    case FileLayout::kPlanar422:
      name = "4:2:2 (stamped as YUY2)";
      picture.pixelType = CS_YUY2;
      break;
    case FileLayout::kYv12:
      name = "YV12";
      picture.pixelType = CS_YV12;
      break;
    case FileLayout::kI420:
      name = "4:2:0 (stamped as I420)";
      picture.pixelType = CS_I420;
      break;
  }
  // The stream holds every plane's rows tight; the host's storage rounds
  // each row up to its pitch.
  const PixelFormat& format = *FindPixelFormat(picture.pixelType);
  long long storage = 0;
  long long frameBytes = 0;
  for (int plane = 0; plane < format.planes; ++plane) {
    const long long rowBytes = PlaneRowBytes(format, plane, width);
    const long long rows = PlaneRows(format, plane, height);
    storage += AlignedPitch(rowBytes) * rows;
    frameBytes += rowBytes * rows;
  }
  const bool evenWidth = format.log2ChromaWidth > 0;
  const bool evenHeight = format.log2ChromaHeight > 0;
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

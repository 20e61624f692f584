#include "tools/stampel/picture.h"

#include <climits>
#include <cstring>
#include <string>

#include "host/pixel_format.h"
#include "tools/stampel/failure.h"

namespace {

// What each layout is stamped as and what follows its first plane.
struct LayoutFacts {
  FileLayout layout;
  uint32_t pixelType;  // the host's type it is stamped as
  const char* name;    // in messages about its size
  // Luma-first layouts: the two planes after the luma plane, as shifts of
  // the picture's width and height (rounded up); -1: there are none. The
  // other layouts' planes are the host's own.
  int log2RestWidth;
  int log2RestHeight;
};
constexpr int kHostPlanes = -2;
constexpr int kNoRest = -1;
constexpr LayoutFacts kLayouts[] = {
    {FileLayout::kRgb24, CS_BGR24, "RGB24", kHostPlanes, 0},
    {FileLayout::kRgb32, CS_BGR32, "RGB32", kHostPlanes, 0},
    {FileLayout::kYuy2, CS_YUY2, "YUY2", kHostPlanes, 0},
    {FileLayout::kYv12, CS_YV12, "YV12", kHostPlanes, 0},
    {FileLayout::kI420, CS_I420, "4:2:0 (stamped as I420)", kHostPlanes, 0},
    {FileLayout::kGray, CS_I420, "gray", kNoRest, 0},
    // One interleaved plane of chroma pairs has the bytes of two planes
    // halved both ways; it passes through as two such runs of bytes.
    {FileLayout::kNv12, CS_I420, "nv12", 1, 1},
    {FileLayout::kYuv422p, CS_I420, "4:2:2", 1, 0},
    {FileLayout::kYuv444p, CS_I420, "4:4:4", 0, 0},
    {FileLayout::kYuv411p, CS_I420, "4:1:1", 2, 0},
};

const LayoutFacts& FactsOf(FileLayout layout) {
  for (const LayoutFacts& facts : kLayouts) {
    if (facts.layout == layout) return facts;
  }
  return kLayouts[0];
}

int64_t Shrunk(int64_t size, int shift) {
  return (size + (int64_t{1} << shift) - 1) >> shift;
}

// The shape in 64 bits, so that a too large picture can be told.
struct Shape64 {
  int64_t rowSize = 0;
  int64_t height = 0;
  int64_t restRowSize = 0;
  int64_t restHeight = 0;
};

Shape64 ShapeOf64(const LayoutFacts& facts, int64_t width, int64_t height) {
  Shape64 shape;
  const PixelFormat* format = FindPixelFormat(facts.pixelType);
  shape.height = height;
  if (facts.log2RestWidth == kHostPlanes) {
    shape.rowSize = PlaneRowBytes(*format, 0, width);
    if (format->planes > 1) {
      shape.restRowSize = PlaneRowBytes(*format, 1, width);
      shape.restHeight = PlaneRows(*format, 1, height);
    }
  } else {
    shape.rowSize = width;
    if (facts.log2RestWidth != kNoRest) {
      shape.restRowSize = Shrunk(width, facts.log2RestWidth);
      shape.restHeight = Shrunk(height, facts.log2RestHeight);
    }
  }
  return shape;
}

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

  const LayoutFacts& facts = FactsOf(layout);
  Picture picture{layout, static_cast<int>(width), static_cast<int>(height), facts.pixelType, 0};
  // Chroma that the host stores shared between neighbouring pixels needs
  // them in pairs.
  if (facts.log2RestWidth == kHostPlanes) {
    const PixelFormat* format = FindPixelFormat(facts.pixelType);
    if (format->log2ChromaWidth > 0 && width % 2 != 0) {
      throw Failure(exitCode,
                    std::string(facts.name) + " needs an even width, not " + std::to_string(width));
    }
    if (format->log2ChromaHeight > 0 && height % 2 != 0) {
      throw Failure(exitCode, std::string(facts.name) + " needs an even height, not " +
                                  std::to_string(height));
    }
  }
  // The stream holds every plane's rows tight; the host's storage rounds
  // each row up to its pitch.
  const Shape64 shape = ShapeOf64(facts, width, height);
  const int64_t storage = AlignedPitch(shape.rowSize) * shape.height +
                          2 * AlignedPitch(shape.restRowSize) * shape.restHeight;
  if (storage > INT_MAX) {
    throw Failure(exitCode, "frame size " + std::to_string(width) + "x" + std::to_string(height) +
                                " is too large");
  }
  picture.frameBytes =
      static_cast<size_t>(shape.rowSize * shape.height + 2 * shape.restRowSize * shape.restHeight);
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

FrameShape PictureShape(const Picture& picture) {
  const Shape64 shape = ShapeOf64(FactsOf(picture.layout), picture.width, picture.height);
  // MakePicture saw that these fit.
  return FrameShape{static_cast<int>(shape.rowSize), static_cast<int>(shape.height),
                    static_cast<int>(shape.restRowSize), static_cast<int>(shape.restHeight)};
}

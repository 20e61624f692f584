#include "tools/stampel/packing.h"

#include <cstddef>

#include "host/pixel_format.h"

namespace {

void Append(std::vector<Span>* spans, uint8_t* data, size_t size) {
  if (!spans->empty() && spans->back().data + spans->back().size == data) {
    spans->back().size += size;
  } else {
    spans->push_back(Span{data, size});
  }
}

// Rows of one plane, top-down, or bottom-up storage read from the top.
void AppendPlane(std::vector<Span>* spans, uint8_t* first, int pitch, int rowSize, int rows,
                 bool bottomUp) {
  for (int r = 0; r < rows; ++r) {
    const ptrdiff_t stored = bottomUp ? rows - 1 - r : r;
    Append(spans, first + stored * pitch, static_cast<size_t>(rowSize));
  }
}

}  // namespace

void AppendFirstPlaneSpans(const Picture& picture, const VideoFrame& frame,
                           std::vector<Span>* spans) {
  const PixelFormat* format = FindPixelFormat(picture.pixelType);
  if (!format) return;
  const FrameShape shape = PictureShape(picture);
  AppendPlane(spans, frame.vfb->data + frame.offset, frame.pitch, shape.rowSize, shape.height,
              format->bottomUp);
}

void AppendStreamOrderSpans(const Picture& picture, const VideoFrame& frame,
                            std::vector<Span>* spans) {
  const PixelFormat* format = FindPixelFormat(picture.pixelType);
  if (!format) return;
  AppendFirstPlaneSpans(picture, frame, spans);
  const FrameShape shape = PictureShape(picture);
  uint8_t* data = frame.vfb->data;
  if (shape.chromaRowSize == 0 || shape.chromaHeight == 0) return;
  // The two planes after the first in the stream's order: for YV12 V before
  // U; for the others U first, or whatever a luma-first layout holds there.
  const bool vFirst = format->vPlane == 1;
  for (const int offset :
       {vFirst ? frame.offsetV : frame.offsetU, vFirst ? frame.offsetU : frame.offsetV}) {
    AppendPlane(spans, data + offset, frame.pitchUV, shape.chromaRowSize, shape.chromaHeight,
                format->bottomUp);
  }
}

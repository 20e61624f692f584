#include "tools/stampel/picture_io.h"

#include <algorithm>

#include "filter/stamp_geometry.h"
#include "host/pixel_format.h"
#include "tools/stampel/packing.h"

PVideoFrame PictureIo::Map(InStream& in, FramePool& pool) {
  const FileLayout layout = picture_.layout;
  if (layout != FileLayout::kI420 && layout != FileLayout::kYv12 && layout != FileLayout::kYuy2) {
    return PVideoFrame();
  }
  const PixelFormat* format = FindPixelFormat(picture_.pixelType);
  if (!format) return PVideoFrame();
  uint8_t* view = in.MapNext(picture_.frameBytes);
  if (!view) return PVideoFrame();
  const FrameShape shape = ShapeOf(VideoInfoOf(picture_, 0, 1, 1));
  // Rows as tight as the stream's; for 4:2:0, the chroma planes in the
  // format's order after the luma plane (interleaved pictures have none, and
  // their chroma offsets point past the luma).
  const int luma = shape.rowSize * shape.height;
  const int chroma = shape.chromaRowSize * shape.chromaHeight;
  auto planeOffset = [&](int plane) { return luma + (plane - 1) * chroma; };
  return pool.Wrap(shape, view, static_cast<int>(picture_.frameBytes), shape.rowSize,
                   shape.chromaRowSize, planeOffset(format->uPlane), planeOffset(format->vPlane));
}

size_t PictureIo::Read(InStream& in, VideoFrame& frame) {
  if (picture_.layout == FileLayout::kPlanar422) {
    planes_.resize(picture_.frameBytes);
    const size_t got = in.Read(planes_.data(), planes_.size());
    if (got == planes_.size()) {
      const size_t luma = static_cast<size_t>(picture_.width) * picture_.height;
      const size_t chroma = luma / 2;
      Pack422(planes_.data(), planes_.data() + luma, planes_.data() + luma + chroma, picture_.width,
              picture_.height, frame.vfb->data + frame.offset, frame.pitch);
    }
    return got;
  }
  spans_.clear();
  AppendStreamOrderSpans(picture_, frame, &spans_);
  return in.ReadSpans(spans_);
}

void PictureIo::Write(OutStream& out, const VideoFrame& frame, const Span& prefix) {
  spans_.clear();
  if (prefix.size) spans_.push_back(prefix);
  if (picture_.layout == FileLayout::kPlanar422) {
    planes_.resize(picture_.frameBytes);
    const size_t luma = static_cast<size_t>(picture_.width) * picture_.height;
    const size_t chroma = luma / 2;
    Unpack422(frame.GetReadPtr(), frame.pitch, picture_.width, picture_.height, planes_.data(),
              planes_.data() + luma, planes_.data() + luma + chroma);
    spans_.push_back(Span{planes_.data(), planes_.size()});
  } else {
    AppendStreamOrderSpans(picture_, frame, &spans_);
    // A frame stored as the stream has it may be a view of the input, which
    // the output can copy but for the rows the plugin draws into: the stamp's
    // rows at the bottom of the default plane.
    const size_t first = prefix.size ? 1 : 0;
    if (spans_.size() == first + 1 && spans_.back().size == picture_.frameBytes) {
      const auto rowBytes = static_cast<size_t>(frame.row_size);
      const auto height = static_cast<size_t>(picture_.height);
      const size_t planeBytes = std::min(rowBytes * height, picture_.frameBytes);
      const size_t stamped = std::min(rowBytes * std::min<size_t>(kStampRows, height), planeBytes);
      out.WriteFromInput(prefix, spans_.back().data, spans_.back().size, planeBytes - stamped,
                         planeBytes);
      return;
    }
  }
  out.WriteSpans(spans_);
}

#include "tools/stampel/picture_io.h"

#include <algorithm>

#include "filter/stamp_geometry.h"
#include "host/pixel_format.h"
#include "tools/stampel/packing.h"

PVideoFrame PictureIo::Map(InStream& in, FramePool& pool) {
  const PixelFormat* format = FindPixelFormat(picture_.pixelType);
  // Bottom-up RGB storage is the stream's rows reversed.
  if (!format || format->bottomUp) return PVideoFrame();
  uint8_t* view = in.MapNext(picture_.frameBytes);
  if (!view) return PVideoFrame();
  const FrameShape shape = PictureShape(picture_);
  // Rows as tight as the stream's; the two planes after the first in the
  // stream's order (interleaved pictures have none, and their offsets point
  // past the first plane).
  const int first = shape.rowSize * shape.height;
  const int second = first + shape.chromaRowSize * shape.chromaHeight;
  const bool vFirst = format->vPlane == 1;
  return pool.Wrap(shape, view, static_cast<int>(picture_.frameBytes), shape.rowSize,
                   shape.chromaRowSize, vFirst ? second : first, vFirst ? first : second);
}

size_t PictureIo::Read(InStream& in, VideoFrame& frame) {
  spans_.clear();
  AppendStreamOrderSpans(picture_, frame, &spans_);
  return in.ReadSpans(spans_);
}

size_t PictureIo::ReadFirstPlane(InStream& in, VideoFrame& frame) {
  spans_.clear();
  AppendFirstPlaneSpans(picture_, frame, &spans_);
  size_t first = 0;
  for (const Span& span : spans_) first += span.size;
  const size_t got = in.ReadSpans(spans_);
  if (got < first || first >= picture_.frameBytes) return got;
  return got + in.Skip(picture_.frameBytes - first);
}

size_t PictureIo::ReadFirstPlaneRows(InStream& in, VideoFrame& frame, const LumaRows& rows) {
  const PixelFormat* format = FindPixelFormat(picture_.pixelType);
  if (rows.Whole() || !format || format->bottomUp) return ReadFirstPlane(in, frame);
  const FrameShape shape = PictureShape(picture_);
  const auto rowBytes = static_cast<size_t>(shape.rowSize);
  const int from = std::min(rows.from, shape.height);
  uint8_t* luma = frame.vfb->data + frame.offset;
  auto rowAt = [&](int y) {
    return Span{luma + static_cast<ptrdiff_t>(y) * frame.pitch, rowBytes};
  };
  size_t done = 0;
  int next = 0;  // the first row not yet consumed
  // Passes over the rows before row, then reads rows [row, end); false when
  // the input ends first.
  auto take = [&](int row, int end) {
    const size_t over = static_cast<size_t>(row - next) * rowBytes;
    const size_t passed = over ? in.Skip(over) : 0;
    done += passed;
    if (passed < over) return false;
    spans_.clear();
    for (int y = row; y < end; ++y) spans_.push_back(rowAt(y));
    const size_t want = static_cast<size_t>(end - row) * rowBytes;
    const size_t got = in.ReadSpans(spans_);
    done += got;
    next = end;
    return got == want;
  };
  for (const int row : rows.above) {
    if (row >= next && row < from && !take(row, row + 1)) return done;
  }
  if (!take(from, shape.height)) return done;
  if (done >= picture_.frameBytes) return done;
  return done + in.Skip(picture_.frameBytes - done);
}

void PictureIo::Write(OutStream& out, const VideoFrame& frame, const Span& prefix) {
  spans_.clear();
  if (prefix.size) spans_.push_back(prefix);
  AppendStreamOrderSpans(picture_, frame, &spans_);
  // A frame stored as the stream has it may be a view of the input, which
  // the output can copy but for the rows the plugin draws into: the stamp's
  // rows at the bottom of the first plane.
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
  out.WriteSpans(spans_);
}

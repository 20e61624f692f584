#include "tools/check/luma_view.h"

#include <cstring>

#include "host/pixel_format.h"

LumaView LumaViewOf(const VideoFrame& frame, const VideoInfo& vi) {
  LumaView view;
  const PixelFormat* format = PixelFormatOf(vi);
  if (!format) return view;
  view.width = vi.width;
  view.height = vi.height;
  view.stride = frame.GetPitch();
  view.first = frame.GetReadPtr();
  view.step = format->bytesPerPixel;
  view.bgr = format->rgb;
  if (format->bottomUp) {
    // Rows counted from the top, stored from the bottom.
    view.first += static_cast<ptrdiff_t>(vi.height - 1) * frame.GetPitch();
    view.stride = -view.stride;
  }
  return view;
}

LumaView CopyLumaRows(const LumaView& view, int fromRow, std::vector<uint8_t>* luma) {
  const size_t width = static_cast<size_t>(view.width);
  const int rows = view.height - fromRow;
  luma->resize(static_cast<size_t>(rows) * width);
  for (int y = 0; y < rows; ++y) {
    uint8_t* row = luma->data() + static_cast<size_t>(y) * width;
    const int source = fromRow + y;
    // Rows of one byte a sample are copied whole: the first search keeps
    // whole pictures.
    if (view.step == 1 && !view.bgr) {
      std::memcpy(row, &view.first[static_cast<ptrdiff_t>(source - view.firstRow) * view.stride],
                  width);
      continue;
    }
    for (int x = 0; x < view.width; ++x) row[x] = static_cast<uint8_t>(view.At(x, source));
  }
  return LumaView{luma->data(), view.width, view.height, fromRow, view.width, 1, false};
}

#include "tools/check/luma_view.h"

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
  const size_t bytes = static_cast<size_t>(rows) * width;
  // Rows of one byte a sample are copied whole, each into storage not
  // cleared first: the first search keeps whole pictures.
  if (view.step == 1 && !view.bgr) {
    luma->clear();
    luma->reserve(bytes);
    for (int y = fromRow; y < view.height; ++y) {
      const uint8_t* row = &view.first[static_cast<ptrdiff_t>(y - view.firstRow) * view.stride];
      luma->insert(luma->end(), row, row + width);
    }
  } else {
    luma->resize(bytes);
    for (int y = 0; y < rows; ++y) {
      uint8_t* row = luma->data() + static_cast<size_t>(y) * width;
      for (int x = 0; x < view.width; ++x) row[x] = static_cast<uint8_t>(view.At(x, fromRow + y));
    }
  }
  return LumaView{luma->data(), view.width, view.height, fromRow, view.width, 1, false};
}

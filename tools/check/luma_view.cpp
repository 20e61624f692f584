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

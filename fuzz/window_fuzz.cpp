// Where a video inside a picture ends (window_edges.h), over small pictures
// of any content, as they stand, mirrored or as one field's rows: a window of
// one luma drawn over the bytes given so that edges are there to find. Every
// edge found lies inside the picture's rows searched, its left end not right
// of its right end, and no more edges than asked for come back.
//
// Input layout, little-endian, missing bytes read as 0:
//   u8  width, u8 height: 4 + value % 93 (4 to 96: an edge takes 80)
//   u8  rows above the ones searched (LumaView::firstRow), modulo the height
//   u8  how it is seen: bit 0 mirrored, bit 1 the bottom field's rows
//   u8  edges asked for, modulo 9
//   u8 x4 the window's left, top, width and height, modulo the picture's
//   u8  the window's luma
//   the rest: the picture's bytes, repeated as far as needed
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "fuzz/fuzz_input.h"
#include "tools/check/luma_view.h"
#include "tools/check/window_edges.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInput in(data, size);
  const int width = 4 + in.U8() % 93;
  const int height = 4 + in.U8() % 93;
  const int firstRow = in.U8() % height;
  const int seen = in.U8();
  const int asked = in.U8() % 9;
  const int left = in.U8() % width, top = in.U8() % height;
  const int w = in.U8() % (width - left + 1), h = in.U8() % (height - top + 1);
  const uint8_t luma = in.U8();
  const uint8_t* rest = in.Rest();
  const size_t restSize = in.RestSize();

  std::vector<uint8_t> picture(static_cast<size_t>(width) * height);
  for (size_t i = 0; i < picture.size(); ++i) picture[i] = restSize ? rest[i % restSize] : 0;
  for (int y = top; y < top + h; ++y) {
    for (int x = left; x < left + w; ++x) picture[static_cast<size_t>(y) * width + x] = luma;
  }
  LumaView view{picture.data(), width, height, firstRow, width, 1, false};
  if (seen & 1) view = view.Mirrored();
  if (seen & 2) view = view.Field(1);
  if (view.height <= 0) return 0;

  const std::vector<PictureEdges> edges = WindowEdges(view, asked);
  if (static_cast<int>(edges.size()) > asked) std::abort();
  for (const PictureEdges& e : edges) {
    if (e.bottom < view.firstRow || e.bottom > view.height) std::abort();
    if (e.left < 0 || e.left > e.right || e.right > view.width) std::abort();
  }
  return 0;
}

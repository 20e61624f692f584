// An 8-bit luma picture as the stamp reader sees it, whatever the frame's
// pixel type: rows top-down, each sample one byte or a luma computed from B,
// G, R. Only rows from firstRow on are held.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "host/interface.h"

struct LumaView {
  const uint8_t* first = nullptr;  // first sample of row firstRow
  int width = 0;
  int height = 0;
  int firstRow = 0;
  ptrdiff_t stride = 0;  // bytes from a row to the one below it (negative when stored bottom-up)
  int step = 1;          // bytes from a pixel to the next
  bool bgr = false;      // samples are B, G, R

  int At(int x, int y) const {
    const uint8_t* p =
        first + static_cast<ptrdiff_t>(y - firstRow) * stride + static_cast<ptrdiff_t>(x) * step;
    if (!bgr) return *p;
    return (29 * p[0] + 150 * p[1] + 77 * p[2] + 128) >> 8;
  }

  // The picture flipped left to right: column x shows column width - 1 - x.
  // A stamp in a mirrored picture (a front camera's preview, hflip) reads
  // the right way round in it.
  LumaView Mirrored() const {
    LumaView mirror = *this;
    if (width > 0) mirror.first = first + static_cast<ptrdiff_t>(width - 1) * step;
    mirror.step = -step;
    return mirror;
  }

  // The rows of one field (parity 0: the top field, the picture's rows 0, 2,
  // 4, ...) as a picture of its own.
  LumaView Field(int parity) const {
    LumaView field = *this;
    int row = firstRow;
    if ((row - parity) % 2 != 0) ++row;  // the field's first held row
    // A field that holds no row keeps a pointer into the picture.
    if (row < height) field.first = first + static_cast<ptrdiff_t>(row - firstRow) * stride;
    field.firstRow = (row - parity) / 2;
    field.stride = stride * 2;
    field.height = (height - parity + 1) / 2;
    return field;
  }
};

// A copy of a picture's luma that views of it point into, shared by those
// that keep it.
using SharedLuma = std::shared_ptr<const std::vector<uint8_t>>;

// Copies the view's rows from fromRow down into *luma, one byte a sample,
// and returns a view of the copy with the same rows: a picture kept after
// its frame is gone.
LumaView CopyLumaRows(const LumaView& view, int fromRow, std::vector<uint8_t>* luma);

// The luma of a frame of the host's, as its pixel type stores it: a view of
// zero width for a type that holds no stamp.
LumaView LumaViewOf(const VideoFrame& frame, const VideoInfo& vi);

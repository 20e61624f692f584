// Luma pictures made from fuzz input for the reader's targets, and the
// checks they share: any size and layout of a luma view (rows held from any
// first row, padded or bottom-up, one to four bytes a pixel, grey or B, G,
// R), each in a buffer exactly as large as the view needs, so that any read
// outside it is caught; readings checked against their text; a picture read
// whole and by field with a geometry.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "fuzz/fuzz_input.h"
#include "tools/check/found_stamp.h"
#include "tools/check/frame_numbers.h"
#include "tools/check/luma_view.h"

// A picture's rows from firstRow on, stored in a buffer of exactly the
// bytes the view reaches. Storage of its own (not null even when empty, as
// a frame's never is), so that any read past it is caught.
struct FuzzPicture {
  std::unique_ptr<uint8_t[]> bytes;
  size_t size = 0;
  LumaView view;
};

struct FuzzLayout {
  int width = 0, height = 0, firstRow = 0, step = 1, pad = 0;
  bool bgr = false, bottomUp = false;

  // Read from the input: flags (bit 0 B, G, R samples, bits 1-2 bytes a
  // pixel less one, bit 3 bottom-up rows), then u16 width and u16 height
  // (each modulo the side given, plus one), u8 row padding in bytes, u16
  // first row held (modulo height + 1).
  static FuzzLayout Read(uint8_t flags, FuzzInput& in, int maxWidth, int maxHeight);
  int Held() const { return height - firstRow; }
  ptrdiff_t RowBytes() const { return static_cast<ptrdiff_t>(width) * step + pad; }
  // The bytes a view reaches: whole rows but for the last held one, which
  // ends at its last sample's last byte.
  size_t BufferBytes() const;
};

// count pictures of the layout, their bytes following one another through
// source (repeated as far as they need); each view checked: every held
// sample is in the buffer, and each field's rows are the picture's rows of
// that parity.
std::vector<FuzzPicture> FuzzPictures(const FuzzLayout& layout, int count, const uint8_t* source,
                                      size_t sourceSize);

// Reads each picture with geometry g, whole and field by field, with one
// reader each for all of them (the pictures share their size), checking
// that each reading's text shows its number; the numbers read are added to
// numbers.
void ReadPictures(const FoundStamp& g, const std::vector<FuzzPicture>& pictures,
                  std::vector<FrameNumbers>* numbers);

// Runs the sequence check and both reports' wording over frames.
void RunSequence(std::optional<int64_t> start, int64_t expected,
                 const std::vector<FrameNumbers>& frames);

[[noreturn]] void FuzzFail(const char* what);

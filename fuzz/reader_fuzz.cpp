// The stamp reader over arbitrary pictures: any size (zero, one, odd), any
// content and any layout of a luma view (rows held from any first row,
// padded or bottom-up, one to four bytes a pixel, grey or B, G, R), each in
// a buffer exactly as large as the view needs, so that any read outside it
// is caught. Over them: LocateStamp or a StampLocator offered several
// frames and settled, GreyReader with an arbitrary stamp geometry (non-finite,
// huge, negative) and with every geometry found, each field of the picture,
// and the sequence check fed the numbers read and arbitrary ones.
//
// Input layout, little-endian, missing bytes read as 0:
//   u8  flags: bit 0 B, G, R samples, bits 1-2 bytes a pixel less one,
//       bit 3 bottom-up rows, bit 4 prefer a left-aligned stamp,
//       bit 5 a start is expected, bit 6 a frame count is expected,
//       bit 7 search for the stamp
//   u16 width, u16 height (each modulo kMaxSide + 1)
//   u8  row padding in bytes, u16 first row held (modulo height + 1)
//   u8  frames, less one (modulo kMaxFrames): one is searched with
//       LocateStamp, of more the first two are offered to a StampLocator
//   f64 left, top, scaleX, scaleY, i8 cells, u8 right: a stamp geometry
//   i32 expected start, i32 expected frame count
//   u8  sequence entries, each: u8 kind (bits 0-1: number, unreadable,
//       fields, reused; bit 2: numbers as i64 instead of i8 steps) and two
//       numbers, each an i8 step from the previous or an i64
//   the pictures' bytes, repeated as far as the frames need
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "fuzz/fuzz_frames.h"
#include "fuzz/fuzz_input.h"
#include "tools/check/grey_reader.h"
#include "tools/check/locate_stamp.h"
#include "tools/check/luma_view.h"
#include "tools/check/report_json.h"
#include "tools/check/report_text.h"
#include "tools/check/sequence_check.h"

namespace {

constexpr int kMaxSide = 1024;
constexpr int kMaxFrames = 3;
constexpr size_t kMaxBufferBytes = size_t{1} << 20;
constexpr int kMaxEntries = 64;

// A picture's rows from firstRow on, stored in a buffer of exactly the
// bytes the view reaches.
// Storage of its own (not null even when empty, as a frame's never is), so
// that any read past it is caught.
struct Picture {
  std::unique_ptr<uint8_t[]> bytes;
  size_t size = 0;
  LumaView view;
};

struct Layout {
  int width, height, firstRow, step, pad;
  bool bgr, bottomUp;

  int Held() const { return height - firstRow; }
  ptrdiff_t RowBytes() const { return static_cast<ptrdiff_t>(width) * step + pad; }
  // The bytes a view reaches: whole rows but for the last held one, which
  // ends at its last sample's last byte.
  size_t BufferBytes() const {
    if (width == 0 || Held() == 0) return 0;
    return static_cast<size_t>((Held() - 1) * RowBytes() + (width - 1) * step + (bgr ? 3 : 1));
  }
};

void Fill(const Layout& layout, const uint8_t* source, size_t sourceSize, size_t offset,
          Picture* picture) {
  picture->size = layout.BufferBytes();
  picture->bytes.reset(new uint8_t[picture->size]);
  for (size_t i = 0; i < picture->size; ++i) {
    picture->bytes[i] = sourceSize ? source[(offset + i) % sourceSize] : 0;
  }
  LumaView& view = picture->view;
  view.width = layout.width;
  view.height = layout.height;
  view.firstRow = layout.firstRow;
  view.step = layout.step;
  view.bgr = layout.bgr;
  view.stride = layout.RowBytes();
  view.first = picture->bytes.get();
  if (layout.bottomUp && picture->size) {
    view.first += (layout.Held() - 1) * view.stride;
    view.stride = -view.stride;
  }
}

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "reader_fuzz: %s\n", what);
  std::abort();
}

// Every held sample is in the buffer, and each field's rows are the
// picture's rows of that parity.
void CheckView(const LumaView& view) {
  long sum = 0;
  for (int y = view.firstRow; y < view.height; ++y) {
    for (int x = 0; x < view.width; ++x) sum += view.At(x, y);
  }
  if (sum < 0) Fail("a negative luma sample");
  for (int parity = 0; parity < 2; ++parity) {
    const LumaView field = view.Field(parity);
    for (int fy = field.firstRow; fy < field.height; ++fy) {
      const int y = 2 * fy + parity;
      if (y < view.firstRow || y >= view.height)
        Fail("a field row outside the picture's held rows");
      for (int x = 0; x < view.width; ++x) {
        if (field.At(x, fy) != view.At(x, y)) Fail("a field's sample differs from the picture's");
      }
    }
  }
}

// A reading is a number only when its text, one character a cell, shows
// that number (with any leading zeros the stamp draws).
void CheckReading(const StampReading& reading, int cells) {
  if (!reading.readable) return;
  if (static_cast<int>(reading.text.size()) != cells) Fail("a reading's text is not one per cell");
  if (reading.text.find_first_not_of("-0123456789") != std::string::npos ||
      std::stoll(reading.text) != reading.number) {
    Fail("a reading's number is not its text");
  }
}

// Reads the picture and each of its fields with a geometry.
void ReadWith(const FoundStamp& g, const LumaView& view, std::vector<FrameNumbers>* numbers) {
  const GreyReader whole(g, view.width, view.height);
  const StampReading reading = whole.Read(view);
  CheckReading(reading, g.cells);
  whole.Scores(view, true);
  FrameNumbers frame;
  if (reading.readable) {
    frame.kind = FrameNumbers::Kind::kNumber;
    frame.number = reading.number;
  }
  StampReading fields[2];
  for (int parity = 0; parity < 2; ++parity) {
    const LumaView field = view.Field(parity);
    const FoundStamp inField = g.InField(parity);
    fields[parity] = GreyReader(inField, field.width, field.height).Read(field);
    CheckReading(fields[parity], g.cells);
    inField.FromField(parity);
  }
  if (fields[0].readable && fields[1].readable && fields[0].number != fields[1].number) {
    frame.kind = FrameNumbers::Kind::kFields;
    frame.number = fields[0].number;
    frame.bottom = fields[1].number;
  }
  numbers->push_back(frame);
}

void RunSequence(std::optional<int64_t> start, int64_t expected,
                 const std::vector<FrameNumbers>& frames) {
  SequenceCheck check(start, expected);
  std::vector<SequenceEvent> events;
  for (const FrameNumbers& frame : frames) check.Add(frame, &events);
  check.Finish(&events);
  for (const SequenceEvent& e : events) {
    EventLine(e);
    EventJson(e);
  }
  const SequenceSummary summary = check.Summary();
  SummaryLines(summary);
  SummaryJson(summary);
  CheckExitStatus(summary);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInput in(data, size);
  const uint8_t flags = in.U8();
  Layout layout{};
  layout.bgr = flags & 1;
  layout.step = ((flags >> 1) & 3) + 1;
  layout.bottomUp = flags & 8;
  const bool preferLeft = flags & 16;
  layout.width = in.U16() % (kMaxSide + 1);
  layout.height = in.U16() % (kMaxSide + 1);
  layout.pad = in.U8();
  layout.firstRow = in.U16() % (layout.height + 1);
  const int frameCount = in.U8() % kMaxFrames + 1;
  FoundStamp fuzzed;
  fuzzed.left = in.F64();
  fuzzed.top = in.F64();
  fuzzed.scaleX = in.F64();
  fuzzed.scaleY = in.F64();
  fuzzed.cells = in.I8();
  fuzzed.right = in.U8() & 1;
  const int32_t start = in.I32();
  const int32_t expected = in.I32();
  std::vector<FrameNumbers> sequence;
  const int entries = in.U8() % (kMaxEntries + 1);
  int64_t previous = 0;
  for (int i = 0; i < entries; ++i) sequence.push_back(FuzzFrameNumbers(in, &previous));
  if (layout.BufferBytes() > kMaxBufferBytes) return 0;

  const uint8_t* rest = in.Rest();
  const size_t restSize = in.RestSize();
  // The frames' pictures follow one another through the bytes left.
  std::vector<Picture> pictures(static_cast<size_t>(frameCount));
  for (int k = 0; k < frameCount; ++k) {
    Fill(layout, rest, restSize, static_cast<size_t>(k) * layout.BufferBytes(), &pictures[k]);
    CheckView(pictures[k].view);
  }

  std::vector<FrameNumbers> numbers;
  const LumaView& first = pictures[0].view;
  if (flags & 128) {
    // A search costs thousands of cell matches, seconds under the
    // sanitizers: one frame is searched alone, or two through the locator
    // (which settles on two frames' agreement).
    if (frameCount == 1) {
      const LocateResult located = LocateStamp(first, preferLeft);
      if (located.found) ReadWith(*located.found, first, &numbers);
    } else {
      StampLocator locator(preferLeft);
      bool settled = false;
      for (int k = 0; k < 2 && !settled; ++k) settled = locator.Offer(pictures[k].view);
      if (!settled) settled = locator.SettleNow();
      if (settled) {
        for (const Picture& picture : pictures)
          ReadWith(locator.Geometry(), picture.view, &numbers);
      } else {
        locator.WhyNot();
      }
    }
  }

  for (const Picture& picture : pictures) ReadWith(fuzzed, picture.view, &numbers);
  const CellMatcher cell(fuzzed.left, fuzzed.top, fuzzed.scaleX, fuzzed.scaleY, first.width,
                         first.height);
  cell.Match(first);

  RunSequence(std::nullopt, -1, numbers);
  const bool expectStart = flags & 32;
  const bool expectFrames = flags & 64;
  RunSequence(expectStart ? std::optional<int64_t>(start) : std::nullopt,
              expectFrames ? (expected < 0 ? -1 : expected) : -1, sequence);
  return 0;
}

/*
 * Builds luma pictures from fuzz bytes and runs the reader and the sequence check over them,
 * aborting through FuzzFail when a rule breaks. FuzzLayout::Read gives a layout, and FuzzPictures
 * fills each picture's exact-size buffer and checks its view and fields. ReadPictures reads each
 * picture whole and by field into FrameNumbers, and RunSequence passes those through the sequence
 * check and both reports. ReadPictures builds its readers from the first picture's size, so every
 * picture given to it must share that size.
 */
#include "fuzz/fuzz_pictures.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "tools/check/grey_reader.h"
#include "tools/check/report_json.h"
#include "tools/check/report_text.h"
#include "tools/check/sequence_check.h"

void FuzzFail(const char* what) {
  std::fprintf(stderr, "fuzz: %s\n", what);
  std::abort();
}

// step comes from bits 1-2, so 1 to 4 bytes a pixel. Width and height may be 0, and firstRow is
// taken modulo height + 1, so it may equal height and leave no row held.
FuzzLayout FuzzLayout::Read(uint8_t flags, FuzzInput& in, int maxWidth, int maxHeight) {
  FuzzLayout layout;
  layout.bgr = flags & 1;
  layout.step = ((flags >> 1) & 3) + 1;
  layout.bottomUp = flags & 8;
  layout.width = in.U16() % (maxWidth + 1);
  layout.height = in.U16() % (maxHeight + 1);
  layout.pad = in.U8();
  layout.firstRow = in.U16() % (layout.height + 1);
  return layout;
}

size_t FuzzLayout::BufferBytes() const {
  if (width == 0 || Held() == 0) return 0;
  // Every held row but the last takes RowBytes, and the last ends at its last sample's last byte:
  // width 5, step 2, pad 3 and two rows held give 13 + 4 * 2 + 1 = 22 bytes, or 24 with B, G, R
  // samples.
  return static_cast<size_t>((Held() - 1) * RowBytes() + (width - 1) * step + (bgr ? 3 : 1));
}

namespace {

void Fill(const FuzzLayout& layout, const uint8_t* source, size_t sourceSize, size_t offset,
          FuzzPicture* picture) {
  picture->size = layout.BufferBytes();
  picture->bytes.reset(new uint8_t[picture->size]);
  for (size_t i = 0; i < picture->size; ++i) {
    // Bytes come from source from offset on, wrapping round it; with no source every byte is 0.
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
  // Bottom-up rows start the view at the last held row and walk back with a negative stride; a
  // zero-size buffer is left unmoved.
  if (layout.bottomUp && picture->size) {
    view.first += (layout.Held() - 1) * view.stride;
    view.stride = -view.stride;
  }
}

void CheckView(const LumaView& view) {
  long sum = 0;
  // Reads every held sample, so a view reaching past its buffer reads outside it here, before the
  // reader does.
  for (int y = view.firstRow; y < view.height; ++y) {
    for (int x = 0; x < view.width; ++x) sum += view.At(x, y);
  }
  if (sum < 0) FuzzFail("a negative luma sample");
  for (int parity = 0; parity < 2; ++parity) {
    const LumaView field = view.Field(parity);
    for (int fy = field.firstRow; fy < field.height; ++fy) {
      // Field row fy of parity p must be picture row 2 * fy + p, inside the held rows and with the
      // same samples.
      const int y = 2 * fy + parity;
      if (y < view.firstRow || y >= view.height) {
        FuzzFail("a field row outside the picture's held rows");
      }
      for (int x = 0; x < view.width; ++x) {
        if (field.At(x, fy) != view.At(x, y))
          FuzzFail("a field's sample differs from the picture's");
      }
    }
  }
}

// A reading is a number only when its text, one character a cell, shows
// that number (with any leading zeros the stamp draws).
void CheckReading(const StampReading& reading, int cells) {
  if (!reading.readable) return;
  if (static_cast<int>(reading.text.size()) != cells) {
    FuzzFail("a reading's text is not one per cell");
  }
  if (reading.text.find_first_not_of("-0123456789") != std::string::npos ||
      std::stoll(reading.text) != reading.number) {
    FuzzFail("a reading's number is not its text");
  }
}

}  // namespace

std::vector<FuzzPicture> FuzzPictures(const FuzzLayout& layout, int count, const uint8_t* source,
                                      size_t sourceSize) {
  std::vector<FuzzPicture> pictures(static_cast<size_t>(count));
  for (int k = 0; k < count; ++k) {
    // Each picture starts where the previous one's bytes end in source, so the pictures take
    // consecutive stretches of it.
    Fill(layout, source, sourceSize, static_cast<size_t>(k) * layout.BufferBytes(), &pictures[k]);
    CheckView(pictures[k].view);
  }
  return pictures;
}

void ReadPictures(const FoundStamp& g, const std::vector<FuzzPicture>& pictures,
                  std::vector<FrameNumbers>* numbers) {
  if (pictures.empty()) return;
  const LumaView& first = pictures.front().view;
  const GreyReader whole(g, first.width, first.height);
  const FoundStamp inField[2] = {g.InField(0), g.InField(1)};
  for (int parity = 0; parity < 2; ++parity) inField[parity].FromField(parity);
  const LumaView firstFields[2] = {first.Field(0), first.Field(1)};
  const GreyReader fieldReaders[2] = {
      GreyReader(inField[0], firstFields[0].width, firstFields[0].height),
      GreyReader(inField[1], firstFields[1].width, firstFields[1].height)};
  for (const FuzzPicture& picture : pictures) {
    const LumaView& view = picture.view;
    const StampReading reading = whole.Read(view);
    CheckReading(reading, g.cells);
    whole.Scores(view, true);
    FrameNumbers frame;
    // A readable whole picture gives the frame's number; two readable fields with different
    // numbers then override it as a fields frame, top field first.
    if (reading.readable) {
      frame.kind = FrameNumbers::Kind::kNumber;
      frame.number = reading.number;
    }
    StampReading fields[2];
    for (int parity = 0; parity < 2; ++parity) {
      fields[parity] = fieldReaders[parity].Read(view.Field(parity));
      CheckReading(fields[parity], g.cells);
    }
    if (fields[0].readable && fields[1].readable && fields[0].number != fields[1].number) {
      frame.kind = FrameNumbers::Kind::kFields;
      frame.number = fields[0].number;
      frame.bottom = fields[1].number;
    }
    numbers->push_back(frame);
  }
}

void RunSequence(std::optional<int64_t> start, int64_t expected,
                 const std::vector<FrameNumbers>& frames) {
  SequenceCheck check(start, expected);
  std::vector<SequenceEvent> events;
  for (const FrameNumbers& frame : frames) check.Add(frame, &events);
  // Finish runs after every frame and before Summary is asked for; its events are written with the
  // rest.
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

// The accounting of a check over arbitrary tables of frames as read: the
// carried-over-stamp inference, the sequence check and both reports,
// without pictures. Checks that every frame comes out of the inference once,
// in order, with the number it was read with and at most marked carried
// over, that the summary counts what went in, and that no number a frame
// shows, nor any outside the stamped range, is counted dropped.
//
// Input layout, little-endian, missing bytes read as 0:
//   u8  flags: bit 0 a start is expected, bit 1 a frame count is expected
//   i32 expected start, i32 expected frame count
//   then per frame, to the end: its numbers (see fuzz_frames.h) and a u8,
//   the share of the picture's samples that changed
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <optional>
#include <set>
#include <vector>

#include "fuzz/fuzz_frames.h"
#include "fuzz/fuzz_input.h"
#include "tools/check/carried_stamps.h"
#include "tools/check/picture_change.h"
#include "tools/check/report_json.h"
#include "tools/check/report_text.h"
#include "tools/check/sequence_check.h"

namespace {

constexpr size_t kMaxFrames = 4096;

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "inference_fuzz: %s\n", what);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static std::FILE* const discard = std::fopen("/dev/null", "w");
  FuzzInput in(data, size);
  const uint8_t flags = in.U8();
  const int32_t start = in.I32();
  const int32_t expected = in.I32();
  std::vector<FrameNumbers> read;
  std::vector<int> changed;
  int64_t previous = 0;
  while (!in.Empty() && read.size() < kMaxFrames) {
    read.push_back(FuzzFrameNumbers(in, &previous));
    changed.push_back(in.U8() * kChangeSamples / 255);
  }

  CarriedStampInference inference;
  std::vector<InferredFrame> out;
  for (size_t i = 0; i < read.size(); ++i) inference.Add(read[i], changed[i], &out);
  inference.Finish(&out);
  if (inference.Pending() != 0) Fail("frames kept back after the end");
  if (out.size() != read.size()) Fail("not every frame came out once");
  int64_t unreadable = 0, reused = 0;
  for (size_t i = 0; i < out.size(); ++i) {
    const FrameNumbers& a = read[i];
    const FrameNumbers& b = out[i].numbers;
    if (out[i].index != static_cast<int64_t>(i)) Fail("a frame out of order");
    if (a.number != b.number || a.bottom != b.bottom) Fail("a frame's numbers changed");
    const bool carried =
        a.kind == FrameNumbers::Kind::kNumber && b.kind == FrameNumbers::Kind::kReused;
    if (a.kind != b.kind && !carried) Fail("a frame's kind changed other than to carried over");
    unreadable += b.kind == FrameNumbers::Kind::kUnreadable;
    reused += b.kind == FrameNumbers::Kind::kReused;
  }

  const bool expectStart = flags & 1;
  const bool expectFrames = flags & 2;
  SequenceCheck sequence(expectStart ? std::optional<int64_t>(start) : std::nullopt,
                         expectFrames ? (expected < 0 ? -1 : expected) : -1);
  TextReport text(discard);
  JsonReport json(discard);
  std::vector<SequenceEvent> events;
  for (const InferredFrame& f : out) {
    text.Frame({f.index, f.numbers, nullptr});
    json.Frame({f.index, f.numbers, nullptr});
    sequence.Add(f.numbers, &events);
  }
  sequence.Finish(&events);
  for (const SequenceEvent& e : events) {
    if (e.frame < 0 || e.lastFrame < e.frame || e.lastFrame >= static_cast<int64_t>(out.size()))
      Fail("an event outside the clip");
    text.Event(e);
    json.Event(e);
  }
  CheckResult result;
  result.summary = sequence.Summary();
  const SequenceSummary& s = result.summary;
  if (s.framesRead != static_cast<int64_t>(out.size())) Fail("frames read miscounted");
  if (s.unreadable != unreadable) Fail("unreadable frames miscounted");
  const bool cut = s.cutDigits != 0 || s.cutLeadingDigits != 0;
  if (!cut && s.reused != reused) Fail("carried-over stamps miscounted");
  std::set<int64_t> shown;
  for (const InferredFrame& f : out) {
    if (f.numbers.kind == FrameNumbers::Kind::kUnreadable) continue;
    shown.insert(f.numbers.number);
    if (f.numbers.kind == FrameNumbers::Kind::kFields) shown.insert(f.numbers.bottom);
  }
  int64_t missing = 0;
  for (const MissingRange& r : s.missing) {
    if (r.last < r.first || r.unverified < 0 || r.unverified > r.last - r.first + 1)
      Fail("a missing range out of shape");
    const auto present = std::distance(shown.lower_bound(r.first), shown.upper_bound(r.last));
    if (present > r.unverified) Fail("a number a frame shows counted dropped");
    if (expectStart && expectFrames && expected >= 0 && !s.wrongStart &&
        r.last - r.first + 1 > r.unverified &&
        (r.first < start || r.last > int64_t{start} + expected - 1))
      Fail("a number outside the stamped range counted dropped");
    missing += r.last - r.first + 1;
  }
  if (!cut && s.dropped + s.unverified != missing) Fail("missing numbers miscounted");
  const int status = CheckExitStatus(s);
  if (status != 0 && status != 3 && status != 4) Fail("an exit status out of range");
  text.Finish(result);
  json.Finish(result);
  return 0;
}

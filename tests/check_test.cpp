// Reading stamps back: every pixel type and alignment through the plugin,
// the digit count found from the cells, and the sequence verdicts.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "filter/stamp_geometry.h"
#include "tests/support/plugin_host.h"
#include "tools/check/grey_reader.h"
#include "tools/check/locate_stamp.h"
#include "tools/check/luma_view.h"
#include "tools/check/report_json.h"
#include "tools/check/report_text.h"
#include "tools/check/sequence_check.h"

namespace {

struct ReadCase {
  uint32_t type;
  int width, height, frames, offset, left;
};

// Where the filter draws a clip's stamp, as the reader describes a stamp.
FoundStamp DrawnStamp(const VideoInfo& vi, int digits, bool left) {
  FoundStamp g;
  g.left = CellColumn(StampGeometryOf(vi), vi.width, digits, 0, left);
  g.top = vi.height - kStampRows;
  g.cells = digits;
  g.right = !left;
  return g;
}

class ReadBack : public ::testing::TestWithParam<ReadCase> {};

TEST_P(ReadBack, ReadsEveryStampedNumberAndFindsTheStamp) {
  const ReadCase& c = GetParam();
  PluginHost host;
  const VideoInfo vi = MakeVideoInfo(c.width, c.height, c.type, c.frames);
  const PClip source = new SourceClip(vi, host.env, Sharing::kUnshared);
  const PClip clip = host.Stampel(source, AVSValue(c.offset), AVSValue(c.left));
  const int digits = std::to_string(c.frames + c.offset).size();
  const GreyReader reader(DrawnStamp(vi, digits, c.left != 0), vi.width, vi.height);
  ASSERT_TRUE(reader.Valid());
  for (int n = 0; n < c.frames; n += 37) {
    const PVideoFrame frame = clip->GetFrame(n, &host.env);
    const StampReading reading = reader.Read(LumaViewOf(*frame.get(), vi));
    ASSERT_TRUE(reading.readable) << n << " read " << reading.text;
    EXPECT_EQ(reading.number, n + c.offset);
    EXPECT_GT(reading.score, 0.99f) << n;  // drawn cells match their glyphs exactly
  }
  // Offered frame after frame, as a check reads them, the stamp is found
  // with its digit count and alignment.
  StampLocator locator(c.left != 0);
  std::vector<PVideoFrame> offered;  // the locator reads them until it settles
  for (int n = 0; n < c.frames && !locator.Settled(); ++n) {
    offered.push_back(clip->GetFrame(n, &host.env));
    locator.Offer(LumaViewOf(*offered.back().get(), vi));
  }
  ASSERT_TRUE(locator.Settled() || locator.SettleNow());
  EXPECT_EQ(locator.Geometry().cells, digits);
  EXPECT_EQ(locator.Geometry().right, c.left == 0);
  // The source's own noise holds no stamp.
  const PVideoFrame plain = source->GetFrame(0, &host.env);
  EXPECT_FALSE(reader.Read(LumaViewOf(*plain.get(), vi)).readable);
}

INSTANTIATE_TEST_SUITE_P(AllPixelTypes, ReadBack,
                         ::testing::Values(ReadCase{CS_BGR24, 321, 33, 1000, 0, 0},
                                           ReadCase{CS_BGR32, 64, 14, 500, 7, 1},
                                           ReadCase{CS_YUY2, 320, 240, 300, -50, 0},
                                           ReadCase{CS_YV12, 42, 16, 1000, 0, 0},
                                           ReadCase{CS_I420, 320, 240, 200, 0, 1}),
                         [](const auto& info) { return "case" + std::to_string(info.index); });

// A cell keeps its reading when every sample is pushed towards the middle and
// some are flipped outright, as lossy encoding does at the strokes' edges.
TEST(ReadBack, ToleratesNoiseAndAFewFlippedSamples) {
  PluginHost host;
  const VideoInfo vi = MakeVideoInfo(64, 16, CS_I420, 100);
  const PClip clip =
      host.Stampel(new SourceClip(vi, host.env, Sharing::kUnshared), AVSValue(), AVSValue());
  PVideoFrame frame = clip->GetFrame(38, &host.env);
  uint8_t* luma = frame->GetWritePtr();
  std::srand(7);
  for (int y = 2; y < 16; ++y) {
    for (int x = 0; x < 64; ++x) {
      uint8_t& v = luma[y * frame->GetPitch() + x];
      v = v > 127 ? v - std::rand() % 90 : v + std::rand() % 90;
    }
  }
  for (int x : {32, 43, 55}) luma[9 * frame->GetPitch() + x] ^= 0xFF;
  const GreyReader reader(DrawnStamp(vi, 3, false), vi.width, vi.height);
  const StampReading reading = reader.Read(LumaViewOf(*frame.get(), vi));
  EXPECT_TRUE(reading.readable);
  EXPECT_EQ(reading.number, 38);
}

// A frame as the sequence check takes it.
FrameNumbers N(int64_t n) {
  return {FrameNumbers::Kind::kNumber, n, 0};
}
const FrameNumbers U{FrameNumbers::Kind::kUnreadable, 0, 0};
FrameNumbers Reused(int64_t n) {
  return {FrameNumbers::Kind::kReused, n, 0};
}
FrameNumbers Fields(int64_t top, int64_t bottom) {
  return {FrameNumbers::Kind::kFields, top, bottom};
}
std::vector<FrameNumbers> Run(int64_t first, int64_t last) {
  std::vector<FrameNumbers> frames;
  for (int64_t n = first; n <= last; ++n) frames.push_back(N(n));
  return frames;
}
// Frames first..last read through a stamp whose last `cut` cells a crop
// took away.
std::vector<FrameNumbers> CutRun(int64_t first, int64_t last, int cut) {
  std::vector<FrameNumbers> frames;
  for (int64_t n = first; n <= last; ++n) {
    int64_t shown = n;
    for (int i = 0; i < cut; ++i) shown /= 10;
    frames.push_back(N(shown));
  }
  return frames;
}
std::vector<FrameNumbers> Times(int count, const FrameNumbers& frame) {
  return std::vector<FrameNumbers>(count, frame);
}
std::vector<FrameNumbers> operator+(std::vector<FrameNumbers> a,
                                    const std::vector<FrameNumbers>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

struct Counts {
  int64_t seen, dropped, unverified, repeated, outOfOrder, unreadable, reused;
};

struct SequenceCase {
  const char* what;
  std::optional<int64_t> start;
  int64_t expectedFrames;
  std::vector<FrameNumbers> frames;
  Counts counts;
  int events;
  int exit;
  int cutDigits = 0;
  int cutLeadingDigits = 0;
};

class Sequences : public ::testing::TestWithParam<SequenceCase> {};

TEST_P(Sequences, CountsWhatTheFramesProve) {
  const SequenceCase& c = GetParam();
  SequenceCheck check(c.start, c.expectedFrames);
  std::vector<SequenceEvent> events;
  for (const FrameNumbers& frame : c.frames) check.Add(frame, &events);
  check.Finish(&events);
  const SequenceSummary s = check.Summary();
  std::string described;
  for (const SequenceEvent& e : events) described += EventLine(e) + "\n";
  EXPECT_EQ(static_cast<int>(events.size()), c.events) << described;
  EXPECT_EQ(s.framesRead, static_cast<int64_t>(c.frames.size()));
  EXPECT_EQ(s.numbersSeen, c.counts.seen);
  EXPECT_EQ(s.dropped, c.counts.dropped);
  EXPECT_EQ(s.unverified, c.counts.unverified);
  EXPECT_EQ(s.repeated, c.counts.repeated);
  EXPECT_EQ(s.outOfOrder, c.counts.outOfOrder);
  EXPECT_EQ(s.unreadable, c.counts.unreadable);
  EXPECT_EQ(s.reused, c.counts.reused);
  EXPECT_EQ(s.cutDigits, c.cutDigits);
  EXPECT_EQ(s.cutLeadingDigits, c.cutLeadingDigits);
  EXPECT_EQ(CheckExitStatus(s), c.exit);
  // No number outside the stamped range is counted dropped.
  if (c.start && c.expectedFrames >= 0 && !s.wrongStart) {
    for (const MissingRange& r : s.missing) {
      EXPECT_GE(r.first, *c.start);
      EXPECT_LE(r.last, *c.start + c.expectedFrames - 1);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, Sequences,
    ::testing::Values(
        SequenceCase{"exact", 10, 4, Run(10, 13), {4, 0, 0, 0, 0, 0, 0}, 0, 0},
        SequenceCase{"exact_count_unknown", 10, -1, Run(10, 12), {3, 0, 0, 0, 0, 0, 0}, 0, 0},
        // Without a start given, numbers that cannot start at the stamper's
        // default 0 start where they are; with it, a start outside the
        // stamped range is one event, not a thousand drops.
        SequenceCase{"start_found", std::nullopt, 3, Run(1000, 1002), {3, 0, 0, 0, 0, 0, 0}, 0, 0},
        SequenceCase{"wrong_start", 0, 3, Run(1000, 1002), {3, 0, 0, 0, 0, 0, 0}, 1, 3},
        SequenceCase{"late_start", 10, 4, Run(12, 13), {2, 2, 0, 0, 0, 0, 0}, 1, 3},
        // The first frame lost: with the start given 0 is dropped; with the
        // count alone the range's ends are unverified, and never a number
        // past it; with neither, the numbers read are the range.
        SequenceCase{"first_lost", 0, 6, Run(1, 5), {5, 1, 0, 0, 0, 0, 0}, 1, 3},
        SequenceCase{
            "first_lost_start_not_given", std::nullopt, 6, Run(1, 5), {5, 0, 1, 0, 0, 0, 0}, 0, 3},
        SequenceCase{
            "first_lost_nothing_given", std::nullopt, -1, Run(1, 5), {5, 0, 0, 0, 0, 0, 0}, 0, 0},
        // The first frames swapped: reorders, no drop at either end.
        SequenceCase{"first_swapped",
                     std::nullopt,
                     6,
                     {N(2), N(1), N(0), N(3), N(4), N(5)},
                     {6, 0, 0, 0, 2, 0, 0},
                     2,
                     3},
        SequenceCase{"first_swapped_start_given",
                     1000,
                     6,
                     {N(1002), N(1001), N(1000), N(1003), N(1004), N(1005)},
                     {6, 0, 0, 0, 2, 0, 0},
                     3,
                     3},
        // Numbers read below the start given are outside the stamped range.
        SequenceCase{
            "below_start", 10, 3, {N(10), N(11), N(9), N(12)}, {4, 0, 0, 0, 1, 0, 0}, 1, 3},
        SequenceCase{
            "dropped_range", 10, 6, Run(10, 11) + Run(14, 15), {4, 2, 0, 0, 0, 0, 0}, 1, 3},
        SequenceCase{"dropped_at_end", 10, 4, Run(10, 11), {2, 2, 0, 0, 0, 0, 0}, 0, 3},
        SequenceCase{"repeat", 10, 3, Run(10, 11) + Run(11, 12), {3, 0, 0, 1, 0, 0, 0}, 1, 3},
        SequenceCase{"swapped", 10, 4, {N(10), N(12), N(11), N(13)}, {4, 0, 0, 0, 1, 0, 0}, 2, 3},
        // A segment shown twice: every frame of the second showing repeats.
        SequenceCase{
            "segment_twice", 10, 10, Run(10, 14) + Run(10, 14), {5, 5, 0, 5, 0, 0, 0}, 5, 3},
        // 0-9, 11, 10, 11, 12: the second 11 is a repeat too.
        SequenceCase{"repeat_after_reorder",
                     0,
                     13,
                     Run(0, 9) + Run(11, 11) + Run(10, 12),
                     {13, 0, 0, 1, 1, 0, 0},
                     3,
                     3},
        // An unreadable frame may hold the number missing around it.
        SequenceCase{"unreadable", 10, 3, {N(10), U, N(12)}, {2, 0, 1, 0, 0, 1, 0}, 1, 4},
        // One unreadable frame cannot hold three missing numbers; it may
        // hold two, as a frame may mix two frames' stamps.
        SequenceCase{
            "unreadable_among_drops", 10, 5, {N(10), U, N(14)}, {2, 1, 2, 0, 0, 1, 0}, 2, 3},
        SequenceCase{"blended_frames", 0, -1, {N(0), U, U, U, N(7)}, {2, 0, 6, 0, 0, 3, 0}, 1, 4},
        SequenceCase{"unreadable_at_ends",
                     std::nullopt,
                     5,
                     {U, N(1), N(2), N(3), U},
                     {3, 0, 2, 0, 0, 2, 0},
                     2,
                     4},
        // Once numbers came out of order, a frame not read anywhere may
        // hold a number missing elsewhere.
        SequenceCase{"unreadable_reordered",
                     0,
                     8,
                     {N(0), N(1), N(3), N(2), U, N(4), N(6), N(7)},
                     {7, 0, 1, 0, 1, 1, 0},
                     4,
                     3},
        SequenceCase{"nothing_read", std::nullopt, -1, {U, U}, {0, 0, 0, 0, 0, 2, 0}, 1, 4},
        SequenceCase{"empty", std::nullopt, -1, {}, {0, 0, 0, 0, 0, 0, 0}, 0, 3},
        SequenceCase{"more_frames_than_given", 0, 2, Run(0, 2), {3, 0, 0, 0, 0, 0, 0}, 0, 3},
        // A stamp carried over a changed picture says nothing of its frame.
        SequenceCase{"reused_stamp", 0, 3, {N(0), Reused(0), N(2)}, {2, 0, 1, 0, 0, 0, 1}, 1, 4},
        // A number a frame shows, as a stamp carried over, is never dropped.
        SequenceCase{"reused_stamp_shows_missing_number",
                     0,
                     -1,
                     Run(0, 2) + Times(1, Reused(8)) + Run(3, 4) + Run(7, 7) + Run(9, 9),
                     {7, 2, 1, 0, 0, 0, 1},
                     2,
                     3},
        // Two fields of two frames: both numbers count.
        SequenceCase{"fields",
                     0,
                     3,
                     {Fields(0, 1), Fields(2, 3), Fields(4, 5)},
                     {6, 0, 0, 0, 0, 0, 0},
                     0,
                     3},
        SequenceCase{"fields_exact", 0, 2, {Fields(0, 1), N(1)}, {2, 0, 0, 1, 0, 0, 0}, 1, 3},
        // An unreadable frame of two fields may hold two numbers.
        SequenceCase{"fields_unreadable",
                     0,
                     -1,
                     {Fields(0, 1), U, Fields(4, 5)},
                     {4, 0, 2, 0, 0, 1, 0},
                     1,
                     4},
        // A crop that took the last cell: each number shown ten times is
        // neither proven repeated nor verified; nor with --frames and
        // --offset that the numbers left cannot match.
        SequenceCase{
            "cut_cell", std::nullopt, -1, CutRun(0, 109, 1), {11, 0, 110, 0, 0, 0, 0}, 0, 4, 1},
        SequenceCase{"cut_cell_expected",
                     1003,
                     110,
                     CutRun(1003, 1112, 1),
                     {12, 0, 110, 0, 0, 0, 0},
                     0,
                     4,
                     1},
        SequenceCase{"cut_two_cells",
                     std::nullopt,
                     -1,
                     CutRun(40, 349, 2),
                     {4, 0, 310, 0, 0, 0, 0},
                     0,
                     4,
                     2},
        // Unreadable frames where the number changes, a carried-over stamp
        // inside a run, and a clip too short for a whole run.
        SequenceCase{"cut_cell_unreadable",
                     std::nullopt,
                     -1,
                     CutRun(0, 18, 1) + Times(2, U) + CutRun(21, 35, 1) + Times(1, Reused(3)),
                     {4, 0, 35, 0, 0, 2, 0},
                     1,
                     4,
                     1},
        SequenceCase{"cut_cell_short", 0, 12, CutRun(0, 11, 1), {2, 0, 12, 0, 0, 0, 0}, 0, 4, 1},
        // What a cut stamp cannot show is judged as it is: a run longer or
        // shorter than ten between two others, a frozen clip, a step back.
        SequenceCase{"run_of_eleven",
                     std::nullopt,
                     -1,
                     CutRun(0, 9, 1) + Times(11, N(1)) + CutRun(20, 29, 1),
                     {3, 0, 0, 28, 0, 0, 0},
                     28,
                     3},
        SequenceCase{"run_of_nine",
                     std::nullopt,
                     -1,
                     CutRun(0, 9, 1) + Times(9, N(1)) + CutRun(20, 29, 1),
                     {3, 0, 0, 26, 0, 0, 0},
                     26,
                     3},
        SequenceCase{"frozen", std::nullopt, -1, Times(30, N(42)), {1, 0, 0, 29, 0, 0, 0}, 29, 3},
        SequenceCase{"runs_then_back",
                     std::nullopt,
                     -1,
                     CutRun(0, 29, 1) + CutRun(0, 4, 1),
                     {3, 0, 0, 32, 0, 0, 0},
                     32,
                     3},
        // A crop took the leading cell(s) of a stamp checked with its start:
        // the numbers read are the last digits of those stamped (at least
        // one cut; two leave numbers that wrap at 100). Nothing is judged,
        // every number unverified, as for a cut last cell.
        SequenceCase{
            "leading_cell_cut", 1000, 122, Run(0, 121), {122, 0, 122, 0, 0, 0, 0}, 0, 4, 0, 1},
        SequenceCase{"leading_cells_cut",
                     1000,
                     122,
                     Run(0, 99) + Run(0, 21),
                     {100, 0, 122, 0, 0, 0, 0},
                     0,
                     4,
                     0,
                     1},
        SequenceCase{"leading_cell_cut_late",
                     1000,
                     -1,
                     Times(2, U) + Run(2, 30),
                     {29, 0, 29, 0, 0, 2, 0},
                     1,
                     4,
                     0,
                     1},
        // Numbers that are not the start's last digits are a wrong start.
        SequenceCase{
            "wrong_start_not_a_cut", 1000, 122, Run(7, 128), {122, 0, 0, 0, 0, 0, 0}, 1, 3}),
    [](const auto& info) { return std::string(info.param.what); });

TEST(Sequences, DescribesRangesAndJson) {
  SequenceCheck check(0, 13);
  std::vector<SequenceEvent> events;
  for (const FrameNumbers& f : {N(0), N(1), N(4), N(4), U, N(8), N(9), Reused(11), N(12)}) {
    check.Add(f, &events);
  }
  check.Finish(&events);
  const SequenceSummary s = check.Summary();
  ASSERT_EQ(events.size(), 5u);
  EXPECT_EQ(EventLine(events[0]), "frame 2: 4 after 1, skips 2 to 3");
  EXPECT_EQ(EventLine(events[1]), "frame 3: 4 again, after 4");
  EXPECT_EQ(EventLine(events[2]), "frame 4: unreadable");
  EXPECT_EQ(EventLine(events[3]), "frame 5: 8 after 4, skips 5 to 7 (1 unreadable frame between)");
  EXPECT_EQ(events[4].kind, SequenceEvent::Kind::kReused);
  const std::vector<std::string> lines = SummaryLines(s);
  const std::vector<std::string> expected = {
      "frame count: 9, 4 fewer than --frames 13", "dropped: 2 to 3",
      "missing: 5 to 7 (1 dropped, 2 may be in unreadable frames)",
      "unverified: 10 to 11 (may be in unreadable frames)",
      "summary: 9 frames read, 6 numbers seen, 3 dropped, 1 repeated, 0 out of order, "
      "1 unreadable, 4 unverified, 1 reused stamps"};
  EXPECT_EQ(lines, expected);
  // Only proven drops as dropped; a range of both with its counts.
  const std::string json = SummaryJson(s);
  EXPECT_NE(json.find("\"dropped_ranges\": [[2, 3]]"), std::string::npos) << json;
  EXPECT_NE(json.find("\"unverified_ranges\": [[10, 11]]"), std::string::npos) << json;
  EXPECT_NE(
      json.find(
          "\"uncertain_ranges\": [{\"first\": 5, \"last\": 7, \"numbers\": 3, \"dropped\": 1}]"),
      std::string::npos)
      << json;
  EXPECT_NE(EventJson(events[1]).find("\"kind\": \"repeat\""), std::string::npos);
}

// Two clips stamped apart and spliced: each part is judged alone, nothing
// across the change of stamp, and the first part's numbers past its last
// read are not known to be missing.
TEST(Sequences, ChecksAnotherStampAsASequenceOfItsOwn) {
  SequenceCheck check(0, 140);
  std::vector<SequenceEvent> events;
  for (const FrameNumbers& f : ::Run(0, 49) + ::Run(51, 98)) check.Add(f, &events);
  check.NewStamp(&events);
  for (const FrameNumbers& f : ::Run(1000, 1019) + ::Run(1021, 1039)) check.Add(f, &events);
  check.Finish(&events);
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].number, 51);
  EXPECT_EQ(events[1].number, 1021);
  EXPECT_EQ(events[1].frame, 118);  // counted over both parts
  const SequenceSummary s = check.Summary();
  EXPECT_EQ(s.framesRead, 137);
  EXPECT_EQ(s.numbersSeen, 137);
  EXPECT_EQ(s.dropped, 2);
  EXPECT_EQ(s.unverified, 41);  // 99 to 139
  EXPECT_EQ(s.pastEnd, 0);
  EXPECT_FALSE(s.wrongStart);
  const std::vector<std::string> lines = SummaryLines(s);
  EXPECT_NE(std::find(lines.begin(), lines.end(),
                      "unverified: 99 to 139 (past the last number read before the stamp changed)"),
            lines.end());
  EXPECT_EQ(CheckExitStatus(s), 3);
}

// Numbers that could be a cut stamp's keep their events back; past the
// report's delay they wait apart, and are given once the cut is ruled out,
// so that a stream's lines say why its summary fails.
TEST(Sequences, GivesEventsHeldForACutStampOnceItIsRuledOut) {
  SequenceCheck check(1000, 122);
  check.ReportRunsAfter(25);
  std::vector<SequenceEvent> events;
  for (const FrameNumbers& f : ::Run(0, 29)) check.Add(f, &events);
  EXPECT_TRUE(events.empty());
  check.Add(N(5000), &events);
  check.Finish(&events);
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events[0].kind, SequenceEvent::Kind::kStart);
  EXPECT_TRUE(check.Summary().wrongStart);
}

TEST(Sequences, DescribesTheEndsOfARangeNotGivenAndACutLeadingCell) {
  SequenceCheck ends(std::nullopt, 5);
  std::vector<SequenceEvent> events;
  for (const FrameNumbers& f : {N(1), N(2), N(3)}) ends.Add(f, &events);
  ends.Finish(&events);
  const std::vector<std::string> lines = SummaryLines(ends.Summary());
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines[1],
            "unverified: 0 (beyond the numbers read; --offset would say if they were stamped)");
  EXPECT_EQ(lines[2],
            "unverified: 4 (beyond the numbers read; --offset would say if they were stamped)");

  SequenceCheck cut(1000, 122);
  for (int64_t n = 0; n < 122; ++n) cut.Add(N(n), &events);
  cut.Finish(&events);
  const SequenceSummary s = cut.Summary();
  EXPECT_EQ(SummaryLines(s)[0],
            "numbers read match those from --offset 1000 without their leading digits: the "
            "stamp's leading cell is likely cut off; no frame's number verified");
  EXPECT_NE(SummaryJson(s).find("\"cut_leading_digits\": 1"), std::string::npos);
}

}  // namespace

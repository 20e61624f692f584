// The inference that tells stamps an encoder carried over from other frames
// from frames really dropped, repeated or reordered: a table of frames as
// read, with how much each picture changed, in; each frame's final reading
// out.
#include "tools/check/carried_stamps.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "tools/check/format.h"

namespace {

// Samples of the picture that moved since the frame before, unless a frame
// says otherwise: some motion, neither still nor clearly moved.
constexpr int kSomeMotion = 30;

struct Row {
  FrameNumbers numbers;
  int changed;
};

// Frames as words: "12" a number, "U" unreadable, "r12" a carried-over
// stamp showing 12, "3/4" fields, each optionally "@changed".
std::vector<Row> Parse(const std::string& text) {
  std::vector<Row> rows;
  std::istringstream words(text);
  for (std::string w; words >> w;) {
    Row row{{}, kSomeMotion};
    const size_t at = w.find('@');
    if (at != std::string::npos) {
      row.changed = std::stoi(w.substr(at + 1));
      w.resize(at);
    }
    const size_t slash = w.find('/');
    if (w == "U") {
      row.numbers.kind = FrameNumbers::Kind::kUnreadable;
    } else if (w[0] == 'r') {
      row.numbers = {FrameNumbers::Kind::kReused, std::stoll(w.substr(1)), 0};
    } else if (slash != std::string::npos) {
      row.numbers = {FrameNumbers::Kind::kFields, std::stoll(w), std::stoll(w.substr(slash + 1))};
    } else {
      row.numbers = {FrameNumbers::Kind::kNumber, std::stoll(w), 0};
    }
    rows.push_back(row);
  }
  return rows;
}

std::string Words(const std::vector<InferredFrame>& frames) {
  std::string out;
  for (const InferredFrame& f : frames) {
    if (!out.empty()) out += ' ';
    const FrameNumbers& n = f.numbers;
    switch (n.kind) {
      case FrameNumbers::Kind::kUnreadable:
        out += "U";
        break;
      case FrameNumbers::Kind::kReused:
        out += Format("r%lld", static_cast<long long>(n.number));
        break;
      case FrameNumbers::Kind::kFields:
        out +=
            Format("%lld/%lld", static_cast<long long>(n.number), static_cast<long long>(n.bottom));
        break;
      case FrameNumbers::Kind::kNumber:
        out += Format("%lld", static_cast<long long>(n.number));
        break;
    }
  }
  return out;
}

struct InferenceCase {
  const char* what;
  const char* read;      // frames in
  const char* inferred;  // the same frames out
};

class CarriedStamps : public ::testing::TestWithParam<InferenceCase> {};

TEST_P(CarriedStamps, GivesEachFrameItsFinalReadingInOrder) {
  const InferenceCase& c = GetParam();
  const std::vector<Row> rows = Parse(c.read);
  CarriedStampInference inference;
  std::vector<InferredFrame> out;
  for (const Row& row : rows) inference.Add(row.numbers, row.changed, &out);
  inference.Finish(&out);
  EXPECT_EQ(inference.Pending(), 0u);
  EXPECT_EQ(Words(out), c.inferred);
  // Every frame comes out once, in order, as read or as a carried stamp.
  ASSERT_EQ(out.size(), rows.size());
  for (size_t i = 0; i < out.size(); ++i) {
    EXPECT_EQ(out[i].index, static_cast<int64_t>(i));
    EXPECT_EQ(out[i].numbers.number, rows[i].numbers.number);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, CarriedStamps,
    ::testing::Values(
        InferenceCase{"in_step", "0 1 2 3 U 5", "0 1 2 3 U 5"},
        // Another frame's stamp, and the next frame shows the number it hid.
        InferenceCase{"stray_carried", "0 1 2 7 4 5", "0 1 2 r7 4 5"},
        InferenceCase{"two_strays_carried", "0 1 2 9 8 5", "0 1 2 r9 r8 5"},
        // The frame before's stamp again over a moving picture, hiding a
        // number: carried over, not a repeat.
        InferenceCase{"repeat_hiding_a_number", "0 1 2 2 4", "0 1 2 r2 4"},
        // A still copy of the frame before, then a clear move: a true
        // repeat, and the number after it dropped.
        InferenceCase{"copy_then_drop", "0 1 2 2@2 4@100", "0 1 2 2 4"},
        // A repeat that hid nothing stays a repeat over a quiet picture;
        // over a clearly moved one it is no repeated frame either.
        InferenceCase{"repeat_hiding_nothing", "0 1 2 2 3", "0 1 2 2 3"},
        InferenceCase{"stamp_kept_over_moved_picture", "0 1 2 2@100 3@100", "0 1 2 r2 3"},
        // The same where the frame before is out of step itself (after a
        // stamp carried over and unreadable frames): kept over a moved
        // picture it is carried over (an x265 B-frame between two frames
        // showing 6, its own 5 read as 6); over a quiet one a repeat.
        InferenceCase{"stamp_kept_after_frames_not_read", "0 1 2 3 U 3@100 U 6 6@100 7",
                      "0 1 2 3 U r3 U 6 r6 7"},
        InferenceCase{"repeat_after_frames_not_read", "0 1 2 3 U 3@100 U 6 6@2 7",
                      "0 1 2 3 U r3 U 6 6 7"},
        // The hidden numbers themselves in another order: a true reorder.
        InferenceCase{"reorder", "0 1 3 2 4", "0 1 3 2 4"},
        // Numbers already passed that no frame showed, with every frame
        // near read: the frames' own numbers, reordered (a clip whose first
        // frames were swapped, or every pair), not stamps from elsewhere.
        InferenceCase{"first_frames_swapped", "2 1 0 5 4 3 8 7 6", "2 1 0 5 4 3 8 7 6"},
        InferenceCase{"pairs_swapped", "1 0 3 2 5 4 7 6", "1 0 3 2 5 4 7 6"},
        // A later frame moved forward: the frame after the one that told
        // shows the number the run was to have hid.
        InferenceCase{"frame_moved_forward", "0 1 2 3 6 5 4 7 8", "0 1 2 3 6 5 4 7 8"},
        InferenceCase{"groups_reversed", "2 1 0 3 6 5 4 7 10 9 8 11", "2 1 0 3 6 5 4 7 10 9 8 11"},
        // A number already shown, or one an unreadable frame near may have
        // shown: a stamp from elsewhere still.
        InferenceCase{"stamp_shown_before", "0 1 2 3 1 5", "0 1 2 3 r1 5"},
        InferenceCase{"stamp_of_an_unreadable_frame", "10 U 12 13 11 15", "10 U 12 13 r11 15"},
        // A frame counting on from the run: a true jump, a drop.
        InferenceCase{"drop", "0 1 2 5 6 7", "0 1 2 5 6 7"},
        // An unreadable frame tells too: the stray hid its frame's number.
        InferenceCase{"unreadable_tells", "0 1 2 9 U 5", "0 1 2 r9 U 5"},
        // A run still open at the end is as read.
        InferenceCase{"open_at_end", "0 1 2 9", "0 1 2 9"},
        // A run never told about is as read once it is too long to keep.
        InferenceCase{"run_too_long", "0 20 40 60 80 100 120 140 160 180 200 220 240 260 13",
                      "0 20 40 60 80 100 120 140 160 180 200 220 240 260 13"},
        // Nothing expected before the first number; fields end a run as
        // read and set what follows.
        InferenceCase{"starts_anywhere", "U 40 41 42", "U 40 41 42"},
        InferenceCase{"fields", "0/1 9 2/3 4/5", "0/1 9 2/3 4/5"}),
    [](const auto& info) { return std::string(info.param.what); });

TEST(CarriedStampRules, CopiesNeedAClearMoveAfterThemAtLeastEightTimesTheirs) {
  EXPECT_TRUE(ProvenCopies(0, 100));
  EXPECT_TRUE(ProvenCopies(12, 96));
  EXPECT_FALSE(ProvenCopies(13, 96));
  EXPECT_FALSE(ProvenCopies(0, 5));  // the picture after hardly moved
  EXPECT_FALSE(ClearlyMoved(kSomeMotion));
  EXPECT_TRUE(ClearlyMoved(100));
}

TEST(Format, KeepsLongTextWhole) {
  const std::string word(1000, 'x');
  const std::string line = Format("%s %d %s", word.c_str(), 42, word.c_str());
  EXPECT_EQ(line.size(), 2004u);
  EXPECT_EQ(line.substr(998, 8), "xx 42 xx");
  EXPECT_EQ(Format("%s", ""), "");
}

}  // namespace

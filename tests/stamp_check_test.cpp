// A whole check over frames the plugin stamped, into a sink that records
// what it is given: the order of the calls a report relies on, and the
// text report of a drop.
#include "tools/check/stamp_check.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "filter/stamp_geometry.h"
#include "tests/support/plugin_host.h"
#include "tools/check/report_text.h"

namespace {

// Records each call and passes it on.
struct Recorder : CheckSink {
  explicit Recorder(CheckSink* next) : next(next) {}
  CheckSink* next;
  std::vector<std::string> calls;
  std::vector<FrameRecord> frames;
  std::vector<SequenceEvent> events;
  void Stamp(const SettledStamp& stamp) override {
    calls.push_back("stamp " + std::to_string(stamp.geometry.cells));
    next->Stamp(stamp);
  }
  void Picture(int64_t index, const LumaView& view) override {
    calls.push_back("picture " + std::to_string(index));
    next->Picture(index, view);
  }
  void Frame(const FrameRecord& frame) override {
    frames.push_back(frame);
    calls.push_back("frame " + std::to_string(frame.index));
    next->Frame(frame);
  }
  void Event(const SequenceEvent& event) override {
    events.push_back(event);
    calls.push_back("event " + std::to_string(event.frame));
    next->Event(event);
  }
  void Finish(const CheckResult& result) override {
    calls.push_back("finish");
    next->Finish(result);
  }
};

// Frames 0 to 59 stamped, 20 to 22 left out.
std::vector<int> Dropped() {
  std::vector<int> shown;
  for (int n = 0; n < 60; ++n) {
    if (n < 20 || n > 22) shown.push_back(n);
  }
  return shown;
}

TEST(StampCheck, GivesTheSinkTheStampThenEachFrameInOrderWithItsEventsThenTheEnd) {
  PluginHost host;
  const VideoInfo vi = MakeVideoInfo(320, 240, CS_I420, 60);
  const PClip clip =
      host.Stampel(new SourceClip(vi, host.env, Sharing::kUnshared), AVSValue(), AVSValue());
  std::FILE* text = std::tmpfile();
  ASSERT_NE(text, nullptr);
  TextReport report(text);
  Recorder recorder(&report);
  CheckSettings settings;
  settings.expectedFrames = 60;
  StampCheck check(settings, vi.width, vi.height, &recorder);
  const std::vector<int> shown = Dropped();
  for (int n : shown) {
    const PVideoFrame frame = clip->GetFrame(n, &host.env);
    check.Frame(LumaViewOf(*frame.get(), vi));
  }
  const CheckResult result = check.Finish();

  ASSERT_FALSE(recorder.calls.empty());
  EXPECT_EQ(recorder.calls.front(), "stamp " + std::to_string(StampDigits(60, 0)));
  EXPECT_EQ(recorder.calls.back(), "finish");
  ASSERT_EQ(recorder.frames.size(), shown.size());
  for (size_t i = 0; i < shown.size(); ++i) {
    const FrameRecord& f = recorder.frames[i];
    EXPECT_EQ(f.index, static_cast<int64_t>(i));
    EXPECT_EQ(f.numbers.kind, FrameNumbers::Kind::kNumber);
    EXPECT_EQ(f.numbers.number, shown[i]);
  }
  // The frame after the gap was kept back until the next counted on from
  // it; every other frame comes with its picture.
  EXPECT_EQ(recorder.frames[20].picture, nullptr);
  EXPECT_NE(recorder.frames[21].picture, nullptr);
  // Every frame's picture, kept back or not, in order and before its
  // reading.
  size_t lastPicture = 0;
  for (size_t i = 0; i < shown.size(); ++i) {
    const auto at = [&](const std::string& call) {
      return std::find(recorder.calls.begin(), recorder.calls.end(), call) - recorder.calls.begin();
    };
    const size_t picture = static_cast<size_t>(at("picture " + std::to_string(i)));
    ASSERT_LT(picture, recorder.calls.size()) << i;
    EXPECT_LT(picture, static_cast<size_t>(at("frame " + std::to_string(i)))) << i;
    EXPECT_TRUE(i == 0 || picture > lastPicture) << i;
    lastPicture = picture;
  }
  ASSERT_EQ(recorder.events.size(), 1u);
  EXPECT_EQ(recorder.events[0].kind, SequenceEvent::Kind::kSkip);
  EXPECT_EQ(recorder.events[0].frame, 20);
  EXPECT_EQ(result.summary.dropped, 3);
  EXPECT_EQ(CheckExitStatus(result.summary), 3);

  std::rewind(text);
  std::string written;
  for (int ch; (ch = std::fgetc(text)) != EOF;) written += static_cast<char>(ch);
  std::fclose(text);
  EXPECT_NE(written.find("\nframe 20: 23 after 19, skips 20 to 22\n"), std::string::npos)
      << written;
  EXPECT_NE(written.find("\ndropped: 20 to 22\n"), std::string::npos) << written;
}

// Counts the frames offered, and notes for each picture given to the sink
// (the frame accounted for) how many had been offered by then.
struct WaitRecorder : CheckSink {
  int64_t offered = 0;
  std::vector<int64_t> offeredAt;  // by picture index
  std::vector<FrameRecord> frames;
  void Stamp(const SettledStamp&) override {}
  void Picture(int64_t index, const LumaView&) override {
    EXPECT_EQ(index, static_cast<int64_t>(offeredAt.size()));
    offeredAt.push_back(offered);
  }
  void Frame(const FrameRecord& frame) override { frames.push_back(frame); }
  void Event(const SequenceEvent&) override {}
  void Finish(const CheckResult&) override {}
};

TEST(StampCheck, AccountsForEveryFrameWithinTheWaitAllowedWhileSearching) {
  PluginHost host;
  const VideoInfo vi = MakeVideoInfo(128, 40, CS_I420, 90);
  const PClip stamped =
      host.Stampel(new SourceClip(vi, host.env, Sharing::kUnshared), AVSValue(), AVSValue());
  // Frames without a stamp (plain grey) before the stamped ones, or in
  // their middle: searched for first, held back and searched again.
  const PClip plain = new SourceClip(vi, host.env, Sharing::kUnshared, [](int, VideoFrame& f) {
    std::fill_n(f.vfb->data, f.vfb->data_size, uint8_t{128});
  });
  struct Case {
    const char* what;
    int unstampedFrom, unstampedTo;  // [from, to)
    int64_t maxWait;
  };
  for (const Case& c :
       {Case{"unstamped start", 0, 30, 25}, Case{"unstamped start", 0, 30, 10},
        Case{"stamp lost a while", 15, 55, 25}, Case{"stamp lost a while", 15, 55, 6}}) {
    SCOPED_TRACE(std::string(c.what) + ", wait " + std::to_string(c.maxWait));
    WaitRecorder recorder;
    CheckSettings settings;
    settings.maxWait = c.maxWait;
    StampCheck check(settings, vi.width, vi.height, &recorder);
    for (int n = 0; n < vi.num_frames; ++n) {
      const bool unstamped = n >= c.unstampedFrom && n < c.unstampedTo;
      const PVideoFrame frame = (unstamped ? plain : stamped)->GetFrame(n, &host.env);
      ++recorder.offered;
      check.Frame(LumaViewOf(*frame.get(), vi));
    }
    check.Finish();
    ASSERT_EQ(recorder.offeredAt.size(), static_cast<size_t>(vi.num_frames));
    for (int64_t k = 0; k < vi.num_frames; ++k) {
      EXPECT_LE(recorder.offeredAt[k] - 1 - k, c.maxWait) << "frame " << k;
    }
    // The stamped frames after the plain ones read, each as its own number.
    ASSERT_EQ(recorder.frames.size(), static_cast<size_t>(vi.num_frames));
    int read = 0;
    for (const FrameRecord& f : recorder.frames) {
      if (f.numbers.kind != FrameNumbers::Kind::kNumber) continue;
      EXPECT_EQ(f.numbers.number, f.index);
      ++read;
    }
    EXPECT_GE(read, vi.num_frames - (c.unstampedTo - c.unstampedFrom) - 2 * c.maxWait);
  }
}

// A picture of the video's own under the stamp: mid-grey texture, far from
// the block's black and white.
void PaintTexture(int n, VideoFrame& f) {
  uint32_t state = 0x2545F491u ^ (static_cast<uint32_t>(n) * 0x9E3779B9u);
  for (int i = 0; i < f.vfb->data_size; ++i) {
    state = state * 1664525u + 1013904223u;
    f.vfb->data[i] = static_cast<uint8_t>(90 + (state >> 24) % 80);
  }
}

// How a damaged decode conceals the leading cell: with a grey smear, or
// with the cell of a frame before, faded.
enum class Concealed { kNo, kSmear, kFaded };

// What a frame of a case shows: clip's frame n, its stamp's leading cell
// concealed as told.
struct Shown {
  int clip;  // 0: three digits, 1: two digits
  int n;
  Concealed concealed = Concealed::kNo;
};

// A stamp of fewer cells where the wider one was: another clip's, spliced
// on, reads as a sequence of its own, every frame its own number, where the
// video shows beyond it and its numbers do not go on from those before.
// Where they do go on, or the wider stamp's leading cell is concealed by a
// damaged decode, no frame is read as a number it does not show, nothing is
// claimed, and the wider stamp reads again once it is back.
TEST(StampCheck, TellsASplicedNarrowerStampFromAConcealedLeadingCell) {
  PluginHost host;
  constexpr int kWidth = 160, kHeight = 48;
  const VideoInfo wide = MakeVideoInfo(kWidth, kHeight, CS_I420, 300);
  const VideoInfo narrow = MakeVideoInfo(kWidth, kHeight, CS_I420, 90);
  const PClip clips[2] = {
      host.Stampel(new SourceClip(wide, host.env, Sharing::kUnshared, PaintTexture)),
      host.Stampel(new SourceClip(narrow, host.env, Sharing::kUnshared, PaintTexture))};
  struct Case {
    const char* what;
    std::vector<Shown> frames;
    size_t stamps;       // settled, in turn
    size_t ownFrom;      // every frame from this one on reads its own number
    int64_t unverified;  // frames read as unverified stamps, at least
  };
  auto splice = [](int from, bool wideAgain) {
    std::vector<Shown> frames;
    for (int n = 0; n < 40; ++n) frames.push_back({0, n});
    for (int n = from; n < from + 40; ++n) frames.push_back({1, n});
    for (int n = 100; wideAgain && n < 140; ++n) frames.push_back({0, n});
    return frames;
  };
  auto conceal = [](Concealed how) {
    std::vector<Shown> frames;
    for (int n = 190; n < 250; ++n) {
      frames.push_back({0, n, n >= 211 && n < 226 ? how : Concealed::kNo});
    }
    return frames;
  };
  const Case cases[] = {
      {"spliced", splice(0, false), 2, 0, 0},
      {"spliced, then the wider stamp again", splice(0, true), 3, 0, 0},
      // 45 after 39: as a leading 0 concealed after frames lost would show.
      {"spliced, going on", splice(45, false), 2, 80, 30},
      {"smear", conceal(Concealed::kSmear), 3, 36, 10},
      {"faded", conceal(Concealed::kFaded), 1, 36, 0},
  };
  const PVideoFrame stale = clips[0]->GetFrame(199, &host.env);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::FILE* text = std::tmpfile();
    ASSERT_NE(text, nullptr);
    TextReport report(text);
    Recorder recorder(&report);
    StampCheck check(CheckSettings{}, kWidth, kHeight, &recorder);
    for (const Shown& s : c.frames) {
      const PVideoFrame frame = clips[s.clip]->GetFrame(s.n, &host.env);
      if (s.concealed != Concealed::kNo) {
        const int pitch = frame->GetPitch();
        uint8_t* luma = frame->GetWritePtr();
        ASSERT_NE(luma, nullptr);
        const int x0 = kWidth - 2 - 3 * kCellPixels;
        for (int y = kHeight - kStampRows; y < kHeight; ++y) {
          for (int x = x0; x < x0 + kCellPixels; ++x) {
            const int at = y * pitch + x;
            luma[at] = s.concealed == Concealed::kSmear ? 128 : stale->GetReadPtr()[at] / 3;
          }
        }
      }
      check.Frame(LumaViewOf(*frame.get(), wide));
    }
    const CheckResult result = check.Finish();
    std::fclose(text);
    ASSERT_EQ(recorder.frames.size(), c.frames.size());
    for (size_t i = 0; i < c.frames.size(); ++i) {
      const FrameNumbers& f = recorder.frames[i].numbers;
      if (f.kind == FrameNumbers::Kind::kNumber || i >= c.ownFrom) {
        EXPECT_EQ(f.kind, FrameNumbers::Kind::kNumber) << "frame " << i;
        EXPECT_EQ(f.number, c.frames[i].n) << "frame " << i;
      }
    }
    for (const SequenceEvent& e : recorder.events) {
      EXPECT_TRUE(e.kind == SequenceEvent::Kind::kUnreadable ||
                  e.kind == SequenceEvent::Kind::kReused)
          << "event at frame " << e.frame;
    }
    EXPECT_EQ(result.summary.dropped, 0);
    EXPECT_EQ(result.summary.repeated, 0);
    EXPECT_EQ(result.summary.outOfOrder, 0);
    EXPECT_GE(result.summary.reused, c.unverified);
    EXPECT_EQ(std::count_if(recorder.calls.begin(), recorder.calls.end(),
                            [](const std::string& call) { return call.rfind("stamp", 0) == 0; }),
              static_cast<std::ptrdiff_t>(c.stamps));
  }
}

}  // namespace

#include "tools/stampel/checker.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <vector>

#include "filter/stamp_geometry.h"
#include "host/local/platform/platform.h"
#include "tools/check/grey_reader.h"
#include "tools/check/locate_stamp.h"
#include "tools/check/luma_view.h"
#include "tools/check/sequence_check.h"
#include "tools/check/stale_cells.h"
#include "tools/check/stream_lines.h"
#include "tools/check/stream_time.h"
#include "tools/check/text_format.h"
#include "tools/stampel/failure.h"
#include "tools/stampel/progress.h"

namespace {

// Frames kept while the stamp's place is being settled.
constexpr int kMaxPending = 24;
// After this many unreadable frames in a row the stamp is searched for again.
constexpr int kRelocateAfter = 50;
constexpr int kMaxRelocations = 20;
// Samples spread over the picture tell how much it changed from one frame
// to the next: the count of them that moved by more than kChangedLevel.
// Few rows, many columns: each row read from a mapped file is a page.
constexpr int kGridColumns = 128;
constexpr int kGridRows = 18;
constexpr int kChangedLevel = 24;
// A picture clearly moved when this many of the samples did; lossy coding
// moves a copied frame's far less, except in busy pictures coded heavily.
constexpr int kClearChange = kGridColumns * kGridRows / 50;
// A run of frames out of step is held this long while it may turn out to be
// stamps an encoder carried over from other frames.
constexpr size_t kMaxHeld = 12;
// The least wait for an event after the frame that shows it, in frames;
// the frames held above and while the stamp is found wait less.
constexpr int64_t kEventDelayFrames = 25;
static_assert(kMaxHeld < kEventDelayFrames && kMaxPending < kEventDelayFrames);

// Lines of the report go out as they are made, for a reader following a
// stream.
void PrintLine(const std::string& line) {
  std::fputs(line.c_str(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

// A copy of the rows a stamp search looks at, as one byte of luma each.
struct HeldFrame {
  std::vector<uint8_t> luma;
  std::vector<uint8_t> grid;
  LumaView view;
};

void Hold(const LumaView& view, HeldFrame* held) {
  const int rows = StampSearchRows(view.height);
  held->luma.resize(static_cast<size_t>(rows) * view.width);
  for (int y = 0; y < rows; ++y) {
    for (int x = 0; x < view.width; ++x) {
      held->luma[static_cast<size_t>(y) * view.width + x] =
          static_cast<uint8_t>(view.At(x, view.height - rows + y));
    }
  }
  held->view = LumaView{held->luma.data(), view.width, view.height, view.height - rows,
                        view.width,        1,          false};
}

void Grid(const LumaView& view, std::vector<uint8_t>* grid) {
  grid->resize(kGridColumns * kGridRows);
  for (int j = 0; j < kGridRows; ++j) {
    const int y = static_cast<int>((j + 0.5) * view.height / kGridRows);
    for (int i = 0; i < kGridColumns; ++i) {
      const int x = static_cast<int>((i + 0.5) * view.width / kGridColumns);
      (*grid)[j * kGridColumns + i] = static_cast<uint8_t>(view.At(x, y));
    }
  }
}

int Changed(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  if (a.size() != b.size()) return 0;
  int changed = 0;
  for (size_t i = 0; i < a.size(); ++i) changed += std::abs(a[i] - b[i]) > kChangedLevel;
  return changed;
}

// Whether frames that showed the stamp before them again are copies of
// that frame: each barely changed from the one before, while the frame
// after them moved clearly, at least eight times as much. Lossy coding
// changes a copied frame a little; a heavily coded busy picture, or one
// that hardly moves, proves nothing either way.
bool ProvenCopies(int mostChanged, int changedAfter) {
  constexpr int kClearMotion = kGridColumns * kGridRows / 100;
  return changedAfter >= kClearMotion && mostChanged * 8 <= changedAfter;
}

// Whole pixels and two decimals of scale: the search settles the place to
// about a pixel and the scale to a percent or two.
std::string Describe(const FoundStamp& g, int width, int height) {
  const auto pixels = [](double v) { return static_cast<int>(std::lround(std::max(v, 0.0))); };
  const double fromEdge = g.right ? width - g.Right() : g.left;
  return Printf(
      "stamp: %d %s, %s-aligned, %d px from the %s edge and %d px from the bottom, "
      "scale %.2f x %.2f",
      g.cells, g.cells == 1 ? "cell" : "cells", g.right ? "right" : "left", pixels(fromEdge),
      g.right ? "right" : "left", pixels(height - g.Bottom()), g.scaleX, g.scaleY);
}

// The kernel the stamp's pixels were best read with.
const char* KernelName(int kernel) {
  static const char* const kNames[kStampKernels] = {"area", "bilinear", "bicubic", "lanczos"};
  return kernel >= 0 && kernel < kStampKernels ? kNames[kernel] : "area";
}

std::string Json(const FoundStamp& g, int width, int height) {
  return Printf(
      "{\"cells\": %d, \"aligned\": \"%s\", \"left\": %.2f, \"top\": %.2f, \"right_gap\": %.2f, "
      "\"bottom_gap\": %.2f, \"scale_x\": %.4f, \"scale_y\": %.4f, \"kernel\": \"%s\"}",
      g.cells, g.right ? "right" : "left", g.left, g.top, width - g.Right(), height - g.Bottom(),
      g.scaleX, g.scaleY, KernelName(g.kernel));
}

// The geometry refined for the area kernel, or else the first with that
// kernel.
FoundStamp AreaGeometry(const std::vector<FoundStamp>& geometries) {
  for (const FoundStamp& g : geometries) {
    if (g.kernel == kBoxKernel) return g;
  }
  FoundStamp g = geometries[0];
  g.kernel = kBoxKernel;
  return g;
}

// Reads frames with a settled geometry: the whole picture and each field.
class FrameJudge {
 public:
  // The geometries the stamp was found with, the best first. Fields are
  // read by area: a scaler's kernel works on the picture's rows, not on a
  // field's.
  FrameJudge(const std::vector<FoundStamp>& geometries, int width, int height)
      : fields_{GreyReader(AreaGeometry(geometries).InField(0), width, (height + 1) / 2),
                GreyReader(AreaGeometry(geometries).InField(1), width, height / 2)} {
    for (const FoundStamp& g : geometries) whole_.emplace_back(g, width, height);
  }

  FrameNumbers Read(const LumaView& view) {
    FrameNumbers result;
    // The picture read beyond doubt under some scaler's kernel, and under
    // none to another number.
    StampReading whole;
    for (const GreyReader& reader : whole_) {
      const StampReading reading = reader.Read(view);
      if (!reading.readable) continue;
      if (whole.readable && whole.number != reading.number) {
        whole.readable = false;
        break;
      }
      whole = reading;
    }
    StampReading field[2];
    for (int p = 0; p < 2; ++p) field[p] = fields_[p].Read(view.Field(p));
    const bool fieldsRead = field[0].readable && field[1].readable;
    const bool fieldsDiffer = fieldsRead && field[0].number != field[1].number;
    if (fieldsRead) ++(fieldsDiffer ? differ_ : agree_);
    // Material whose fields show two frames does so in most frames; in
    // other material fields that differ mean one of them is misread.
    const bool interlaced = differ_ >= 2 && differ_ > agree_;
    if (fieldsDiffer) {
      // A whole picture that does not read while each field does is combed,
      // unless the fields agreed before: then one of them is misread.
      if (interlaced || (!whole.readable && agree_ == 0)) {
        result.kind = FrameNumbers::Kind::kFields;
        result.number = field[0].number;
        result.bottom = field[1].number;
      }
    } else if (whole.readable) {
      result.kind = FrameNumbers::Kind::kNumber;
      result.number = whole.number;
    } else if (fieldsRead) {
      result.kind = FrameNumbers::Kind::kNumber;
      result.number = field[0].number;
    }
    return result;
  }

 private:
  std::vector<GreyReader> whole_;  // one for each kernel
  GreyReader fields_[2];
  int64_t agree_ = 0, differ_ = 0;  // frames whose fields both read
};

class Check {
 public:
  Check(const Options& options, int width, int height, FrameRate rate)
      : options_(options),
        width_(width),
        height_(height),
        rate_(rate),
        locator_(std::make_unique<StampLocator>(options.left)),
        sequence_(options.offset ? std::optional<int64_t>(*options.offset) : std::nullopt,
                  options.frames ? *options.frames : -1) {
    // What a stream's reader waits for an event: a second of video, or 25
    // frames, whichever is more. The one JSON document is read whole.
    if (!options.json) {
      sequence_.ReportRunsAfter(std::max<int64_t>(FramesIn(1.0, rate), kEventDelayFrames));
    }
  }

  void Frame(const LumaView& view) {
    const int64_t index = frames_++;
    std::vector<uint8_t> grid;
    Grid(view, &grid);
    // A stamp lost for many frames, or never found, is searched for again.
    if (!locating_ && unreadableRun_ >= kRelocateAfter && relocations_ < kMaxRelocations) {
      ++relocations_;
      unreadableRun_ = 0;
      locating_ = true;
      locator_ = std::make_unique<StampLocator>(options_.left, index);
    }
    if (locating_) {
      pending_.emplace_back();
      Hold(view, &pending_.back());
      pending_.back().grid = grid;
      if (locator_->Offer(pending_.back().view) ||
          static_cast<int>(pending_.size()) >= kMaxPending) {
        Settle();
      }
      return;
    }
    Judge(view, grid);
  }

  void ShowProgressOn(Progress* progress) { progress_ = progress; }

  // The status line's part after the frame rate.
  std::string Status(int64_t frames, FrameRate rate) const {
    std::string status = StreamTime(frames, rate);
    if (havePrevious_) status += Printf(", last %lld", static_cast<long long>(previous_));
    return status + Printf(", %lld event%s", static_cast<long long>(eventsShown_),
                           eventsShown_ == 1 ? "" : "s");
  }

  int Finish() {
    if (locating_) Settle();
    // Stamps that may be stale are not taken for numbers at the end either.
    const bool stale = !held_.empty() && StaleHeld(std::nullopt, std::nullopt);
    Release(stale, stale);
    sequence_.Finish(&events_);
    Flush();
    const SequenceSummary summary = sequence_.Summary();
    const bool nothingRead = summary.framesRead > 0 && readFrames_ == 0;
    std::string why;
    if (nothingRead) {
      why = judge_ ? "no frame read: the " + Describe(geometry_, width_, height_).substr(7) +
                         " matched no frame with certainty"
                   : "no stamp read: " + locator_->WhyNot();
    }
    if (options_.jsonLines) {
      std::string line = "{\"kind\": \"summary\", \"stamp\": ";
      line += judge_ ? Json(geometry_, width_, height_) : "null";
      if (!why.empty()) line += ", \"not_read\": " + JsonString(why);
      Print(line + ", " + OneLine(SequenceCheck::Json(summary)) + "}");
    } else if (options_.json) {
      std::string out = "{\n  \"stamp\": ";
      out += judge_ ? Json(geometry_, width_, height_) : "null";
      if (!why.empty()) out += ",\n  \"not_read\": " + JsonString(why);
      out += ",\n  \"events\": [";
      for (size_t i = 0; i < jsonEvents_.size(); ++i) {
        out += (i ? ",\n    " : "\n    ") + jsonEvents_[i];
      }
      out += jsonEvents_.empty() ? "],\n" : "\n  ],\n";
      out += "  \"numbers\": [" + numbers_ + "],\n  ";
      out += SequenceCheck::Json(summary) + "\n}\n";
      std::fputs(out.c_str(), stdout);
    } else {
      if (!why.empty()) PrintLine(why);
      for (const std::string& line : SequenceCheck::Describe(summary)) PrintLine(line);
    }
    return CheckExitStatus(summary);
  }

 private:
  // Ends a search: the frames held meanwhile are read with what it found,
  // or with the stamp found before.
  void Settle() {
    locating_ = false;
    if (locator_->SettleNow() &&
        (!judge_ || !StampLocator::Agree(locator_->Geometry(), geometry_))) {
      Adopt(locator_->Geometries());
    }
    std::vector<HeldFrame> pending;
    pending.swap(pending_);
    for (const HeldFrame& held : pending) Judge(held.view, held.grid);
  }

  void Adopt(const std::vector<FoundStamp>& geometries) {
    const FoundStamp& g = geometries[0];
    geometry_ = g;
    judge_ = std::make_unique<FrameJudge>(geometries, width_, height_);
    if (options_.jsonLines) {
      Print("{\"kind\": \"stamp\", " + Json(g, width_, height_).substr(1));
    } else if (!options_.json) {
      Print(Describe(g, width_, height_));
      if (options_.frames) {
        const int expected = StampDigits(*options_.frames, options_.offset.value_or(0));
        if (expected != g.cells) {
          Print(Printf("stamp: %d cells, where --frames %d gives %d", g.cells, *options_.frames,
                       expected));
        }
      }
    }
  }

  struct Held {
    FrameNumbers frame;
    int changed;  // samples that moved since the frame before
    bool again;   // the stamp of the last frame read in step again
  };

  // A frame whose stamp is not the number expected may show a stamp an
  // encoder carried over from another frame: the frame before's again, or
  // another's. Such frames are held until a frame shows the number it would
  // if they hid theirs, or no number: then they are carried over, unless
  // they are copies of the frame before (repeats) or the numbers hidden
  // themselves in another order (a reorder). Anything else they are as read.
  void Judge(const LumaView& view, const std::vector<uint8_t>& grid) {
    FrameNumbers frame;
    if (judge_) frame = judge_->Read(view);
    const bool number = frame.kind == FrameNumbers::Kind::kNumber;
    const int changed = Changed(grid, previousGrid_);
    previousGrid_ = grid;
    if (!held_.empty()) {
      // The frame tells when its number is the one it would show if the
      // run's stamps out of step hid theirs, and its repeats some or none;
      // a number the run shows already is no number it hid.
      int64_t strays = 0;
      int mostChanged = 0;
      for (const Held& h : held_) {
        strays += h.again ? 0 : 1;
        if (h.again) mostChanged = std::max(mostChanged, h.changed);
      }
      const int64_t hid = frame.number - expected_;
      if (number && ConcealedThenLost(frame)) return;
      const bool resolves = number && hid >= strays && hid <= static_cast<int64_t>(held_.size()) &&
                            std::none_of(held_.begin(), held_.end(), [&](const Held& h) {
                              return h.frame.number == frame.number;
                            });
      if (resolves || frame.kind == FrameNumbers::Kind::kUnreadable) {
        // Strays are carried over unless they are the hidden numbers
        // reordered; repeats when they hid numbers too, unless copies.
        const bool reordered =
            resolves && strays > 0 && hid == static_cast<int64_t>(held_.size()) && HoldsHidden();
        const bool repeatsHid = !resolves || hid > strays;
        Release(!reordered, repeatsHid && !reordered && !ProvenCopies(mostChanged, changed));
        // The frame that told is taken as read, in step or not.
        Record(frame);
        return;
      }
      // Stamps a damaged decode left partly stale are carried over, in
      // numbers or held while they may be.
      if (number && StaleHeld(std::nullopt, frame.number)) {
        Release(true, true);
        Record(frame);
        return;
      }
      if (number && held_.size() < kMaxHeld && StaleHeld(frame.number, std::nullopt)) {
        HoldOutOfStep(frame, changed);
        return;
      }
      // The number after the last held starts the numbers afresh.
      if (number && held_.size() < kMaxHeld && frame.number != held_.back().frame.number + 1) {
        HoldOutOfStep(frame, changed);
        return;
      }
      const bool stale = StaleHeld(std::nullopt, std::nullopt);
      Release(stale, stale);
    }
    if (number && haveExpected_ && frame.number != expected_) {
      HoldOutOfStep(frame, changed);
      return;
    }
    Record(frame);
  }

  // Stamps shown again, then a number beyond what they could hide followed
  // by the number after it (`frame`): a decode that lost data concealed
  // the stamp with the one before, and lost frames with it. The stamps
  // shown again are carried over unless the frames are copies; the two
  // numbers are taken as read. False, with nothing done, otherwise.
  bool ConcealedThenLost(const FrameNumbers& frame) {
    if (held_.size() < 2) return false;
    const Held last = held_.back();
    const auto again = static_cast<int64_t>(held_.size() - 1);
    if (last.frame.kind != FrameNumbers::Kind::kNumber || last.again ||
        frame.number != last.frame.number + 1 || last.frame.number - expected_ <= again) {
      return false;
    }
    int mostChanged = 0;
    for (size_t i = 0; i + 1 < held_.size(); ++i) {
      if (!held_[i].again) return false;
      mostChanged = std::max(mostChanged, held_[i].changed);
    }
    held_.pop_back();
    Release(true, !ProvenCopies(mostChanged, last.changed));
    Record(last.frame);
    Record(frame);
    return true;
  }

  // Whether the frames held, and `next` when given, may all show stamps
  // with cells left stale since the last frame read, before `after`.
  bool StaleHeld(std::optional<int64_t> next, std::optional<int64_t> after) const {
    if (!haveLastRead_ || !judge_) return false;
    std::vector<int64_t> shown;
    bool changed = false;  // a stamp merely shown again is a repeat's sign
    for (const Held& h : held_) {
      if (h.frame.kind != FrameNumbers::Kind::kNumber) return false;
      shown.push_back(h.frame.number);
    }
    if (next) shown.push_back(*next);
    for (const int64_t n : shown) changed = changed || n != lastRead_;
    if (!changed) return false;
    return StaleCellsExplain(shown, lastRead_, expected_, after, geometry_.cells);
  }

  void HoldOutOfStep(const FrameNumbers& frame, int changed) {
    held_.push_back({frame, changed, havePrevious_ && frame.number == previous_});
  }

  // Whether the frames held show exactly the numbers they stand for.
  bool HoldsHidden() const {
    std::vector<int64_t> shown;
    for (const Held& h : held_) shown.push_back(h.frame.number);
    std::sort(shown.begin(), shown.end());
    for (size_t i = 0; i < shown.size(); ++i) {
      if (shown[i] != expected_ + static_cast<int64_t>(i)) return false;
    }
    return true;
  }

  // Records the frames held, the strays and the repeats each as stamps
  // carried over or as read (where a frame shows the frame before's stamp
  // again over a picture that clearly moved, it is no repeated frame
  // either, but it hid no number).
  void Release(bool straysCarried, bool repeatsCarried) {
    std::vector<Held> held;
    held.swap(held_);
    const int64_t expected = expected_;
    int64_t hidden = 0;
    for (Held& h : held) {
      const bool carried = h.again ? repeatsCarried : straysCarried;
      if (carried || (h.again && h.changed >= kClearChange)) {
        h.frame.kind = FrameNumbers::Kind::kReused;
      }
      hidden += carried ? 1 : 0;
      Record(h.frame);
    }
    // The next frame holds the number after the last read in step, or
    // after those the carried stamps hid.
    if (hidden > 0) {
      expected_ = expected + hidden;
    } else if (havePrevious_) {
      expected_ = previous_ + 1;
    }
  }

  void AddNumber(const FrameNumbers& frame) {
    if (!numbers_.empty()) numbers_ += ", ";
    // Appended piece by piece: mingw's g++ 12 warns falsely (-Wrestrict)
    // on a literal added to a temporary string.
    if (frame.kind == FrameNumbers::Kind::kUnreadable) {
      numbers_ += "null";
    } else if (frame.kind == FrameNumbers::Kind::kFields) {
      numbers_.append("[").append(std::to_string(frame.number)).append(", ");
      numbers_.append(std::to_string(frame.bottom)).append("]");
    } else {
      numbers_ += std::to_string(frame.number);
    }
  }

  void Record(const FrameNumbers& frame) {
    // Every frame's number is kept for the one JSON document only: a
    // stream's report keeps nothing a frame.
    if (options_.json) AddNumber(frame);
    if (frame.kind == FrameNumbers::Kind::kUnreadable) {
      ++unreadableRun_;
      havePrevious_ = false;
      ++expected_;
    } else {
      unreadableRun_ = 0;
      ++readFrames_;
      if (frame.kind == FrameNumbers::Kind::kReused) {
        // A stamp carried over says nothing of its own frame, which holds
        // the number expected.
        ++expected_;
      } else {
        havePrevious_ = true;
        previous_ = frame.kind == FrameNumbers::Kind::kFields ? frame.bottom : frame.number;
        haveLastRead_ = true;
        lastRead_ = previous_;
        haveExpected_ = true;
        expected_ = previous_ + 1;
      }
    }
    sequence_.Add(frame, &events_);
    Flush();
  }

  // A line of the report, with the status line out of its way.
  void Print(const std::string& line) {
    if (progress_) progress_->Clear();
    PrintLine(line);
  }

  void Flush() {
    for (const SequenceEvent& e : events_) {
      if (options_.json) {
        ++eventsShown_;
        jsonEvents_.push_back(SequenceCheck::Json(e));
      } else if (options_.jsonLines) {
        ++eventsShown_;
        Print(TimedEventJson(e, rate_));
      } else if (e.kind != SequenceEvent::Kind::kUnreadable || readFrames_ > 0) {
        ++eventsShown_;
        Print(TimedEventText(e, rate_));
      }
    }
    events_.clear();
  }

  const Options& options_;
  int width_, height_;
  FrameRate rate_;  // of the stream, for the times of its frames
  std::unique_ptr<StampLocator> locator_;
  bool locating_ = true;
  std::vector<HeldFrame> pending_;
  FoundStamp geometry_;
  std::unique_ptr<FrameJudge> judge_;
  SequenceCheck sequence_;
  std::vector<SequenceEvent> events_;
  std::vector<std::string> jsonEvents_;
  std::string numbers_;
  int64_t readFrames_ = 0;
  int64_t frames_ = 0;  // offered to Frame
  int unreadableRun_ = 0;
  int relocations_ = 0;
  // The number the last frame read showed.
  bool havePrevious_ = false;
  int64_t previous_ = 0;
  // The number the next frame holds if none is missing since the last read.
  bool haveExpected_ = false;
  int64_t expected_ = 0;
  // The number the last frame read showed, across unreadable frames since:
  // what stale cells of a damaged decode show.
  bool haveLastRead_ = false;
  int64_t lastRead_ = 0;
  std::vector<uint8_t> previousGrid_;
  std::vector<Held> held_;  // frames out of step since the last read in step
  Progress* progress_ = nullptr;
  int64_t eventsShown_ = 0;
};

}  // namespace

int RunCheck(const Options& options, FrameReader& reader, const std::string& inputName) {
  const Picture& picture = reader.GetPicture();
  const VideoInfo vi = VideoInfoOf(picture, options.frames.value_or(0), reader.FpsNumerator(),
                                   reader.FpsDenominator());
  // The picture may have been scaled since it was stamped: only one too
  // small for the cells at the least scale read is refused.
  if (options.frames) {
    const int digits = StampDigits(*options.frames, options.offset.value_or(0));
    if (vi.width < digits * kCellPixels * kMinStampScale ||
        vi.height < kStampRows * kMinStampScale) {
      Fail(inputName + " is too small for a stamp of " + std::to_string(digits) +
           " digits, even at a third of its size");
    }
  }
  const FrameRate rate{reader.FpsNumerator(), reader.FpsDenominator()};
  Check check(options, vi.width, vi.height, rate);
  Progress progress(options.frames.value_or(-1), !options.quiet);
  check.ShowProgressOn(&progress);
  FramePool pool(0);
  // A stop asked for ends the input; so does a source that went away, even
  // inside a frame: the report covers every frame read whole.
  for (int n = 0; !platform::StopRequested(); ++n) {
    PVideoFrame frame;
    try {
      frame = reader.Next(n, pool);
    } catch (const InputCutShort& cut) {
      if (!platform::StopRequested()) {
        progress.Clear();
        std::fprintf(stderr, "stampel: %s; the frames before it are checked\n", cut.what());
      }
    }
    if (!frame) break;
    check.Frame(LumaViewOf(*frame.get(), vi));
    progress.Done(n + 1, [&] { return check.Status(n + 1, rate); });
  }
  progress.Finish();
  const int status = check.Finish();
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) Fail("cannot write the report");
  return status;
}

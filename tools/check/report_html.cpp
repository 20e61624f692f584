#include "tools/check/report_html.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "filter/stamp_geometry.h"
#include "tools/check/format.h"
#include "tools/check/html_page.h"
#include "tools/check/report_text.h"

namespace {

// Around the stamp: a few of its pixels on every side, enough to see what
// lies next to it and whether the region is the stamp at all.
constexpr double kMargin = 4;
// At most this much is cropped (twice the widest stamp with its margin).
constexpr int kMaxCropWidth = 240;
constexpr int kMaxCropHeight = 48;
// Before a stamp is found: the bottom corner it would be in at full size.
constexpr int kSearchCropWidth = 120;
constexpr int kSearchCropHeight = kStampRows + 6;

}  // namespace

HtmlReport::Region HtmlReport::RegionOf(const LumaView& view, const FoundStamp* geometry,
                                        bool left) {
  int x0, y0, x1, y1;
  if (geometry) {
    x0 = static_cast<int>(std::floor(geometry->left - kMargin * geometry->scaleX));
    x1 = static_cast<int>(std::ceil(geometry->Right() + kMargin * geometry->scaleX));
    y0 = static_cast<int>(std::floor(geometry->top - kMargin * geometry->scaleY));
    y1 = static_cast<int>(std::ceil(geometry->Bottom() + kMargin * geometry->scaleY));
  } else {
    x0 = left ? 0 : view.width - kSearchCropWidth;
    x1 = x0 + kSearchCropWidth;
    y1 = view.height;
    y0 = y1 - kSearchCropHeight;
  }
  // Within the picture's rows held, at most the largest crop, kept around
  // the stamp's edge the picture's edge is nearest.
  x0 = std::max(x0, 0);
  x1 = std::min({x1, view.width, x0 + kMaxCropWidth});
  y1 = std::min(y1, view.height);
  y0 = std::max({y0, view.firstRow, y1 - kMaxCropHeight});
  Region r;
  if (x1 <= x0 || y1 <= y0) return r;
  r.x = x0;
  r.y = y0;
  r.width = x1 - x0;
  r.height = y1 - y0;
  return r;
}

Mark HtmlReport::MarkOf(const SequenceEvent& e) {
  switch (e.kind) {
    case SequenceEvent::Kind::kStart:
      return Mark::kWrongStart;
    case SequenceEvent::Kind::kSkip:
      // Numbers missing where unreadable frames may hold them (two a frame
      // where fields show two) are not proven dropped.
      return e.number - e.previous - 1 > 2 * e.unreadBefore ? Mark::kDropped : Mark::kUnverified;
    case SequenceEvent::Kind::kRepeat:
      return Mark::kRepeated;
    case SequenceEvent::Kind::kOutOfOrder:
      return Mark::kOutOfOrder;
    case SequenceEvent::Kind::kUnreadable:
      return Mark::kUnreadable;
    case SequenceEvent::Kind::kReused:
      break;
  }
  return Mark::kCarried;
}

void HtmlReport::Stamp(const SettledStamp& stamp) {
  std::string line = StampPhrase(stamp);
  if (stamp.expectedCells && stamp.expectedFrames && *stamp.expectedCells != stamp.geometry.cells) {
    line +=
        Format(" (where --frames %d gives %d cells)", *stamp.expectedFrames, *stamp.expectedCells);
  }
  stamps_.push_back(line);
  stamp_ = stamp.geometry;
}

void HtmlReport::Picture(int64_t index, const LumaView& view) {
  const Region r = RegionOf(view, stamp_ ? &*stamp_ : nullptr, left_);
  crop_.width = r.width;
  crop_.height = r.height;
  crop_.pixels.resize(static_cast<size_t>(r.width) * r.height);
  for (int y = 0; y < r.height; ++y) {
    uint8_t* row = crop_.pixels.data() + static_cast<size_t>(y) * r.width;
    for (int x = 0; x < r.width; ++x) row[x] = static_cast<uint8_t>(view.At(r.x + x, r.y + y));
  }
  crops_.Offer(index, crop_);
}

void HtmlReport::Frame(const FrameRecord& record) {
  const FrameNumbers& frame = record.numbers;
  if (frame.kind == FrameNumbers::Kind::kUnreadable || frame.kind == FrameNumbers::Kind::kReused) {
    // The stamp of a frame carried over tells nothing of its own number.
    timeline_.AddUnread();
    if (runFrames_++ == 0) runFirst_ = record.index;
  } else {
    const int64_t first = frame.number;
    const int64_t last = frame.kind == FrameNumbers::Kind::kFields ? frame.bottom : frame.number;
    timeline_.AddRead(first, last);
    // Frames not read between two numbers read that leave numbers out may
    // hold them: they are unverified.
    if (runFrames_ > 0 && haveLast_ && std::min(first, last) - lastNumber_ > 1) {
      timeline_.AddMark(Mark::kUnverified, runFirst_, record.index - 1);
    }
    runFrames_ = 0;
    haveLast_ = true;
    lastNumber_ = std::max(first, last);
  }
  crops_.Label(record.index, frame);
}

void HtmlReport::Event(const SequenceEvent& event) {
  const Mark mark = MarkOf(event);
  timeline_.AddMark(mark, event.frame, event.lastFrame);
  crops_.Event(mark, event.frame, event.lastFrame, EventLine(event));
}

std::string HtmlReport::Verdict(const SequenceSummary& s, int exitStatus) {
  if (exitStatus == 0) return "every frame read: the numbers are exactly the stamped sequence";
  if (exitStatus == 4) {
    if (s.framesRead > 0 && s.numbersSeen == 0) return "no number read: nothing verified";
    if (s.cutDigits) return "the stamp's last cells likely cut off: no frame's number verified";
    return "nothing proven wrong, but some frames are unverified";
  }
  std::string proven;
  const auto add = [&](long long n, const char* what) {
    if (n == 0) return;
    proven += (proven.empty() ? "" : ", ") + Format("%lld %s", n, what);
  };
  add(s.dropped, "dropped");
  add(s.repeated, "repeated");
  add(s.outOfOrder, "out of order");
  if (s.wrongStart) proven += proven.empty() ? "wrong start" : ", wrong start";
  if (s.expectedFrames >= 0 && s.framesRead != s.expectedFrames) {
    proven += proven.empty() ? "wrong frame count" : ", wrong frame count";
  }
  if (s.pastEnd) add(s.pastEnd, "past the end");
  return "problem proven" + (proven.empty() ? std::string() : ": " + proven);
}

void HtmlReport::Finish(const CheckResult& result) {
  const SequenceSummary& s = result.summary;
  const int exitStatus = CheckExitStatus(s);
  crops_.Finish();
  ReportHead& head = head_;
  head.input = input_;
  head.stamps = stamps_;
  head.verdict = Verdict(s, exitStatus);
  head.exitStatus = exitStatus;
  head.counts = {{"frames_read", "frames read", s.framesRead},
                 {"numbers_seen", "numbers seen", s.numbersSeen},
                 {"dropped", "dropped", s.dropped},
                 {"repeated", "repeated", s.repeated},
                 {"out_of_order", "out of order", s.outOfOrder},
                 {"unreadable", "unreadable", s.unreadable},
                 {"unverified", "unverified", s.unverified},
                 {"reused", "carried-over stamps", s.reused}};
  const std::string nothing = NothingReadLine(result);
  if (!nothing.empty()) head.notes.push_back(nothing);
  // The text report's closing lines but the last, the summary line, whose
  // counts are the page's table.
  std::vector<std::string> lines = SummaryLines(s);
  if (!lines.empty()) lines.pop_back();
  for (std::string& line : lines) head.notes.push_back(std::move(line));
  page_ = RenderReport(head, timeline_, crops_);
}

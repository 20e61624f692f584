#include "tools/check/report_text.h"

#include <algorithm>
#include <cmath>

#include "tools/check/format.h"

// Whole pixels and two decimals of scale: the search settles the place to
// about a pixel and the scale to a percent or two.
std::string StampPhrase(const SettledStamp& stamp) {
  const FoundStamp& g = stamp.geometry;
  const auto pixels = [](double v) { return static_cast<int>(std::lround(std::max(v, 0.0))); };
  const double fromEdge = g.right ? stamp.width - g.Right() : g.left;
  return Format(
             "%d %s, %s-aligned, %d px from the %s edge and %d px from the bottom, scale %.2f x "
             "%.2f",
             g.cells, g.cells == 1 ? "cell" : "cells", g.right ? "right" : "left", pixels(fromEdge),
             g.right ? "right" : "left", pixels(stamp.height - g.Bottom()), g.scaleX, g.scaleY) +
         (g.mirrored ? ", mirrored (the picture flipped left to right; place as before the flip)"
                     : "");
}

std::string EventLine(const SequenceEvent& e) {
  const long long f = e.frame, n = e.number, p = e.previous;
  switch (e.kind) {
    case SequenceEvent::Kind::kStart:
      return Format("frame %lld: starts at %lld, not %lld", f, n, p);
    case SequenceEvent::Kind::kSkip: {
      const std::string line =
          n - p == 2
              ? Format("frame %lld: %lld after %lld, skips %lld", f, n, p, p + 1)
              : Format("frame %lld: %lld after %lld, skips %lld to %lld", f, n, p, p + 1, n - 1);
      const long long u = e.unreadBefore;
      return u == 0 ? line
                    : line + Format(" (%lld unreadable frame%s between)", u, u == 1 ? "" : "s");
    }
    case SequenceEvent::Kind::kRepeat:
      return Format("frame %lld: %lld again, after %lld", f, n, p);
    case SequenceEvent::Kind::kOutOfOrder:
      return Format("frame %lld: %lld after %lld, out of order", f, n, p);
    case SequenceEvent::Kind::kUnreadable:
      return e.lastFrame == f ? Format("frame %lld: unreadable", f)
                              : Format("frames %lld to %lld: unreadable", f,
                                       static_cast<long long>(e.lastFrame));
    case SequenceEvent::Kind::kReused:
      if (n != p) {
        return Format(
            "frame %lld: stamp %lld out of step with the frames around it (likely carried over "
            "by the encoder); its number unverified",
            f, n);
      }
      return Format(
          "frame %lld: stamp %lld again, then the numbers it hid (likely carried over by the "
          "encoder); its number unverified",
          f, n);
  }
  return "";
}

namespace {

std::string SummaryLine(const SequenceSummary& s) {
  using ll = long long;
  return Format(
      "summary: %lld frames read, %lld numbers seen, %lld dropped, %lld repeated, %lld out of "
      "order, %lld unreadable, %lld unverified, %lld reused stamps",
      ll{s.framesRead}, ll{s.numbersSeen}, ll{s.dropped}, ll{s.repeated}, ll{s.outOfOrder},
      ll{s.unreadable}, ll{s.unverified}, ll{s.reused});
}

}  // namespace

std::vector<std::string> SummaryLines(const SequenceSummary& s) {
  std::vector<std::string> lines;
  if (s.framesRead == 0) lines.push_back("no frames in the input");
  if (s.expectedFrames >= 0 && s.framesRead != s.expectedFrames) {
    const long long got = s.framesRead, want = s.expectedFrames;
    lines.push_back(Format("frame count: %lld, %lld %s than --frames %lld", got,
                           got > want ? got - want : want - got, got > want ? "more" : "fewer",
                           want));
  }
  if (s.pastEnd) {
    lines.push_back(
        Format("%lld numbers read past the last one expected", static_cast<long long>(s.pastEnd)));
  }
  if (s.beforeStart) {
    lines.push_back(Format("%lld numbers read before the first one expected",
                           static_cast<long long>(s.beforeStart)));
  }
  if (s.cutLeadingDigits) {
    lines.push_back(
        Format("numbers read match those from --offset %lld without their leading "
               "digits: the stamp's leading cell is likely cut off; no frame's "
               "number verified",
               static_cast<long long>(s.expectedStart)));
  }
  if (s.cutCellFrames) {
    lines.push_back(
        Format("%lld frames not read: a cell of the stamp is cut by the picture's "
               "side edge, likely by a crop; their numbers unverified",
               static_cast<long long>(s.cutCellFrames)));
  }
  if (s.cutDigits) {
    long long period = 1;
    for (int i = 0; i < s.cutDigits; ++i) period *= 10;
    const std::string cells =
        s.cutDigits == 1 ? "cell is" : std::to_string(s.cutDigits) + " cells are";
    lines.push_back(Format("numbers read change once every %lld frames: ", period) +
                    "the stamp's last " + cells +
                    Format(" likely cut off, or each frame is shown %lld times; ", period) +
                    "no frame's number verified");
  }
  for (const MissingRange& r : s.missing) {
    const long long a = r.first, b = r.last, u = r.unverified, count = b - a + 1;
    const std::string range = a == b ? Format("%lld", a) : Format("%lld to %lld", a, b);
    if (u == 0) {
      lines.push_back("dropped: " + range);
    } else if (r.beforeNewStamp) {
      lines.push_back("unverified: " + range +
                      " (past the last number read before the stamp changed)");
    } else if (r.atEnd) {
      lines.push_back("unverified: " + range +
                      " (beyond the numbers read; --offset would say if they were stamped)");
    } else if (u == count) {
      lines.push_back("unverified: " + range + " (may be in unreadable frames)");
    } else {
      lines.push_back("missing: " + range +
                      Format(" (%lld dropped, %lld may be in unreadable frames)", count - u, u));
    }
  }
  lines.push_back(SummaryLine(s));
  return lines;
}

std::string NothingReadLine(const CheckResult& result) {
  if (!result.nothingRead) return "";
  if (result.nothingRead->reason == NothingRead::Reason::kNoFrameRead && result.stamp) {
    return "no frame read: the " + StampPhrase(*result.stamp) + " matched no frame with certainty";
  }
  return "no stamp read: " + result.nothingRead->searchMiss;
}

void TextReport::Line(const std::string& line) {
  std::fputs(line.c_str(), out_);
  std::fputc('\n', out_);
  // For a reader following a stream.
  std::fflush(out_);
}

void TextReport::Stamp(const SettledStamp& stamp) {
  const std::string heading = label_.empty() ? "stamp: " : label_ + ": ";
  Line(heading + StampPhrase(stamp));
  if (stamp.expectedCells && stamp.expectedFrames && *stamp.expectedCells != stamp.geometry.cells) {
    Line(heading + Format("%d cells, where --frames %d gives %d", stamp.geometry.cells,
                          *stamp.expectedFrames, *stamp.expectedCells));
  }
}

void TextReport::Frame(const FrameRecord& frame) {
  if (frame.numbers.kind != FrameNumbers::Kind::kUnreadable) ++framesRead_;
}

void TextReport::Event(const SequenceEvent& event) {
  if (event.kind == SequenceEvent::Kind::kUnreadable && framesRead_ == 0) return;
  const std::string line = label_.empty() ? EventLine(event) : label_ + ": " + EventLine(event);
  Line(rate_ ? StreamTime(event.frame, *rate_) + " " + line : line);
}

void TextReport::Finish(const CheckResult& result) {
  const std::string nothing = NothingReadLine(result);
  if (!nothing.empty()) closing_.push_back(nothing);
  for (const std::string& line : SummaryLines(result.summary)) closing_.push_back(line);
  if (!label_.empty()) return;
  for (const std::string& line : closing_) Line(line);
}

#include "tools/check/sequence_check.h"

#include <algorithm>
#include <cstdio>

#include "tools/check/text_format.h"

namespace {

const char* KindName(SequenceEvent::Kind kind) {
  switch (kind) {
    case SequenceEvent::Kind::kStart:
      return "start";
    case SequenceEvent::Kind::kSkip:
      return "skip";
    case SequenceEvent::Kind::kRepeat:
      return "repeat";
    case SequenceEvent::Kind::kOutOfOrder:
      return "out_of_order";
    case SequenceEvent::Kind::kUnreadable:
      return "unreadable";
    case SequenceEvent::Kind::kReused:
      return "reused";
  }
  return "";
}

}  // namespace

SequenceCheck::SequenceCheck(std::optional<int64_t> start, int64_t expectedFrames)
    : expectedStart_(start), expectedFrames_(expectedFrames) {}

void SequenceCheck::Add(const FrameNumbers& frame, std::vector<SequenceEvent>* events) {
  const int64_t n = frames_;
  Judge(frame, cut_.Open() ? &held_ : events);
  cut_.Add(n, frame);
  if (!cut_.Open()) Release(events);
}

void SequenceCheck::Release(std::vector<SequenceEvent>* events) {
  events->insert(events->end(), held_.begin(), held_.end());
  held_.clear();
}

void SequenceCheck::Judge(const FrameNumbers& frame, std::vector<SequenceEvent>* events) {
  const int64_t n = frames_++;
  switch (frame.kind) {
    case FrameNumbers::Kind::kNumber:
      AddNumber(n, frame.number, events);
      break;
    case FrameNumbers::Kind::kFields:
      fields_ = true;
      AddNumber(n, frame.number, events);
      AddNumber(n, frame.bottom, events);
      break;
    case FrameNumbers::Kind::kUnreadable:
    case FrameNumbers::Kind::kReused:
      // Either way the frame's own number is unknown.
      if (openRun_ == 0) openRunFirst_ = n;
      ++openRun_;
      if (frame.kind == FrameNumbers::Kind::kReused) {
        ++reused_;
        events->push_back({SequenceEvent::Kind::kReused, n, frame.number, previous_, n});
      } else {
        ++unreadable_;
        ++openRunUnreadable_;
      }
      ReportOpenRun(events);
      break;
  }
}

void SequenceCheck::ReportOpenRun(std::vector<SequenceEvent>* events) {
  // Reported when it reaches the delay, then each time it doubles: a long
  // run is told as it goes, in a few lines.
  if (reportDelay_ <= 0 || openRunUnreadable_ == 0) return;
  const int64_t due = openRunShown_ == 0 ? reportDelay_ : openRunShown_ * 2;
  if (openRun_ < due) return;
  events->push_back({SequenceEvent::Kind::kUnreadable, openRunFirst_ + openRunShown_, 0, 0,
                     openRunFirst_ + openRun_ - 1});
  openRunShown_ = openRun_;
}

void SequenceCheck::CloseUnreadableRun(std::vector<SequenceEvent>* events) {
  if (openRun_ == 0) return;
  std::optional<int64_t> before;
  if (havePrevious_) before = previous_;
  gaps_.push_back({before, std::nullopt, openRun_});
  // Runs of reused stamps alone were reported frame by frame.
  const int64_t last = openRunFirst_ + openRun_ - 1;
  if (openRunUnreadable_ && openRunShown_ < openRun_) {
    events->push_back(
        {SequenceEvent::Kind::kUnreadable, openRunFirst_ + openRunShown_, 0, 0, last});
  }
  openRun_ = 0;
  openRunUnreadable_ = 0;
  openRunShown_ = 0;
}

void SequenceCheck::AddNumber(int64_t frame, int64_t number, std::vector<SequenceEvent>* events) {
  const int64_t unread = openRun_;
  if (!start_) {
    if (expectedStart_) {
      start_ = *expectedStart_;
      // Leading unreadable frames may hold the numbers before the first read.
      if (number < *expectedStart_ || number > *expectedStart_ + unread) {
        wrongStart_ = true;
        events->push_back({SequenceEvent::Kind::kStart, frame, number, *expectedStart_, frame});
        start_ = number - unread;
      }
    } else {
      start_ = number - unread;
    }
  }
  if (unread) {
    CloseUnreadableRun(events);
    gaps_.back().after = number;
  }
  const int64_t previous = previous_;
  if (seen_.Contains(number)) {
    ++repeated_;
    events->push_back({SequenceEvent::Kind::kRepeat, frame, number, previous, frame});
  } else if (havePrevious_ && number < previous) {
    ++outOfOrder_;
    events->push_back({SequenceEvent::Kind::kOutOfOrder, frame, number, previous, frame});
  } else if (havePrevious_ && number > previous + 1 &&
             UnseenBetween(previous, number) > unread * NumbersPerFrame()) {
    // More numbers missing here than the unreadable frames between could hold.
    events->push_back({SequenceEvent::Kind::kSkip, frame, number, previous, frame, unread});
  }
  seen_.Insert(number);
  previous_ = number;
  havePrevious_ = true;
}

int64_t SequenceCheck::UnseenBetween(int64_t low, int64_t high) const {
  if (high - low < 2) return 0;
  return high - low - 1 - seen_.CountIn(low + 1, high - 1);
}

void SequenceCheck::Finish(std::vector<SequenceEvent>* events) {
  CloseUnreadableRun(cut_.Open() ? &held_ : events);
  cutDigits_ = cut_.Finish();
  if (cutDigits_) {
    // Only the unreadable frames are facts then.
    held_.erase(std::remove_if(held_.begin(), held_.end(),
                               [](const SequenceEvent& e) {
                                 return e.kind != SequenceEvent::Kind::kUnreadable;
                               }),
                held_.end());
  }
  Release(events);
}

SequenceSummary SequenceCheck::Summary() const {
  SequenceSummary s;
  s.framesRead = frames_;
  s.numbersSeen = seen_.Size();
  s.repeated = repeated_;
  s.outOfOrder = outOfOrder_;
  s.unreadable = unreadable_;
  s.reused = reused_;
  s.wrongStart = wrongStart_;
  s.expectedFrames = expectedFrames_;
  if (cutDigits_) {
    s.cutDigits = cutDigits_;
    s.repeated = s.outOfOrder = s.reused = 0;
    s.wrongStart = false;
    s.unverified = frames_ - unreadable_;
    return s;
  }
  if (!start_) return s;  // nothing read: nothing to say about numbers
  const int64_t first = *start_;
  int64_t last = first - 1;
  if (expectedFrames_ >= 0) {
    last = first + expectedFrames_ - 1;
    s.pastEnd = seen_.Empty() || seen_.Last() <= last ? 0 : seen_.CountIn(last + 1, seen_.Last());
  } else if (!seen_.Empty()) {
    last = std::max(last, seen_.Last());
  }
  // The runs of numbers in [first, last] never read.
  if (last >= first) {
    for (const auto& [from, to] : seen_.GapsIn(first, last)) s.missing.push_back({from, to, 0});
  }
  // Each run of unreadable frames may hold as many of the numbers missing
  // between the numbers read around it as it has frames.
  for (const Gap& gap : gaps_) {
    const int64_t a = gap.before ? *gap.before : first - 1;
    const int64_t b = gap.after ? *gap.after : last + 1;
    const int64_t low = std::min(a, b), high = std::max(a, b);
    int64_t capacity = gap.frames * NumbersPerFrame();
    for (MissingRange& range : s.missing) {
      if (capacity == 0) break;
      const int64_t from = std::max(range.first, low + 1), to = std::min(range.last, high - 1);
      if (to < from) continue;
      const int64_t free = range.last - range.first + 1 - range.unverified;
      const int64_t take = std::min({to - from + 1, capacity, free});
      range.unverified += take;
      capacity -= take;
    }
  }
  for (const MissingRange& range : s.missing) {
    s.unverified += range.unverified;
    s.dropped += range.last - range.first + 1 - range.unverified;
  }
  return s;
}

int CheckExitStatus(const SequenceSummary& s) {
  const bool countWrong = s.expectedFrames >= 0 && s.framesRead != s.expectedFrames;
  if (s.framesRead == 0 || s.dropped || s.repeated || s.outOfOrder || s.wrongStart || s.pastEnd ||
      countWrong) {
    return 3;
  }
  return s.unreadable || s.unverified || s.reused ? 4 : 0;
}

std::string SequenceCheck::Describe(const SequenceEvent& e) {
  const long long f = e.frame, n = e.number, p = e.previous;
  switch (e.kind) {
    case SequenceEvent::Kind::kStart:
      return Printf("frame %lld: starts at %lld, not %lld", f, n, p);
    case SequenceEvent::Kind::kSkip: {
      const std::string line =
          n - p == 2
              ? Printf("frame %lld: %lld after %lld, skips %lld", f, n, p, p + 1)
              : Printf("frame %lld: %lld after %lld, skips %lld to %lld", f, n, p, p + 1, n - 1);
      const long long u = e.unreadBefore;
      return u == 0 ? line
                    : line + Printf(" (%lld unreadable frame%s between)", u, u == 1 ? "" : "s");
    }
    case SequenceEvent::Kind::kRepeat:
      return Printf("frame %lld: %lld again, after %lld", f, n, p);
    case SequenceEvent::Kind::kOutOfOrder:
      return Printf("frame %lld: %lld after %lld, out of order", f, n, p);
    case SequenceEvent::Kind::kUnreadable:
      return e.lastFrame == f ? Printf("frame %lld: unreadable", f)
                              : Printf("frames %lld to %lld: unreadable", f,
                                       static_cast<long long>(e.lastFrame));
    case SequenceEvent::Kind::kReused:
      if (n != p) {
        return Printf(
            "frame %lld: stamp %lld out of step with the frames around it (likely carried over "
            "by the encoder); its number unverified",
            f, n);
      }
      return Printf(
          "frame %lld: stamp %lld again, then the numbers it hid (likely carried over by the "
          "encoder); its number unverified",
          f, n);
  }
  return "";
}

std::string SequenceCheck::SummaryLine(const SequenceSummary& s) {
  return Printf("summary: %lld frames read, %lld numbers seen, ", s.framesRead, s.numbersSeen) +
         Printf("%lld dropped, %lld repeated, ", s.dropped, s.repeated) +
         Printf("%lld out of order, %lld unreadable, ", s.outOfOrder, s.unreadable) +
         Printf("%lld unverified, %lld reused stamps", s.unverified, s.reused);
}

std::vector<std::string> SequenceCheck::Describe(const SequenceSummary& s) {
  std::vector<std::string> lines;
  if (s.framesRead == 0) lines.push_back("no frames in the input");
  if (s.expectedFrames >= 0 && s.framesRead != s.expectedFrames) {
    const long long got = s.framesRead, want = s.expectedFrames;
    lines.push_back(Printf("frame count: %lld, %lld %s than --frames %lld", got,
                           got > want ? got - want : want - got, got > want ? "more" : "fewer",
                           want));
  }
  if (s.pastEnd) {
    lines.push_back(
        Printf("%lld numbers read past the last one expected", static_cast<long long>(s.pastEnd)));
  }
  if (s.cutDigits) {
    long long period = 1;
    for (int i = 0; i < s.cutDigits; ++i) period *= 10;
    const std::string cells =
        s.cutDigits == 1 ? "cell is" : std::to_string(s.cutDigits) + " cells are";
    lines.push_back(Printf("numbers read change once every %lld frames: ", period) +
                    "the stamp's last " + cells +
                    Printf(" likely cut off, or each frame is shown %lld times; ", period) +
                    "no frame's number verified");
  }
  for (const MissingRange& r : s.missing) {
    const long long a = r.first, b = r.last, u = r.unverified, count = b - a + 1;
    const std::string range = a == b ? Printf("%lld", a) : Printf("%lld to %lld", a, b);
    if (u == 0) {
      lines.push_back("dropped: " + range);
    } else if (u == count) {
      lines.push_back("unverified: " + range + " (may be in unreadable frames)");
    } else {
      lines.push_back("missing: " + range +
                      Printf(" (%lld dropped, %lld may be in unreadable frames)", count - u, u));
    }
  }
  lines.push_back(SummaryLine(s));
  return lines;
}

std::string JsonString(const std::string& s) {
  std::string out = "\"";
  for (const char ch : s) {
    if (ch == '"' || ch == '\\') out += '\\';
    if (static_cast<unsigned char>(ch) < 0x20) {
      out += Printf("\\u%04x", ch);
      continue;
    }
    out += ch;
  }
  return out + "\"";
}

std::string SequenceCheck::Json(const SequenceEvent& e) {
  std::string out =
      "{\"frame\": " + std::to_string(e.frame) + ", \"kind\": \"" + KindName(e.kind) + "\"";
  if (e.kind == SequenceEvent::Kind::kUnreadable) {
    out += ", \"last_frame\": " + std::to_string(e.lastFrame);
  } else {
    out += ", \"number\": " + std::to_string(e.number) +
           ", \"previous\": " + std::to_string(e.previous);
  }
  return out + "}";
}

std::string SequenceCheck::Json(const SequenceSummary& s) {
  std::string out = "\"dropped_ranges\": [";
  std::string unverified = "\"unverified_ranges\": [";
  bool firstDropped = true, firstUnverified = true;
  for (const MissingRange& r : s.missing) {
    // Built piece by piece: mingw's g++ 12 warns falsely (-Wrestrict) on a
    // literal added to a temporary string.
    std::string range = "[";
    range.append(std::to_string(r.first)).append(", ").append(std::to_string(r.last)).append("]");
    if (r.unverified < r.last - r.first + 1) {
      out += (firstDropped ? "" : ", ") + range;
      firstDropped = false;
    }
    if (r.unverified) {
      unverified += (firstUnverified ? "" : ", ") + range;
      firstUnverified = false;
    }
  }
  out += "],\n  " + unverified + "],\n";
  out += "  \"summary\": {\"frames_read\": " + std::to_string(s.framesRead) +
         ", \"numbers_seen\": " + std::to_string(s.numbersSeen) +
         ", \"dropped\": " + std::to_string(s.dropped) +
         ", \"repeated\": " + std::to_string(s.repeated) +
         ", \"out_of_order\": " + std::to_string(s.outOfOrder) +
         ", \"unreadable\": " + std::to_string(s.unreadable) +
         ", \"unverified\": " + std::to_string(s.unverified) +
         ", \"reused\": " + std::to_string(s.reused) +
         ", \"wrong_start\": " + (s.wrongStart ? "true" : "false") +
         ", \"past_end\": " + std::to_string(s.pastEnd) +
         ", \"cut_digits\": " + std::to_string(s.cutDigits) + ", \"expected_frames\": " +
         (s.expectedFrames >= 0 ? std::to_string(s.expectedFrames) : "null") + "}";
  return out;
}

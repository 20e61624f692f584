#include "tools/check/sequence_check.h"

#include <algorithm>

#include "tools/check/frame_numbers.h"

namespace {

int DecimalDigits(int64_t v) {
  int digits = 1;
  for (; v >= 10; v /= 10) ++digits;
  return digits;
}

}  // namespace

SequenceCheck::SequenceCheck(std::optional<int64_t> start, int64_t expectedFrames)
    : expectedStart_(start),
      expectedFrames_(expectedFrames),
      wholeExpectedFrames_(expectedFrames) {}

void SequenceCheck::Add(const FrameNumbers& frame, std::vector<SequenceEvent>* events) {
  const int64_t n = frames_;
  std::vector<SequenceEvent> made;
  Account(frame, &made);
  cut_.Add(n, frame);
  const bool cutPossible = cut_.Open() || leadingCutFits_ != 0;
  // Events held back come before this frame's.
  if (!cutPossible) ReleaseDeferred(events);
  std::vector<SequenceEvent>* to = cutPossible ? &deferred_ : events;
  to->insert(to->end(), made.begin(), made.end());
  if (cutPossible && reportDelay_ > 0 && frames_ > reportDelay_) {
    // Still open after the delay: runs of unreadable frames, facts whatever
    // the stamp, go on; what a cut stamp would make of the frames proves
    // nothing either way yet and waits apart, given late once a cut is
    // ruled out (the summary counts it then), dropped if one is found.
    for (const SequenceEvent& e : deferred_) {
      if (e.kind == SequenceEvent::Kind::kUnreadable) {
        events->push_back(e);
      } else if (withheld_.size() < kMaxWithheld) {
        withheld_.push_back(e);
      }
    }
    deferred_.clear();
  }
}

void SequenceCheck::ReleaseDeferred(std::vector<SequenceEvent>* events) {
  events->insert(events->end(), withheld_.begin(), withheld_.end());
  events->insert(events->end(), deferred_.begin(), deferred_.end());
  withheld_.clear();
  deferred_.clear();
}

void SequenceCheck::Account(const FrameNumbers& frame, std::vector<SequenceEvent>* events) {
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
        shownCarried_.Insert(frame.number);
        events->push_back({SequenceEvent::Kind::kReused, n, frame.number, previous_, n});
      } else {
        ++unreadable_;
        ++openRunUnreadable_;
        if (frame.cellCut) ++cutCellFrames_;
        ReportOpenRun(events);
      }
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

void SequenceCheck::FirstNumber(int64_t frame, int64_t number, int64_t capacity,
                                std::vector<SequenceEvent>* events) {
  if (!expectedStart_) return;
  const int64_t start = *expectedStart_;
  // Leading frames not read may hold the numbers before the first read.
  if (number >= start && number <= start + capacity) return;
  events->push_back({SequenceEvent::Kind::kStart, frame, number, start, frame});
  const int64_t last = expectedFrames_ > 0 ? start + expectedFrames_ - 1 : start;
  const bool inRange = number >= start && (expectedFrames_ < 0 || number <= last);
  if (inRange) return;  // a late start: the numbers before it are missing
  wrongStart_ = true;
  // A crop through the stamp's leading cells leaves the last digits of the
  // numbers stamped: the first read is then the start's last digits (or a
  // number after it that leading frames not read may hold).
  if (start < 10 || number < 0) return;
  const int digits = DecimalDigits(std::max(start, last));
  for (int d = 1; d < digits && d < 32; ++d) {
    const int64_t period = PowerOfTen(d);
    const int64_t ahead = ((number - start % period) % period + period) % period;
    if (number < period && ahead <= capacity) leadingCutFits_ |= 1u << d;
  }
}

void SequenceCheck::AddNumber(int64_t frame, int64_t number, std::vector<SequenceEvent>* events) {
  const int64_t unread = openRun_;
  const int64_t capacity = openRun_ * kNumbersPerFrameNotRead;
  if (seen_.Empty() && !havePrevious_) FirstNumber(frame, number, capacity, events);
  // A number the digits left cannot show rules their cut out.
  for (int d = 1; d < 32; ++d) {
    if ((leadingCutFits_ & (1u << d)) && (number < 0 || number >= PowerOfTen(d))) {
      leadingCutFits_ &= ~(1u << d);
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
  } else if (havePrevious_ && number > previous + 1 && UnseenBetween(previous, number) > capacity) {
    // More numbers missing here than the frames between could hold.
    events->push_back({SequenceEvent::Kind::kSkip, frame, number, previous, frame, unread});
  }
  seen_.Insert(number);
  previous_ = number;
  havePrevious_ = true;
}

int64_t SequenceCheck::UnseenBetween(int64_t low, int64_t high) const {
  if (high - low < 2) return 0;
  // A number a carried-over stamp showed is in some frame (counted at most
  // once too often when also read: fewer skips, never more).
  const int64_t unseen =
      high - low - 1 - seen_.CountIn(low + 1, high - 1) - shownCarried_.CountIn(low + 1, high - 1);
  return std::max<int64_t>(unseen, 0);
}

void SequenceCheck::Finish(std::vector<SequenceEvent>* events) {
  const bool cutPossible = cut_.Open() || leadingCutFits_ != 0;
  CloseUnreadableRun(cutPossible ? &deferred_ : events);
  cutDigits_ = cut_.Finish();
  if (cutDigits_ || leadingCutFits_) {
    // Only the unreadable frames are facts then.
    withheld_.clear();
    deferred_.erase(std::remove_if(deferred_.begin(), deferred_.end(),
                                   [](const SequenceEvent& e) {
                                     return e.kind != SequenceEvent::Kind::kUnreadable;
                                   }),
                    deferred_.end());
  }
  ReleaseDeferred(events);
}

void SequenceCheck::NewStamp(std::vector<SequenceEvent>* events) {
  if (frames_ == partFirstFrame_) return;
  Finish(events);
  endedEarly_ = true;
  parts_.push_back(PartSummary());
  // Everything but the parts judged, the frame count and the reporting
  // delay starts afresh.
  SequenceCheck next(std::nullopt, -1);
  next.parts_ = std::move(parts_);
  next.frames_ = next.partFirstFrame_ = frames_;
  next.reportDelay_ = reportDelay_;
  next.wholeExpectedFrames_ = wholeExpectedFrames_;
  *this = std::move(next);
}

SequenceCheck::Range SequenceCheck::ExpectedRange() const {
  const int64_t lowest = seen_.First(), highest = seen_.Last();
  if (expectedStart_ && !wrongStart_) {
    const int64_t start = *expectedStart_;
    return {start, expectedFrames_ >= 0 ? start + expectedFrames_ - 1 : highest, true};
  }
  // With the frame count but no start given, the stamper's default start,
  // 0, while the numbers read fit it; which numbers its ends held is not
  // known then. With neither, the numbers read are the range.
  if (!expectedStart_ && expectedFrames_ >= 0 && lowest >= 0 && highest < expectedFrames_) {
    return {0, expectedFrames_ - 1, false};
  }
  return {lowest, highest, false};
}

int64_t SequenceCheck::Allot(int64_t low, int64_t high, int64_t capacity,
                             std::vector<MissingRange>* missing) {
  for (MissingRange& range : *missing) {
    if (capacity == 0) break;
    const int64_t from = std::max(range.first, low + 1), to = std::min(range.last, high - 1);
    if (to < from) continue;
    const int64_t free = range.last - range.first + 1 - range.unverified;
    const int64_t take = std::min({to - from + 1, capacity, free});
    range.unverified += take;
    capacity -= take;
  }
  return capacity;
}

void SequenceCheck::ClaimMissing(const Range& range, SequenceSummary* s) const {
  // The runs of numbers in the range never read.
  for (const auto& [from, to] : seen_.GapsIn(range.first, range.last)) {
    s->missing.push_back({from, to, 0});
  }
  // Beyond the numbers read, with the start not given, which were stamped
  // is not known.
  const int64_t lowest = seen_.First(), highest = seen_.Last();
  for (MissingRange& missing : s->missing) {
    if (endedEarly_ && missing.first > highest) {
      missing.unverified = missing.last - missing.first + 1;
      missing.beforeNewStamp = true;
    } else if (!range.endsKnown && (missing.last < lowest || missing.first > highest)) {
      missing.unverified = missing.last - missing.first + 1;
      missing.atEnd = true;
    }
  }
  // Each run of frames not read may hold as many of the numbers missing as
  // its frames can show: those between the numbers read around it, and
  // once numbers were seen out of order, any in the range.
  std::vector<int64_t> left;
  for (const Gap& gap : gaps_) {
    const int64_t a = gap.before ? *gap.before : range.first - 1;
    const int64_t b = gap.after ? *gap.after : range.last + 1;
    left.push_back(
        Allot(std::min(a, b), std::max(a, b), gap.frames * kNumbersPerFrameNotRead, &s->missing));
  }
  if (outOfOrder_ > 0) {
    for (const int64_t capacity : left) {
      Allot(range.first - 1, range.last + 1, capacity, &s->missing);
    }
  }
  for (MissingRange& missing : s->missing) {
    const int64_t count = missing.last - missing.first + 1;
    // A number a carried-over stamp showed is in some frame.
    const int64_t shown = shownCarried_.CountIn(missing.first, missing.last);
    missing.unverified = std::min(count, missing.unverified + shown);
    s->unverified += missing.unverified;
    s->dropped += count - missing.unverified;
  }
}

SequenceSummary SequenceCheck::Summary() const {
  if (parts_.empty()) return PartSummary();
  SequenceSummary s;
  std::vector<SequenceSummary> parts = parts_;
  parts.push_back(PartSummary());
  for (const SequenceSummary& part : parts) {
    s.numbersSeen += part.numbersSeen;
    s.dropped += part.dropped;
    s.unverified += part.unverified;
    s.repeated += part.repeated;
    s.outOfOrder += part.outOfOrder;
    s.unreadable += part.unreadable;
    s.reused += part.reused;
    s.wrongStart = s.wrongStart || part.wrongStart;
    s.pastEnd += part.pastEnd;
    s.beforeStart += part.beforeStart;
    s.cutDigits = std::max(s.cutDigits, part.cutDigits);
    if (part.cutLeadingDigits) {
      s.cutLeadingDigits = std::max(s.cutLeadingDigits, part.cutLeadingDigits);
      s.expectedStart = part.expectedStart;
    }
    s.missing.insert(s.missing.end(), part.missing.begin(), part.missing.end());
  }
  s.framesRead = frames_;
  s.expectedFrames = wholeExpectedFrames_;
  return s;
}

SequenceSummary SequenceCheck::PartSummary() const {
  SequenceSummary s;
  s.framesRead = frames_ - partFirstFrame_;
  s.numbersSeen = seen_.Size();
  s.repeated = repeated_;
  s.outOfOrder = outOfOrder_;
  s.unreadable = unreadable_;
  s.reused = reused_;
  s.wrongStart = wrongStart_;
  s.expectedFrames = expectedFrames_;
  s.cutCellFrames = cutCellFrames_;
  if (cutDigits_ || leadingCutFits_) {
    s.cutDigits = cutDigits_;
    if (leadingCutFits_) {
      // The fewest leading digits cut that leave every number read.
      const int64_t last = *expectedStart_ + std::max<int64_t>(expectedFrames_, 1) - 1;
      const int digits = DecimalDigits(std::max(*expectedStart_, last));
      int kept = 31;
      while (kept > 1 && !(leadingCutFits_ & (1u << kept))) --kept;
      s.cutLeadingDigits = digits - kept;
      s.expectedStart = *expectedStart_;
    }
    s.repeated = s.outOfOrder = s.reused = 0;
    s.wrongStart = false;
    s.unverified = s.framesRead - unreadable_;
    return s;
  }
  if (seen_.Empty()) return s;  // nothing read: nothing to say about numbers
  const Range range = ExpectedRange();
  if (expectedStart_ && !wrongStart_) {
    s.beforeStart = range.first > seen_.First() ? seen_.CountIn(seen_.First(), range.first - 1) : 0;
    if (expectedFrames_ >= 0 && seen_.Last() > range.last) {
      s.pastEnd = seen_.CountIn(range.last + 1, seen_.Last());
    }
  }
  ClaimMissing(range, &s);
  return s;
}

int CheckExitStatus(const SequenceSummary& s) {
  const bool countWrong = s.expectedFrames >= 0 && s.framesRead != s.expectedFrames;
  if (s.framesRead == 0 || s.dropped || s.repeated || s.outOfOrder || s.wrongStart || s.pastEnd ||
      s.beforeStart || countWrong) {
    return 3;
  }
  return s.unreadable || s.unverified || s.reused ? 4 : 0;
}

#include "tools/check/sequence_check.h"

#include <algorithm>

SequenceCheck::SequenceCheck(std::optional<int64_t> start, int64_t expectedFrames)
    : expectedStart_(start), expectedFrames_(expectedFrames) {}

void SequenceCheck::Add(const FrameNumbers& frame, std::vector<SequenceEvent>* events) {
  const int64_t n = frames_;
  Account(frame, cut_.Open() ? &deferred_ : events);
  cut_.Add(n, frame);
  if (!cut_.Open()) {
    ReleaseDeferred(events);
  } else if (reportDelay_ > 0 && frames_ > reportDelay_) {
    // Still open after the delay: what a cut stamp would make of the frames
    // proves nothing either way and is not kept; runs of unreadable frames,
    // facts whatever the stamp, go on.
    for (const SequenceEvent& e : deferred_) {
      if (e.kind == SequenceEvent::Kind::kUnreadable) events->push_back(e);
    }
    deferred_.clear();
  }
}

void SequenceCheck::ReleaseDeferred(std::vector<SequenceEvent>* events) {
  events->insert(events->end(), deferred_.begin(), deferred_.end());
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
  CloseUnreadableRun(cut_.Open() ? &deferred_ : events);
  cutDigits_ = cut_.Finish();
  if (cutDigits_) {
    // Only the unreadable frames are facts then.
    deferred_.erase(std::remove_if(deferred_.begin(), deferred_.end(),
                                   [](const SequenceEvent& e) {
                                     return e.kind != SequenceEvent::Kind::kUnreadable;
                                   }),
                    deferred_.end());
  }
  ReleaseDeferred(events);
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

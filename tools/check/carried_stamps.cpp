#include "tools/check/carried_stamps.h"

#include <algorithm>

#include "tools/check/picture_change.h"
#include "tools/check/stale_cells.h"

bool ProvenCopies(int mostChanged, int changedAfter) {
  constexpr int kClearMotion = kChangeSamples / 100;
  return changedAfter >= kClearMotion && mostChanged * 8 <= changedAfter;
}

bool ClearlyMoved(int changed) {
  // Lossy coding moves a copied frame's samples far less, except in busy
  // pictures coded heavily.
  constexpr int kClearChange = kChangeSamples / 50;
  return changed >= kClearChange;
}

bool CarriedStampInference::OutOfStep(const FrameNumbers& read) const {
  return read.kind == FrameNumbers::Kind::kNumber && haveExpected_ && read.number != expected_;
}

bool CarriedStampInference::TellsForRun(const FrameNumbers& read) const {
  if (read.kind != FrameNumbers::Kind::kNumber) return false;
  const int64_t strays = Strays();
  // Repeats may have hidden numbers or not; each stray hid one.
  const int64_t hid = read.number - expected_;
  return hid >= strays && hid <= NotOwn() &&
         std::none_of(run_.begin(), run_.end(), [&](const OutOfStepFrame& f) {
           return f.frame.numbers.number == read.number;
         });
}

bool CarriedStampInference::RunIsHiddenNumbersReordered() const {
  std::vector<int64_t> shown;
  for (const OutOfStepFrame& f : run_) {
    if (!f.own) shown.push_back(f.frame.numbers.number);
  }
  std::sort(shown.begin(), shown.end());
  for (size_t i = 0; i < shown.size(); ++i) {
    if (shown[i] != expected_ + static_cast<int64_t>(i)) return false;
  }
  return true;
}

bool CarriedStampInference::OwnNumber(const FrameNumbers& read) const {
  // Near stamps judged carried over (a decoder's stale cells, say), a
  // number moved back may be one more of them.
  return read.number < expected_ && shown_.count(read.number) == 0 &&
         frames_ - lastUnread_ > kLendingReach && frames_ - lastCarried_ > kLendingReach;
}

bool CarriedStampInference::CountsOnFromRun(const FrameNumbers& read) const {
  return read.kind == FrameNumbers::Kind::kNumber &&
         read.number == run_.back().frame.numbers.number + 1;
}

bool CarriedStampInference::ShowsAHiddenNumber(const FrameNumbers& read) const {
  return read.kind == FrameNumbers::Kind::kNumber && read.number >= told_.hiddenFrom &&
         read.number < told_.hiddenTo && shown_.count(read.number) == 0;
}

bool CarriedStampInference::StaleRun(std::optional<int64_t> next,
                                     std::optional<int64_t> after) const {
  if (!haveLastRead_ || cells_ < 1) return false;
  std::vector<int64_t> shown;
  for (const OutOfStepFrame& f : run_) {
    if (f.frame.numbers.kind != FrameNumbers::Kind::kNumber) return false;
    shown.push_back(f.frame.numbers.number);
  }
  if (next) shown.push_back(*next);
  // A stamp merely shown again is a repeat's sign, not a stale cell's.
  if (std::all_of(shown.begin(), shown.end(), [&](int64_t n) { return n == lastRead_; })) {
    return false;
  }
  return StaleCellsExplain(shown, lastRead_, expected_, after, cells_);
}

bool CarriedStampInference::ConcealedThenLost(const InferredFrame& read,
                                              std::vector<InferredFrame>* out) {
  if (run_.size() < 2 || read.numbers.kind != FrameNumbers::Kind::kNumber) return false;
  const OutOfStepFrame last = run_.back();
  const auto again = static_cast<int64_t>(run_.size() - 1);
  if (last.frame.numbers.kind != FrameNumbers::Kind::kNumber || last.again ||
      read.numbers.number != last.frame.numbers.number + 1 ||
      last.frame.numbers.number - expected_ <= again) {
    return false;
  }
  int mostChanged = 0;
  for (size_t i = 0; i + 1 < run_.size(); ++i) {
    if (!run_[i].again) return false;
    mostChanged = std::max(mostChanged, run_[i].changed);
  }
  run_.pop_back();
  ResolveRun(true, !ProvenCopies(mostChanged, last.changed), out);
  Emit(last.frame, out);
  Emit(read, out);
  return true;
}

void CarriedStampInference::Add(const FrameNumbers& read, int changed,
                                std::vector<InferredFrame>* out) {
  if (told_.waiting) {
    // The frame after the one that told: a number the run was to have
    // hidden, shown as a frame's own, makes the run a reorder.
    told_.waiting = false;
    if (ShowsAHiddenNumber(read)) {
      ResolveRun(false, false, out);
    } else {
      ResolveRun(told_.straysCarried, told_.repeatsCarried, out);
    }
    // Behind the run's stamps when they were frames moved forward.
    Emit(told_.frame, out, OwnNumber(told_.frame.numbers));
  }
  const InferredFrame frame{frames_++, read};
  const bool number = read.kind == FrameNumbers::Kind::kNumber;
  const std::optional<int64_t> before = lastAdded_;
  lastAdded_ = number ? std::optional<int64_t>(read.number) : std::nullopt;
  if (!run_.empty()) {
    if (ConcealedThenLost(frame, out)) return;
    const bool tells = TellsForRun(read);
    if (tells || read.kind == FrameNumbers::Kind::kUnreadable) {
      const int64_t strays = Strays();
      int mostChanged = 0;  // of the repeats
      for (const OutOfStepFrame& f : run_) {
        if (f.again && !f.own) mostChanged = std::max(mostChanged, f.changed);
      }
      const int64_t hid = read.number - expected_;
      // Strays are carried over unless they are the hidden numbers
      // reordered; repeats when they hid numbers too, unless copies.
      const bool reordered =
          tells && strays > 0 && hid == NotOwn() && RunIsHiddenNumbersReordered();
      const bool repeatsHid = !tells || hid > strays;
      const bool repeatsCarried = repeatsHid && !reordered && !ProvenCopies(mostChanged, changed);
      const bool ahead = std::any_of(run_.begin(), run_.end(), [&](const OutOfStepFrame& f) {
        return !f.again && !f.own && f.frame.numbers.number > expected_;
      });
      if (tells && !reordered && ahead) {
        // Stamps ahead of the numbers may be a later frame's carried over,
        // or later frames moved forward: the next frame tells which.
        told_ = {true, frame, true, repeatsCarried, expected_, expected_ + hid};
        return;
      }
      ResolveRun(!reordered, repeatsCarried, out);
      // The frame that told is taken as read, in step or not.
      Emit(frame, out);
      return;
    }
    // Stamps with stale cells are carried over once a number in step
    // follows, and kept back while they may be.
    if (number && StaleRun(std::nullopt, read.number)) {
      ResolveRun(true, true, out);
      Emit(frame, out);
      return;
    }
    if (number && run_.size() < kMaxRun && StaleRun(read.number, std::nullopt)) {
      Extend(frame, changed, before);
      return;
    }
    if (number && run_.size() < kMaxRun && !CountsOnFromRun(read)) {
      Extend(frame, changed, before);
      return;
    }
    const bool stale = StaleRun(std::nullopt, std::nullopt);
    ResolveRun(stale, stale, out);
  }
  if (OutOfStep(read) && OwnNumber(read)) {
    Emit(frame, out, true);
    return;
  }
  if (OutOfStep(read)) {
    Extend(frame, changed, before);
    return;
  }
  Emit(frame, out);
}

void CarriedStampInference::GiveTold(std::vector<InferredFrame>* out) {
  if (told_.waiting) {
    told_.waiting = false;
    ResolveRun(told_.straysCarried, told_.repeatsCarried, out);
    Emit(told_.frame, out, OwnNumber(told_.frame.numbers));
  }
}

void CarriedStampInference::Finish(std::vector<InferredFrame>* out) {
  GiveTold(out);
  // Stamps that may be stale are not taken for numbers at the end either.
  const bool stale = !run_.empty() && StaleRun(std::nullopt, std::nullopt);
  ResolveRun(stale, stale, out);
}

void CarriedStampInference::Interrupt(std::vector<InferredFrame>* out) {
  GiveTold(out);
  // No frame will tell what the run was: its stamps prove nothing.
  ResolveRun(true, true, out);
}

void CarriedStampInference::Extend(const InferredFrame& frame, int changed,
                                   std::optional<int64_t> beforeShown) {
  const bool again = havePrevious_ && frame.numbers.number == previous_;
  run_.push_back({frame, changed, again, OwnNumber(frame.numbers),
                  !again && beforeShown == frame.numbers.number});
}

void CarriedStampInference::ResolveRun(bool straysCarried, bool repeatsCarried,
                                       std::vector<InferredFrame>* out) {
  std::vector<OutOfStepFrame> run;
  run.swap(run_);
  const int64_t expected = expected_;
  int64_t hidden = 0;
  for (OutOfStepFrame& f : run) {
    const bool carried = !f.own && (f.again ? repeatsCarried : straysCarried);
    // A stamp shown again over a picture that clearly moved is no repeated
    // frame's, whether the frame before was read in step or not.
    const bool shownAgain = f.again || (f.againInRun && !f.own);
    if (carried || (shownAgain && ClearlyMoved(f.changed))) {
      f.frame.numbers.kind = FrameNumbers::Kind::kReused;
    }
    hidden += carried ? 1 : 0;
    Emit(f.frame, out, f.own);
  }
  // The next frame holds the number after the last read in step, or after
  // those the carried stamps hid.
  if (hidden > 0) {
    expected_ = expected + hidden;
  } else if (havePrevious_) {
    expected_ = previous_ + 1;
  }
}

int64_t CarriedStampInference::Strays() const {
  int64_t strays = 0;
  for (const OutOfStepFrame& f : run_) strays += f.again || f.own ? 0 : 1;
  return strays;
}

int64_t CarriedStampInference::NotOwn() const {
  int64_t count = 0;
  for (const OutOfStepFrame& f : run_) count += f.own ? 0 : 1;
  return count;
}

void CarriedStampInference::Emit(const InferredFrame& frame, std::vector<InferredFrame>* out,
                                 bool own) {
  const FrameNumbers& f = frame.numbers;
  if (own) {
    // A number moved back in the clip leaves what is expected as it was.
    shown_.insert(f.number);
  } else if (f.kind == FrameNumbers::Kind::kUnreadable) {
    lastUnread_ = frame.index;
    havePrevious_ = false;
    ++expected_;
  } else if (f.kind == FrameNumbers::Kind::kReused) {
    // A stamp carried over says nothing of its own frame, which holds the
    // number expected (and lends no stamp of it: it shows another).
    lastCarried_ = frame.index;
    ++expected_;
  } else {
    havePrevious_ = true;
    shown_.insert(f.number);
    shown_.insert(f.kind == FrameNumbers::Kind::kFields ? f.bottom : f.number);
    previous_ = f.kind == FrameNumbers::Kind::kFields ? f.bottom : f.number;
    haveLastRead_ = true;
    lastRead_ = previous_;
    haveExpected_ = true;
    expected_ = previous_ + 1;
  }
  out->push_back(frame);
}

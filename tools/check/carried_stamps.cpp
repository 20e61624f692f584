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
  int64_t strays = 0;
  for (const OutOfStepFrame& f : run_) strays += f.again ? 0 : 1;
  // Repeats may have hidden numbers or not; each stray hid one.
  const int64_t hid = read.number - expected_;
  return hid >= strays && hid <= static_cast<int64_t>(run_.size()) &&
         std::none_of(run_.begin(), run_.end(), [&](const OutOfStepFrame& f) {
           return f.frame.numbers.number == read.number;
         });
}

bool CarriedStampInference::RunIsHiddenNumbersReordered() const {
  std::vector<int64_t> shown;
  for (const OutOfStepFrame& f : run_) shown.push_back(f.frame.numbers.number);
  std::sort(shown.begin(), shown.end());
  for (size_t i = 0; i < shown.size(); ++i) {
    if (shown[i] != expected_ + static_cast<int64_t>(i)) return false;
  }
  return true;
}

bool CarriedStampInference::CountsOnFromRun(const FrameNumbers& read) const {
  return read.kind == FrameNumbers::Kind::kNumber &&
         read.number == run_.back().frame.numbers.number + 1;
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
  const InferredFrame frame{frames_++, read};
  const bool number = read.kind == FrameNumbers::Kind::kNumber;
  if (!run_.empty()) {
    if (ConcealedThenLost(frame, out)) return;
    const bool tells = TellsForRun(read);
    if (tells || read.kind == FrameNumbers::Kind::kUnreadable) {
      int64_t strays = 0;
      int mostChanged = 0;  // of the repeats
      for (const OutOfStepFrame& f : run_) {
        strays += f.again ? 0 : 1;
        if (f.again) mostChanged = std::max(mostChanged, f.changed);
      }
      const int64_t hid = read.number - expected_;
      // Strays are carried over unless they are the hidden numbers
      // reordered; repeats when they hid numbers too, unless copies.
      const bool reordered = tells && strays > 0 && hid == static_cast<int64_t>(run_.size()) &&
                             RunIsHiddenNumbersReordered();
      const bool repeatsHid = !tells || hid > strays;
      ResolveRun(!reordered, repeatsHid && !reordered && !ProvenCopies(mostChanged, changed), out);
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
      Extend(frame, changed);
      return;
    }
    if (number && run_.size() < kMaxRun && !CountsOnFromRun(read)) {
      Extend(frame, changed);
      return;
    }
    const bool stale = StaleRun(std::nullopt, std::nullopt);
    ResolveRun(stale, stale, out);
  }
  if (OutOfStep(read)) {
    Extend(frame, changed);
    return;
  }
  Emit(frame, out);
}

void CarriedStampInference::Finish(std::vector<InferredFrame>* out) {
  // Stamps that may be stale are not taken for numbers at the end either.
  const bool stale = !run_.empty() && StaleRun(std::nullopt, std::nullopt);
  ResolveRun(stale, stale, out);
}

void CarriedStampInference::Extend(const InferredFrame& frame, int changed) {
  run_.push_back({frame, changed, havePrevious_ && frame.numbers.number == previous_});
}

void CarriedStampInference::ResolveRun(bool straysCarried, bool repeatsCarried,
                                       std::vector<InferredFrame>* out) {
  std::vector<OutOfStepFrame> run;
  run.swap(run_);
  const int64_t expected = expected_;
  int64_t hidden = 0;
  for (OutOfStepFrame& f : run) {
    const bool carried = f.again ? repeatsCarried : straysCarried;
    if (carried || (f.again && ClearlyMoved(f.changed))) {
      f.frame.numbers.kind = FrameNumbers::Kind::kReused;
    }
    hidden += carried ? 1 : 0;
    Emit(f.frame, out);
  }
  // The next frame holds the number after the last read in step, or after
  // those the carried stamps hid.
  if (hidden > 0) {
    expected_ = expected + hidden;
  } else if (havePrevious_) {
    expected_ = previous_ + 1;
  }
}

void CarriedStampInference::Emit(const InferredFrame& frame, std::vector<InferredFrame>* out) {
  const FrameNumbers& f = frame.numbers;
  if (f.kind == FrameNumbers::Kind::kUnreadable) {
    havePrevious_ = false;
    ++expected_;
  } else if (f.kind == FrameNumbers::Kind::kReused) {
    // A stamp carried over says nothing of its own frame, which holds the
    // number expected.
    ++expected_;
  } else {
    havePrevious_ = true;
    previous_ = f.kind == FrameNumbers::Kind::kFields ? f.bottom : f.number;
    haveLastRead_ = true;
    lastRead_ = previous_;
    haveExpected_ = true;
    expected_ = previous_ + 1;
  }
  out->push_back(frame);
}

#include "tools/stampel/read_ahead.h"

#include <algorithm>
#include <utility>

namespace {

// Frames enough for the search of the first frames at 1080p, never so many
// that a large picture takes much memory.
constexpr size_t kMinFrames = 2;
constexpr size_t kMaxFrames = 16;

// The lock for a scope.
class Locked {
 public:
  explicit Locked(platform::Beside& beside) : beside_(beside) { beside_.Lock(); }
  ~Locked() { beside_.Unlock(); }
  Locked(const Locked&) = delete;
  Locked& operator=(const Locked&) = delete;

 private:
  platform::Beside& beside_;
};

}  // namespace

ReadAhead::ReadAhead(FrameReader& reader, bool ahead, size_t budget) : reader_(reader) {
  if (!ahead) return;
  const size_t frameBytes = std::max<size_t>(reader.GetPicture().frameBytes, 1);
  ring_.resize(std::clamp(budget / frameBytes, kMinFrames, kMaxFrames));
  threaded_ = beside_.Start([this] { Run(); });
}

ReadAhead::~ReadAhead() {
  if (!threaded_) return;
  bool ended;
  {
    Locked locked(beside_);
    quit_ = true;
    ended = ended_;
    beside_.Notify();
  }
  // The program leaves early: the thread may wait on a source that sends
  // nothing more.
  if (!ended) platform::EndReads();
}

const VideoFrame* ReadAhead::Next(int n, const LumaRowPlan& plan) {
  if (!threaded_) {
    held_ = PVideoFrame();
    if (platform::StopRequested()) return nullptr;
    reader_.KeepRows(plan.For(n));
    held_ = reader_.Next(n, pool_);
    return held_.get();
  }
  Locked locked(beside_);
  plan_ = plan;
  if (given_) {
    head_ = (head_ + 1) % ring_.size();
    --count_;
    given_ = false;
    beside_.Notify();
  }
  while (count_ == 0 && !ended_) beside_.Wait();
  if (count_ == 0) {
    if (error_) std::rethrow_exception(std::exchange(error_, nullptr));
    return nullptr;
  }
  given_ = true;
  return ring_[head_].get();
}

void ReadAhead::Run() {
  for (int n = 0;; ++n) {
    size_t slot;
    {
      Locked locked(beside_);
      while (count_ == ring_.size() && !quit_) beside_.Wait();
      if (quit_) break;
      slot = (head_ + count_) % ring_.size();
      // A frame the caller let go: its storage goes back to the pool.
      ring_[slot] = PVideoFrame();
      reader_.KeepRows(plan_.For(n));
    }
    PVideoFrame frame;
    std::exception_ptr error;
    try {
      if (!platform::StopRequested()) frame = reader_.Next(n, pool_);
    } catch (...) {
      error = std::current_exception();
    }
    Locked locked(beside_);
    if (!frame) {
      ended_ = true;
      error_ = error;
      beside_.Notify();
      break;
    }
    ring_[slot] = std::move(frame);
    ++count_;
    beside_.Notify();
  }
}

#include "tools/stampel/progress.h"

#include <cstdio>

#include "host/local/platform/platform.h"

namespace {

constexpr auto kInterval = std::chrono::milliseconds(250);

}  // namespace

Progress::Progress(int64_t total, bool enabled)
    : total_(total),
      shown_(enabled && platform::IsTerminal(platform::kStandardError)),
      start_(Clock::now()),
      nextDraw_(start_) {}

Progress::~Progress() {
  Finish();
}

void Progress::Done(int frames) {
  if (!shown_) return;
  done_ = frames;
  const Clock::time_point now = Clock::now();
  if (now < nextDraw_ && frames != total_) return;
  nextDraw_ = now + kInterval;
  Draw(frames);
}

void Progress::Draw(int frames) {
  const double seconds = std::chrono::duration<double>(Clock::now() - start_).count();
  const double fps = seconds > 0 ? frames / seconds : 0.0;
  if (total_ >= 0) {
    std::fprintf(stderr, "\rstampel: %d/%lld frames, %.1f fps ", frames,
                 static_cast<long long>(total_), fps);
  } else {
    std::fprintf(stderr, "\rstampel: %d frames, %.1f fps ", frames, fps);
  }
  std::fflush(stderr);
  drawn_ = frames;
}

void Progress::Finish() {
  if (!shown_) return;
  // The last count, which a stream of unknown length draws only here.
  if (done_ > 0 && done_ != drawn_) Draw(done_);
  if (drawn_ >= 0) std::fputc('\n', stderr);
  std::fflush(stderr);
  shown_ = false;
}

/*
 * Shows a one-line frame count and rate on standard error, rewritten in place after a carriage
 * return. This happens only when enabled and standard error is a terminal. Done records the count
 * and redraws at most four times a second, or at once on reaching the total. Clear blanks the line
 * so that other text can be printed. Finish, which the destructor also runs, draws the last count
 * and ends the line, after which nothing more is shown.
 */
#include "tools/stampel/progress.h"

#include <cstdio>

#include "host/local/platform/platform.h"

namespace {

// At most four lines a second.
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

void Progress::Done(int64_t frames) {
  Done(frames, nullptr);
}

void Progress::Done(int64_t frames, const std::function<std::string()>& detail) {
  if (!shown_) return;
  done_ = frames;
  const Clock::time_point now = Clock::now();
  // The final frame of a known total is drawn at once. With an unknown total (negative), the last
  // count waits for Finish.
  if (now < nextDraw_ && frames != total_) return;
  nextDraw_ = now + kInterval;
  // detail is called only when a line is drawn, so its cost comes at most four times a second.
  if (detail) detail_ = detail();
  Draw(frames);
}

void Progress::Draw(int64_t frames) {
  const double seconds = std::chrono::duration<double>(Clock::now() - start_).count();
  const double fps = seconds > 0 ? static_cast<double>(frames) / seconds : 0.0;
  char line[160];
  int length;
  if (total_ >= 0) {
    length = std::snprintf(line, sizeof line, "stampel: %lld/%lld frames, %.1f fps",
                           static_cast<long long>(frames), static_cast<long long>(total_), fps);
  } else {
    length = std::snprintf(line, sizeof line, "stampel: %lld frames, %.1f fps",
                           static_cast<long long>(frames), fps);
  }
  std::string text(line, length > 0 ? static_cast<size_t>(length) : 0);
  if (!detail_.empty()) text += ", " + detail_;
  text += ' ';
  // Blanks over what a longer line before left.
  const size_t width = text.size();
  // Example: after a 40-character line, a 35-character one gets 5 blanks so nothing old is left on
  // screen.
  if (width < width_) text.append(width_ - width, ' ');
  width_ = width;
  std::fprintf(stderr, "\r%s", text.c_str());
  std::fflush(stderr);
  drawn_ = frames;
}

void Progress::Clear() {
  // drawn_ is -1 when no count is on screen, so there is nothing to blank.
  if (!shown_ || drawn_ < 0 || width_ == 0) return;
  std::fprintf(stderr, "\r%*s\r", static_cast<int>(width_), "");
  std::fflush(stderr);
  width_ = 0;
  drawn_ = -1;
}

void Progress::Finish() {
  if (!shown_) return;
  // The last count, which a stream of unknown length draws only here.
  if (done_ > 0 && done_ != drawn_) Draw(done_);
  // The newline is written only when a line was drawn, so a run that showed nothing leaves
  // standard error untouched.
  if (drawn_ >= 0) std::fputc('\n', stderr);
  std::fflush(stderr);
  shown_ = false;
}

#include "tools/stampel/checker.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>

#include "filter/stamp_geometry.h"
#include "host/local/platform/platform.h"
#include "tools/check/carried_stamps.h"
#include "tools/check/check_settings.h"
#include "tools/check/locate_stamp.h"
#include "tools/check/luma_view.h"
#include "tools/check/stamp_set.h"
#include "tools/check/stream_time.h"
#include "tools/stampel/check_reports.h"
#include "tools/stampel/failure.h"
#include "tools/stampel/progress.h"
#include "tools/stampel/read_ahead.h"

namespace {

// The least wait for an event after the frame that shows it, in frames;
// a second of video when that is more.
constexpr int64_t kEventDelayFrames = 25;
// Frames out of step are held less than that while they may be carried over.
static_assert(CarriedStampInference::kMaxRun < kEventDelayFrames);
// Frames read from a pipe ahead of the check, in bytes: some 4 frames of
// 1080p, while the first ones are searched.
constexpr size_t kReadAheadBytes = size_t{12} << 20;

}  // namespace

int RunCheck(const Options& options, FrameReader& reader, const InStream& input) {
  const std::string& inputName = input.Name();
  const Picture& picture = reader.GetPicture();
  const VideoInfo vi = VideoInfoOf(picture, options.frames.value_or(0), reader.FpsNumerator(),
                                   reader.FpsDenominator());
  // The picture may have been scaled since it was stamped: only one too
  // small for the cells at the least scale read is refused.
  if (options.frames) {
    const int digits = StampDigits(*options.frames, options.offset.value_or(0));
    if (vi.width < digits * kCellPixels * kMinStampScale ||
        vi.height < kStampRows * kMinStampScale) {
      Fail(inputName + " is too small for a stamp of " + std::to_string(digits) +
           " digits, even at a third of its size");
    }
  }
  const FrameRate rate{reader.FpsNumerator(), reader.FpsDenominator()};
  CheckSettings settings;
  settings.start = options.offset;
  settings.expectedFrames = options.frames;
  settings.left = options.left;
  settings.rate = rate;
  settings.maxWait = std::max<int64_t>(FramesIn(1.0, rate), kEventDelayFrames);
  // The streaming forms tell a long unreadable run as it goes; the one JSON
  // document is read whole.
  if (!options.json) settings.reportRunsAfter = settings.maxWait;
  // The page's file is opened first: a path it cannot be written to stops
  // the check before any frame is read. It is written under a name of its
  // own and takes the path's place only when complete.
  std::unique_ptr<OutStream> pageFile;
  if (!options.report.empty()) pageFile = OutStream::Open(options.report, input);
  Progress progress(options.frames.value_or(-1), !options.quiet);
  CheckReports reports(options, inputName, rate, &progress);
  StampSet check(settings, vi.width, vi.height, &reports);
  // The chroma of a frame is never looked at: it is not copied in; nor are
  // the luma rows the check does not look at once its stamp is settled.
  reader.KeepLumaOnly();
  ReadAhead frames(reader, !input.IsFile(), kReadAheadBytes);
  // A stop asked for ends the input; so does a source that went away, even
  // inside a frame: the report covers every frame read whole.
  for (int n = 0;; ++n) {
    const VideoFrame* frame = nullptr;
    try {
      frame = frames.Next(n, check.RowsAhead());
    } catch (const InputCutShort& cut) {
      if (!platform::StopRequested()) {
        progress.Clear();
        std::fprintf(stderr, "stampel: %s; the frames before it are checked\n", cut.what());
      }
    }
    if (!frame) break;
    check.Frame(LumaViewOf(*frame, vi));
    progress.Done(n + 1, [&] { return reports.Line(n + 1); });
  }
  const int exitStatus = check.Finish();
  if (pageFile) {
    pageFile->Write(reports.Page().data(), reports.Page().size());
    pageFile->Close();
  }
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) Fail("cannot write the report");
  return exitStatus;
}

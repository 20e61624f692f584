#include "tools/stampel/checker.h"

#include <cstdio>
#include <memory>
#include <optional>

#include "filter/stamp_geometry.h"
#include "tools/check/check_settings.h"
#include "tools/check/locate_stamp.h"
#include "tools/check/luma_view.h"
#include "tools/check/report_html.h"
#include "tools/check/report_json.h"
#include "tools/check/report_text.h"
#include "tools/check/sink_pair.h"
#include "tools/check/stamp_check.h"
#include "tools/stampel/failure.h"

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
  CheckSettings settings;
  settings.start = options.offset;
  settings.expectedFrames = options.frames;
  settings.left = options.left;
  TextReport text(stdout);
  JsonReport json(stdout);
  CheckSink* sink = options.json ? static_cast<CheckSink*>(&json) : &text;
  // The page's file is opened first: a path it cannot be written to stops
  // the check before any frame is read. It is written under a name of its
  // own and takes the path's place only when complete.
  std::unique_ptr<OutStream> pageFile;
  std::optional<HtmlReport> html;
  std::optional<SinkPair> both;
  if (!options.report.empty()) {
    pageFile = OutStream::Open(options.report, input);
    html.emplace(inputName, options.left);
    sink = &both.emplace(sink, &*html);
  }
  StampCheck check(settings, vi.width, vi.height, sink);
  FramePool pool(0);
  for (int n = 0;; ++n) {
    const PVideoFrame frame = reader.Next(n, pool);
    if (!frame) break;
    check.Frame(LumaViewOf(*frame.get(), vi));
  }
  const int status = CheckExitStatus(check.Finish().summary);
  if (pageFile) {
    pageFile->Write(html->Page().data(), html->Page().size());
    pageFile->Close();
  }
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) Fail("cannot write the report");
  return status;
}

// The reports a check writes, for one stamp or several: the text, --json or
// --json-lines report on standard output, the HTML page when asked for, and
// the status line on a terminal, each stamp's findings passed to them as
// the check makes them.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tools/check/check_sink.h"
#include "tools/check/report_html.h"
#include "tools/check/report_json.h"
#include "tools/check/report_text.h"
#include "tools/check/sink_pair.h"
#include "tools/check/stamp_set_sink.h"
#include "tools/check/stream_time.h"
#include "tools/stampel/check_status.h"
#include "tools/stampel/options.h"
#include "tools/stampel/progress.h"

class CheckReports : public StampSetSink {
 public:
  // progress must outlive the reports.
  CheckReports(const Options& options, std::string inputName, FrameRate rate, Progress* progress);
  ~CheckReports() override;

  CheckSink* Whole() override;
  void Layout(const StampLayout& layout) override;
  CheckSink* Stamp(int stamp) override;
  void Finish(const std::vector<CheckResult>& results) override;

  // The status line's text (see CheckStatus::Line); with several stamps,
  // their count and all their events.
  std::string Line(int64_t frames) const;
  // The HTML page, when asked for, once the check is finished.
  const std::string& Page() const;

 private:
  // One check's reports: the one on standard output, the page's part.
  struct Reports {
    std::unique_ptr<CheckSink> report;
    std::optional<HtmlReport> html;
    std::optional<SinkPair> both;
    std::optional<CheckStatus> status;
  };
  // label and tag name one of several stamps (empty for one).
  std::unique_ptr<Reports> Make(const std::string& label, const std::string& tag);

  const Options& options_;
  std::string inputName_;
  FrameRate rate_;
  Progress* progress_;
  std::unique_ptr<Reports> whole_;
  std::optional<StampLayout> layout_;
  std::vector<std::unique_ptr<Reports>> stamps_;
  std::string page_;
};

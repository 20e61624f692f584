/*
 * Builds the sinks a check writes to and turns their findings into closing output. Each Reports
 * chains a standard-output report chosen by options (JSON, JSON lines or text), an HTML report
 * joined to it by a SinkPair when a page is asked for, and a CheckStatus in front. Whole makes one
 * chain for the input, and Layout makes one per stamp; Layout must come before Stamp and Finish,
 * which index those chains and read the layout.
 */
#include "tools/stampel/check_reports.h"

#include <cstdio>
#include <utility>

#include "tools/check/format.h"
#include "tools/check/html_page.h"
#include "tools/check/report_json_lines.h"
#include "tools/check/report_stamps.h"

CheckReports::CheckReports(const Options& options, std::string inputName, FrameRate rate,
                           Progress* progress)
    : options_(options), inputName_(std::move(inputName)), rate_(rate), progress_(progress) {}

CheckReports::~CheckReports() = default;

std::unique_ptr<CheckReports::Reports> CheckReports::Make(const std::string& label,
                                                          const std::string& tag) {
  auto reports = std::make_unique<Reports>();
  if (options_.json) {
    // Several stamps' documents are written as one at the end.
    reports->report = std::make_unique<JsonReport>(label.empty() ? stdout : nullptr);
  } else if (options_.jsonLines) {
    reports->report = std::make_unique<JsonLinesReport>(stdout, rate_, tag);
  } else {
    reports->report = std::make_unique<TextReport>(stdout, rate_, label);
  }
  CheckSink* sink = reports->report.get();
  if (!options_.report.empty()) {
    reports->html.emplace(inputName_, options_.left);
    // The pair points into this heap-held Reports, so its pointers stay valid as stamps_ grows.
    sink = &reports->both.emplace(sink, &*reports->html);
  }
  reports->status.emplace(sink, progress_, rate_);
  return reports;
}

CheckSink* CheckReports::Whole() {
  // Made once, with empty label and tag, on the first call.
  if (!whole_) whole_ = Make("", "");
  return &*whole_->status;
}

void CheckReports::Layout(const StampLayout& layout) {
  layout_ = layout;
  progress_->Clear();
  if (options_.jsonLines) {
    // substr(1) drops LayoutJson's opening brace so the kind field leads the same object.
    std::fputs(("{\"kind\": \"layout\", " + LayoutJson(layout).substr(1) + "\n").c_str(), stdout);
    std::fflush(stdout);
  } else if (!options_.json) {
    for (const std::string& line : LayoutLines(layout)) std::printf("%s\n", line.c_str());
    std::fflush(stdout);
  }
  for (size_t i = 0; i < layout.stamps.size(); ++i) {
    const int stamp = static_cast<int>(i);
    // Indexed like layout.stamps, so Stamp(i) and results[i] in Finish match.
    stamps_.push_back(Make(StampLabel(layout, stamp), StampTag(layout, stamp)));
  }
}

CheckSink* CheckReports::Stamp(int stamp) {
  return &*stamps_[static_cast<size_t>(stamp)]->status;
}

void CheckReports::Finish(const std::vector<CheckResult>& results) {
  const StampLayout& layout = *layout_;
  const int exitStatus = WorstExitStatus(results);
  if (options_.json) {
    std::vector<std::string> documents;
    for (const auto& reports : stamps_) {
      // The cast holds: with json set, Make built a JsonReport for every chain.
      documents.push_back(static_cast<const JsonReport&>(*reports->report).Document());
    }
    std::fputs(StampsJson(layout, documents, exitStatus).c_str(), stdout);
  } else if (!options_.jsonLines) {
    // Each stamp's closing lines, in a section of its own.
    for (size_t i = 0; i < stamps_.size(); ++i) {
      std::printf("%s\n", StampTitle(layout, static_cast<int>(i), results[i]).c_str());
      for (const std::string& line :
           static_cast<const TextReport&>(*stamps_[i]->report).Closing()) {
        std::printf("  %s\n", line.c_str());
      }
    }
  }
  std::fflush(stdout);
  if (!options_.report.empty()) {
    std::vector<StampSection> sections;
    for (size_t i = 0; i < stamps_.size(); ++i) {
      const HtmlReport& html = *stamps_[i]->html;
      sections.push_back({StampTitle(layout, static_cast<int>(i), results[i]), &html.Head(),
                          &html.TimelineOf(), &html.Crops()});
    }
    page_ = RenderStampsReport(inputName_, LayoutPhrase(layout), exitStatus, sections);
  }
}

std::string CheckReports::Line(int64_t frames) const {
  // Without a layout, this is the whole check's line, or empty before Whole was called.
  if (stamps_.empty()) return whole_ ? whole_->status->Line(frames) : std::string();
  int64_t events = 0;
  for (const auto& reports : stamps_) events += reports->status->Events();
  // Two stamps with three events give, say, "00:00:10.000, 2 stamps, 3 events".
  return StreamTime(frames, rate_) + Format(", %zu stamps, %lld event%s", stamps_.size(),
                                            static_cast<long long>(events), events == 1 ? "" : "s");
}

const std::string& CheckReports::Page() const {
  // After a layout, this is the combined page Finish rendered; otherwise it is the whole check's
  // page, or the empty page_ when there is none.
  if (layout_ || !whole_ || !whole_->html) return page_;
  return whole_->html->Page();
}

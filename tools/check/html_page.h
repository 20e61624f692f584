// The check's report as one HTML page that needs nothing else to be seen:
// the input, the stamp's geometry, the verdict and the counts at the top;
// a timeline of the whole input in SVG; then the stamp's region in the
// frames around each event, as PNG in data: URIs, and a list of events
// that leads to them. No scripts, fonts or files from elsewhere.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/check/crop_keeper.h"
#include "tools/check/report_timeline.h"

struct ReportCount {
  std::string key;    // the JSON report's name for it
  std::string label;  // in words
  int64_t value;
};

struct ReportHead {
  std::string input;
  std::vector<std::string> stamps;  // each stamp found, in words
  std::string verdict;
  int exitStatus = 0;
  std::vector<ReportCount> counts;
  std::vector<std::string> notes;  // the report's closing lines (ranges, frame count)
};

std::string RenderReport(const ReportHead& head, const Timeline& timeline, const CropKeeper& crops);

// One of several stamps' checks, as a section of one page.
struct StampSection {
  std::string title;  // "stamp 2 of 4: top right quarter, block at 1272,706"
  const ReportHead* head;
  const Timeline* timeline;
  const CropKeeper* crops;
};

// The page of several stamps' checks: the input, the layout in words and
// the worst exit status at the top, then a section for each stamp, whose
// events' ids start with "stamp-N-".
std::string RenderStampsReport(const std::string& input, const std::string& layout, int exitStatus,
                               const std::vector<StampSection>& stamps);

// Text made safe for HTML, in elements and in quoted attributes.
std::string HtmlEscaped(const std::string& text);

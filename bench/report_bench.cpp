// What stampel --check --report costs in process, on a 1920x1080 luma
// picture with a six-cell stamp settled on at its bottom right:
//   report_frame   a frame with no event: its crop taken and kept in the
//                  ring, its read fed to the timeline (read_frame, the
//                  reading of the same picture, for scale)
//   report_events  N frames each with an event, then the page rendered:
//                  ns_per_event spreads all of it over the events, and
//                  page_bytes is the page's size; past the first 200 events
//                  only a count is kept, so the cost an event is bounded
//   report_page    100,000 frames with an event every 500 (200 events), the
//                  page's size for the README
// Without --report the check makes none of this: no crop, no timeline.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "tools/check/grey_reader.h"
#include "tools/check/luma_view.h"
#include "tools/check/report_html.h"

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;

// A busy picture (the worst case for the crops' PNGs) and a stamp's place.
struct Picture {
  std::vector<uint8_t> luma;
  LumaView view;
  FoundStamp stamp;

  Picture() : luma(static_cast<size_t>(kWidth) * kHeight) {
    std::mt19937 random(7);
    for (uint8_t& v : luma) v = static_cast<uint8_t>(random());
    view = LumaView{luma.data(), kWidth, kHeight, 0, kWidth, 1, false};
    stamp.cells = 6;
    stamp.left = kWidth - 2 - 6 * stamp.CellWidth();
    stamp.top = kHeight - stamp.CellHeight();
  }
};

const Picture& ThePicture() {
  static const Picture picture;
  return picture;
}

SequenceEvent SkipAt(int64_t frame) {
  return {SequenceEvent::Kind::kSkip, frame, frame + 2, frame, frame};
}

SettledStamp Settled(const Picture& p) {
  SettledStamp stamp;
  stamp.geometry = p.stamp;
  stamp.width = kWidth;
  stamp.height = kHeight;
  return stamp;
}

void ReportFrame(benchmark::State& state) {
  const Picture& p = ThePicture();
  HtmlReport report("clip.y4m", false);
  report.Stamp(Settled(p));
  int64_t n = 0;
  for (auto _ : state) {
    report.Picture(n, p.view);
    report.Frame({n, {FrameNumbers::Kind::kNumber, n, 0}, nullptr});
    ++n;
  }
}

void ReadFrame(benchmark::State& state) {
  const Picture& p = ThePicture();
  const GreyReader reader(p.stamp, kWidth, kHeight);
  for (auto _ : state) benchmark::DoNotOptimize(reader.Read(p.view));
}

// frames frames, an event at every spacing-th, then the page.
size_t Run(const Picture& p, int64_t frames, int64_t spacing) {
  HtmlReport report("clip.y4m", false);
  report.Stamp(Settled(p));
  for (int64_t f = 0; f < frames; ++f) {
    report.Picture(f, p.view);
    report.Frame({f, {FrameNumbers::Kind::kNumber, f, 0}, nullptr});
    if (f % spacing == 0) report.Event(SkipAt(f));
  }
  CheckResult result;
  result.summary.framesRead = frames;
  report.Finish(result);
  return report.Page().size();
}

void ReportEvents(benchmark::State& state) {
  const Picture& p = ThePicture();
  const int64_t events = state.range(0);
  size_t bytes = 0;
  for (auto _ : state) bytes = Run(p, events, 1);
  state.counters["ns_per_event"] = benchmark::Counter(
      static_cast<double>(events),
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  state.counters["page_bytes"] = static_cast<double>(bytes);
}

void ReportPage(benchmark::State& state) {
  const Picture& p = ThePicture();
  size_t bytes = 0;
  for (auto _ : state) bytes = Run(p, 100000, 500);
  state.counters["page_bytes"] = static_cast<double>(bytes);
}

BENCHMARK(ReportFrame);
BENCHMARK(ReadFrame);
BENCHMARK(ReportEvents)->Arg(10)->Arg(200)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(ReportPage)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();

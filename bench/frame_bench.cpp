// What a frame costs in the project's own host, for every pixel type at three
// picture sizes, with the plugin module loaded and called as a frame server
// loads and calls it:
//   stamp         Stampel over an unshared frame: the stamping alone
//   stamp_shared  Stampel over a shared frame: the host's copy plus stamping
//   copy          the host's copy of a shared frame alone (MakeWritable)
//   passthrough   the source alone: a frame handed out and released
//   read          reading a stamped frame's number back (GreyReader::Read on
//                 the place a StampLocator settled on)
//   locate        searching one stamped 4:2:0 frame for the stamp (LocateStamp)
//   search_window a search beyond the edges of a 1920x1080 screen capture
//                 showing the stamped frame at half size at (200, 150) over a
//                 busy desktop (larger scales at the edges, two corners inside)
//   search_blind  the same over the desktop alone: a frame's whole budget
//                 spent, nothing found
//                 Both report cpu_per_megapixel, CPU seconds per megapixel
//                 searched.
//   settle        all a StampLocator does until it settles on consecutive
//                 stamped frames: the search, the confirmations and the
//                 refinement under each kernel; frames_offered says how many
//                 frames it took
// Every case reports allocs_per_frame, heap allocations per frame (after one
// warm-up frame), and the picture's pixels and stored bytes.
//
// Two paired cases time the comparisons the limits are stated in, by running
// both sides alternately in one loop, so that both meet the same load on a
// shared machine:
//   pair_growth   stamping an unshared 3840x2160 frame against a 720x480 one
//   pair_shared   stamp_shared against copy, at one size
//   pair_read     stamping an unshared 1920x1080 frame against reading a 4:2:0
//                 frame back at 1920x1080, 1280x720 and 640x360
//   pair_judge    the same against all stampel --check does with a frame once
//                 the stamp is settled: the whole picture and each field read
//   pair_locate   the same against a search of one frame
//   pair_settle   the same against a whole settling (see settle); its
//                 per_frame_ns and per_frame_ratio spread that over the
//                 frames a --check of 1000 frames reads
// They report the median time per frame of each side and the ratio.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "bench/alloc_count.h"
#include "bench/still_clip.h"
#include "host/local/environment.h"
#include "host/local/plugin_library.h"
#include "host/local/source_clip.h"
#include "tools/check/grey_reader.h"
#include "tools/check/locate_stamp.h"
#include "tools/check/luma_view.h"
#include "tools/check/stamp_search.h"

namespace {

struct PixelType {
  const char* name;
  uint32_t value;
};

constexpr PixelType kPixelTypes[] = {
    {"RGB24", CS_BGR24}, {"RGB32", CS_BGR32}, {"YUY2", CS_YUY2},
    {"YV12", CS_YV12},   {"I420", CS_I420},
};

struct PictureSize {
  int width;
  int height;
};

constexpr PictureSize kSizes[] = {{720, 480}, {1920, 1080}, {3840, 2160}};
// Where reading back is set beside stamping.
constexpr PictureSize kReadSizes[] = {{1920, 1080}, {1280, 720}, {640, 360}};

// A long clip: six digits per frame.
constexpr int kFrames = 100000;

const PluginLibrary* plugin = nullptr;

void Report(benchmark::State& state, long long allocations, const VideoInfo& vi, int bytes) {
  state.counters["allocs_per_frame"] =
      benchmark::Counter(static_cast<double>(allocations), benchmark::Counter::kAvgIterations);
  state.counters["pixels"] = static_cast<double>(vi.width) * vi.height;
  state.counters["bytes"] = bytes;
}

// True when the digits are in the frame: some byte of the first or last 14
// stored rows (the picture's bottom rows, stored first in RGB and last
// otherwise) differs from the still picture's fill.
bool Stamped(const VideoFrame& frame) {
  for (int y = 0; y < frame.GetHeight(); ++y) {
    if (y == 14) y = frame.GetHeight() - 14;
    const uint8_t* row = frame.GetReadPtr() + static_cast<ptrdiff_t>(y) * frame.GetPitch();
    for (int x = 0; x < frame.GetRowSize(); ++x) {
      if (row[x] != 0x80) return true;
    }
  }
  return false;
}

// Stampel(source) in env, checked: the allocation count must see the
// module's allocations and the filter must draw. Null, with the benchmark
// marked as failed, otherwise.
PClip MakeStampel(benchmark::State& state, LocalEnvironment& env, const PClip& source) {
  const long long beforeCall = AllocationCount();
  const AVSValue args[3] = {source, AVSValue(), AVSValue()};
  PClip filter = env.CallFunction("Stampel", AVSValue(args, 3)).AsClip();
  if (AllocationCount() == beforeCall) {
    state.SkipWithError("the allocation count does not see the module's allocations");
    return PClip();
  }
  if (!Stamped(*filter->GetFrame(7, &env).get())) {
    state.SkipWithError("the filter drew no digits");
    return PClip();
  }
  return filter;
}

void Stamp(benchmark::State& state, uint32_t pixelType, PictureSize size, Sharing sharing) {
  try {
    LocalEnvironment env;
    plugin->Init(&env);
    const VideoInfo vi = MakeVideoInfo(size.width, size.height, pixelType, kFrames);
    auto* still = new StillClip(vi, env, sharing);
    const PClip source(still);
    const PClip filter = MakeStampel(state, env, source);
    if (!filter) return;

    const int copiesBefore = env.CopiesMade();
    const long long before = AllocationCount();
    int n = 0;
    for (auto _ : state) {
      PVideoFrame frame = filter->GetFrame(n, &env);
      benchmark::DoNotOptimize(frame.get());
      if (++n == kFrames) n = 0;
    }
    const long long allocations = AllocationCount() - before;

    const long long copies = env.CopiesMade() - copiesBefore;
    const long long expected = sharing == Sharing::kShared ? state.iterations() : 0;
    if (copies != expected) {
      state.SkipWithError("the host made an unexpected number of copies");
      return;
    }
    Report(state, allocations, vi, still->StorageBytes());
  } catch (const HostError& e) {
    state.SkipWithError(e.what());
  }
}

void Copy(benchmark::State& state, uint32_t pixelType, PictureSize size) {
  LocalEnvironment env;
  const VideoInfo vi = MakeVideoInfo(size.width, size.height, pixelType, kFrames);
  auto* still = new StillClip(vi, env, Sharing::kShared);
  const PClip source(still);
  const PVideoFrame shared = source->GetFrame(0, &env);
  {
    PVideoFrame warmUp = shared;
    env.MakeWritable(&warmUp);
  }

  const long long before = AllocationCount();
  for (auto _ : state) {
    PVideoFrame frame = shared;
    env.MakeWritable(&frame);
    benchmark::DoNotOptimize(frame.get());
  }
  Report(state, AllocationCount() - before, vi, still->StorageBytes());
}

void PassThrough(benchmark::State& state, uint32_t pixelType, PictureSize size) {
  LocalEnvironment env;
  const VideoInfo vi = MakeVideoInfo(size.width, size.height, pixelType, kFrames);
  auto* still = new StillClip(vi, env, Sharing::kUnshared);
  const PClip source(still);
  source->GetFrame(0, &env);

  const long long before = AllocationCount();
  int n = 0;
  for (auto _ : state) {
    PVideoFrame frame = source->GetFrame(n, &env);
    benchmark::DoNotOptimize(frame.get());
    if (++n == kFrames) n = 0;
  }
  Report(state, AllocationCount() - before, vi, still->StorageBytes());
}

double Median(std::vector<double>& values) {
  if (values.empty()) return 0;
  const auto middle = values.begin() + static_cast<ptrdiff_t>(values.size() / 2);
  std::nth_element(values.begin(), middle, values.end());
  return *middle;
}

// Each iteration times a batch of frames of each side, in alternating order;
// reports the median time per frame of each side (first_ns, second_ns) and
// ratio = second / first. Single batches that the scheduler interrupts fall
// outside the median. Sides of very different cost take batches of their
// own sizes, so that both last about as long and meet the same interruptions.
template <class First, class Second>
void Paired(benchmark::State& state, int firstBatch, int secondBatch, First first, Second second) {
  using Clock = std::chrono::steady_clock;
  std::vector<double> firstTimes, secondTimes;
  firstTimes.reserve(static_cast<size_t>(state.max_iterations));
  secondTimes.reserve(static_cast<size_t>(state.max_iterations));
  auto timeBatch = [](int batch, auto& action) {
    const auto start = Clock::now();
    for (int i = 0; i < batch; ++i) action();
    return std::chrono::duration<double, std::nano>(Clock::now() - start).count() / batch;
  };
  bool firstLeads = true;
  for (auto _ : state) {
    if (firstLeads) {
      firstTimes.push_back(timeBatch(firstBatch, first));
      secondTimes.push_back(timeBatch(secondBatch, second));
    } else {
      secondTimes.push_back(timeBatch(secondBatch, second));
      firstTimes.push_back(timeBatch(firstBatch, first));
    }
    firstLeads = !firstLeads;
  }
  const double a = Median(firstTimes);
  const double b = Median(secondTimes);
  state.counters["first_ns"] = a;
  state.counters["second_ns"] = b;
  state.counters["ratio"] = a > 0 ? b / a : 0;
}

template <class First, class Second>
void Paired(benchmark::State& state, int batch, First first, Second second) {
  Paired(state, batch, batch, std::move(first), std::move(second));
}

// A frame fetched through a clip and released, numbered on from n.
auto Fetch(const PClip& clip, LocalEnvironment& env) {
  return [&clip, &env, n = 0]() mutable {
    PVideoFrame frame = clip->GetFrame(n, &env);
    benchmark::DoNotOptimize(frame.get());
    if (++n == kFrames) n = 0;
  };
}

void PairGrowth(benchmark::State& state, uint32_t pixelType) {
  try {
    LocalEnvironment env;
    plugin->Init(&env);
    const PictureSize small = kSizes[0];
    const PictureSize large = kSizes[std::size(kSizes) - 1];
    const PClip smallSource(new StillClip(
        MakeVideoInfo(small.width, small.height, pixelType, kFrames), env, Sharing::kUnshared));
    const PClip largeSource(new StillClip(
        MakeVideoInfo(large.width, large.height, pixelType, kFrames), env, Sharing::kUnshared));
    const PClip smallFilter = MakeStampel(state, env, smallSource);
    const PClip largeFilter = MakeStampel(state, env, largeSource);
    if (!smallFilter || !largeFilter) return;
    // Batches long enough that the clock's own cost is small beside them.
    Paired(state, 64, Fetch(smallFilter, env), Fetch(largeFilter, env));
  } catch (const HostError& e) {
    state.SkipWithError(e.what());
  }
}

void PairShared(benchmark::State& state, uint32_t pixelType, PictureSize size) {
  try {
    LocalEnvironment env;
    plugin->Init(&env);
    const VideoInfo vi = MakeVideoInfo(size.width, size.height, pixelType, kFrames);
    const PClip source(new StillClip(vi, env, Sharing::kShared));
    const PClip filter = MakeStampel(state, env, source);
    if (!filter) return;
    const PVideoFrame shared = source->GetFrame(0, &env);
    auto copy = [&shared, &env] {
      PVideoFrame frame = shared;
      env.MakeWritable(&frame);
      benchmark::DoNotOptimize(frame.get());
    };
    Paired(state, 1, copy, Fetch(filter, env));
  } catch (const HostError& e) {
    state.SkipWithError(e.what());
  }
}

// A stamped clip whose frames are read back as stampel --check reads them:
// the stamp's place settled by a StampLocator over a few frames, then each
// frame read with a GreyReader over the whole picture and one over each
// field. The frames come from a shared source, so each is a copy of its own.
class ReadBack {
 public:
  ReadBack(benchmark::State& state, LocalEnvironment& env, uint32_t pixelType, PictureSize size)
      : vi_(MakeVideoInfo(size.width, size.height, pixelType, kFrames)) {
    still_ = new StillClip(vi_, env, Sharing::kShared);
    const PClip source(still_);
    filter_ = MakeStampel(state, env, source);
    if (!filter_) return;
    StampLocator locator(false);
    for (int n = kFirst; n < kFirst + kMaxOffered && !locator.Settled(); ++n) {
      offered_.push_back(filter_->GetFrame(n, &env));
      locator.Offer(View(offered_.back()));
    }
    if (!locator.SettleNow()) {
      state.SkipWithError("the stamp was not found");
      return;
    }
    const FoundStamp& g = locator.Geometry();
    whole_.emplace_back(g, vi_.width, vi_.height);
    whole_.emplace_back(g.InField(0), vi_.width, (vi_.height + 1) / 2);
    whole_.emplace_back(g.InField(1), vi_.width, vi_.height / 2);
    frame_ = filter_->GetFrame(kFirst, &env);
    if (!Whole(View(frame_)).readable || Whole(View(frame_)).number != kFirst) {
      state.SkipWithError("the stamp did not read back");
    }
  }
  bool Ready() const { return filter_ && !whole_.empty(); }
  const VideoInfo& Info() const { return vi_; }
  int StorageBytes() const { return still_->StorageBytes(); }
  const PVideoFrame& Frame() const { return frame_; }
  LumaView View(const PVideoFrame& frame) const { return LumaViewOf(*frame.get(), vi_); }

  // The whole picture's reading.
  StampReading Whole(const LumaView& view) const { return whole_[0].Read(view); }
  // A new locator settled over the frames the first one took; the frames
  // offered.
  int Settle() const {
    StampLocator locator(false);
    for (const PVideoFrame& frame : offered_) {
      if (locator.Offer(View(frame))) break;
    }
    return locator.SettleNow() ? locator.Tried() : 0;
  }
  // What a frame costs once the stamp is settled: its view, the whole
  // picture's reading and each field's.
  int64_t Judge(const PVideoFrame& frame) const {
    const LumaView view = View(frame);
    int64_t sum = whole_[0].Read(view).number;
    for (int p = 0; p < 2; ++p) sum += whole_[1 + p].Read(view.Field(p)).number;
    return sum;
  }

 private:
  static constexpr int kFirst = 12345;
  static constexpr int kMaxOffered = 12;
  VideoInfo vi_;
  StillClip* still_ = nullptr;
  PClip filter_;
  std::vector<GreyReader> whole_;  // the whole picture, the top field, the bottom field
  PVideoFrame frame_;
  std::vector<PVideoFrame> offered_;  // consecutive frames, as many as settling took
};

// Reads the six digits of one stamped frame again and again, or with search
// searches the frame for the stamp again and again.
void ReadOrLocate(benchmark::State& state, uint32_t pixelType, PictureSize size, bool search) {
  try {
    LocalEnvironment env;
    plugin->Init(&env);
    const ReadBack back(state, env, pixelType, size);
    if (!back.Ready()) return;
    const LumaView view = back.View(back.Frame());

    const long long before = AllocationCount();
    for (auto _ : state) {
      benchmark::DoNotOptimize(search ? LocateStamp(view, false).number : back.Whole(view).number);
    }
    Report(state, AllocationCount() - before, back.Info(), back.StorageBytes());
  } catch (const HostError& e) {
    state.SkipWithError(e.what());
  }
}

// Settles a new StampLocator again and again over the same frames.
void Settle(benchmark::State& state, uint32_t pixelType, PictureSize size) {
  try {
    LocalEnvironment env;
    plugin->Init(&env);
    const ReadBack back(state, env, pixelType, size);
    if (!back.Ready()) return;
    const long long before = AllocationCount();
    int offered = 0;
    for (auto _ : state) offered = back.Settle();
    if (offered == 0) {
      state.SkipWithError("the stamp was not settled");
      return;
    }
    Report(state, AllocationCount() - before, back.Info(), back.StorageBytes());
    state.counters["frames_offered"] = offered;
  } catch (const HostError& e) {
    state.SkipWithError(e.what());
  }
}

// A screen capture of width x height: a busy desktop (fine diagonal stripes
// and noise) and, with window, the frame shown at half size at (x, y).
std::vector<uint8_t> Capture(const LumaView* window, int width, int height, int x, int y) {
  std::vector<uint8_t> luma(static_cast<size_t>(width) * height);
  uint32_t random = 11;
  for (int r = 0; r < height; ++r) {
    for (int c = 0; c < width; ++c) {
      random = random * 1664525u + 1013904223u;
      luma[static_cast<size_t>(r) * width + c] =
          static_cast<uint8_t>(20 + (c + 2 * r) % 9 * 10 + (random >> 28));
    }
  }
  if (!window) return luma;
  for (int r = 0; r < window->height / 2 && r + y < height; ++r) {
    for (int c = 0; c < window->width / 2 && c + x < width; ++c) {
      const int sum = window->At(2 * c, 2 * r) + window->At(2 * c + 1, 2 * r) +
                      window->At(2 * c, 2 * r + 1) + window->At(2 * c + 1, 2 * r + 1);
      luma[static_cast<size_t>(r + y) * width + c + x] = static_cast<uint8_t>((sum + 2) / 4);
    }
  }
  return luma;
}

// A search beyond a capture's edges, with the stamped frame shown inside it
// or not: what one frame's budget (SearchReach) costs.
void SearchBeyond(benchmark::State& state, bool window) {
  try {
    LocalEnvironment env;
    plugin->Init(&env);
    constexpr PictureSize kCapture = {1920, 1080};
    const ReadBack back(state, env, CS_YV12, kCapture);
    if (!back.Ready()) return;
    const LumaView frame = back.View(back.Frame());
    const int width = kCapture.width, height = kCapture.height;
    const std::vector<uint8_t> luma = Capture(window ? &frame : nullptr, width, height, 200, 150);
    const LumaView view{luma.data(), width, height, 0, width, 1, false};
    SearchReach reach;
    reach.larger = true;
    reach.corners = 2;
    if (window && !LocateStamps({view}, false, reach)[0].found) {
      state.SkipWithError("the window's stamp was not found");
      return;
    }
    for (auto _ : state) benchmark::DoNotOptimize(LocateStamps({view}, false, reach)[0].number);
    state.counters["cpu_per_megapixel"] =
        benchmark::Counter(width * height / 1e6, benchmark::Counter::kIsIterationInvariantRate |
                                                     benchmark::Counter::kInvert);
  } catch (const HostError& e) {
    state.SkipWithError(e.what());
  }
}

// What reading back costs beside stamping, alternately in one loop: first
// stamping an unshared frame of kStampedSize, then, at the given size,
//   kRead    the whole picture's reading (GreyReader::Read)
//   kJudge   a frame as --check reads it once the stamp is settled
//   kLocate  a search of one frame (LocateStamp)
//   kSettle  a whole settling of a new StampLocator
enum class ReadSide { kRead, kJudge, kLocate, kSettle };
constexpr PictureSize kStampedSize = {1920, 1080};
constexpr int kSearches = 5;
// The frames a settling's cost is spread over for pair_settle's per-frame
// figures: a --check of this many frames settles once.
constexpr int kCheckedFrames = 1000;

void PairRead(benchmark::State& state, uint32_t pixelType, PictureSize size, ReadSide side) {
  try {
    LocalEnvironment env;
    plugin->Init(&env);
    const PClip stampSource(
        new StillClip(MakeVideoInfo(kStampedSize.width, kStampedSize.height, pixelType, kFrames),
                      env, Sharing::kUnshared));
    const PClip stamping = MakeStampel(state, env, stampSource);
    if (!stamping) return;
    const ReadBack back(state, env, pixelType, size);
    if (!back.Ready()) return;
    const LumaView view = back.View(back.Frame());
    const PVideoFrame& frame = back.Frame();
    auto read = [&] {
      switch (side) {
        case ReadSide::kRead:
          benchmark::DoNotOptimize(back.Whole(view).number);
          break;
        case ReadSide::kJudge:
          benchmark::DoNotOptimize(back.Judge(frame));
          break;
        case ReadSide::kLocate:
          benchmark::DoNotOptimize(LocateStamp(view, false).number);
          break;
        case ReadSide::kSettle:
          benchmark::DoNotOptimize(back.Settle());
          break;
      }
    };
    // Stamping takes a fraction of a microsecond, a reading tens of them, a
    // search or a settling a large part of a second.
    const bool searching = side == ReadSide::kLocate || side == ReadSide::kSettle;
    Paired(state, searching ? 1024 : 64, searching ? 1 : 2, Fetch(stamping, env), read);
    if (side == ReadSide::kSettle) {
      const double perFrame = state.counters["second_ns"] / kCheckedFrames;
      state.counters["per_frame_ns"] = perFrame;
      state.counters["per_frame_ratio"] = perFrame / state.counters["first_ns"];
    }
  } catch (const HostError& e) {
    state.SkipWithError(e.what());
  }
}

std::string SizeName(PictureSize size) {
  return std::to_string(size.width) + "x" + std::to_string(size.height);
}

void RegisterAll() {
  for (const PixelType& type : kPixelTypes) {
    const uint32_t t = type.value;
    for (const PictureSize& size : kSizes) {
      const std::string suffix = std::string("/") + type.name + "/" + SizeName(size);
      benchmark::RegisterBenchmark(("stamp" + suffix).c_str(), [t, size](benchmark::State& s) {
        Stamp(s, t, size, Sharing::kUnshared);
      });
      benchmark::RegisterBenchmark(
          ("stamp_shared" + suffix).c_str(),
          [t, size](benchmark::State& s) { Stamp(s, t, size, Sharing::kShared); });
      benchmark::RegisterBenchmark(("copy" + suffix).c_str(),
                                   [t, size](benchmark::State& s) { Copy(s, t, size); });
      benchmark::RegisterBenchmark(("passthrough" + suffix).c_str(),
                                   [t, size](benchmark::State& s) { PassThrough(s, t, size); });
      benchmark::RegisterBenchmark(("read" + suffix).c_str(), [t, size](benchmark::State& s) {
        ReadOrLocate(s, t, size, false);
      });
      benchmark::RegisterBenchmark(("pair_shared" + suffix).c_str(),
                                   [t, size](benchmark::State& s) { PairShared(s, t, size); });
    }
    benchmark::RegisterBenchmark((std::string("pair_growth/") + type.name + "/" +
                                  SizeName(kSizes[2]) + "_vs_" + SizeName(kSizes[0]))
                                     .c_str(),
                                 [t](benchmark::State& s) { PairGrowth(s, t); });
  }
  benchmark::RegisterBenchmark("search_window/YV12/1920x1080", [](benchmark::State& s) {
    SearchBeyond(s, true);
  })->Iterations(kSearches);
  benchmark::RegisterBenchmark("search_blind/YV12/1920x1080", [](benchmark::State& s) {
    SearchBeyond(s, false);
  })->Iterations(kSearches);
  // Reading back beside stamping, for the 4:2:0 frames a decoder hands over.
  const std::string stamped = SizeName(kStampedSize);
  for (const PictureSize& size : kReadSizes) {
    const std::string suffix = "/YV12/" + SizeName(size);
    const std::string vs = "/YV12/" + SizeName(size) + "_vs_" + stamped;
    // A search takes a large part of a second: a few of them.
    benchmark::RegisterBenchmark(("locate" + suffix).c_str(), [size](benchmark::State& s) {
      ReadOrLocate(s, CS_YV12, size, true);
    })->Iterations(kSearches);
    benchmark::RegisterBenchmark(("pair_read" + vs).c_str(), [size](benchmark::State& s) {
      PairRead(s, CS_YV12, size, ReadSide::kRead);
    });
    benchmark::RegisterBenchmark(("pair_judge" + vs).c_str(), [size](benchmark::State& s) {
      PairRead(s, CS_YV12, size, ReadSide::kJudge);
    });
    benchmark::RegisterBenchmark(("pair_locate" + vs).c_str(), [size](benchmark::State& s) {
      PairRead(s, CS_YV12, size, ReadSide::kLocate);
    })->Iterations(kSearches);
    benchmark::RegisterBenchmark(("settle" + suffix).c_str(), [size](benchmark::State& s) {
      Settle(s, CS_YV12, size);
    })->Iterations(kSearches);
    benchmark::RegisterBenchmark(("pair_settle" + vs).c_str(), [size](benchmark::State& s) {
      PairRead(s, CS_YV12, size, ReadSide::kSettle);
    })->Iterations(kSearches);
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::string error;
  const std::unique_ptr<PluginLibrary> library = PluginLibrary::Open(STAMPEL_PLUGIN_PATH, &error);
  if (!library) {
    std::fprintf(stderr, "stampel_bench: %s\n", error.c_str());
    return 1;
  }
  plugin = library.get();

  RegisterAll();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

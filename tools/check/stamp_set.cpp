#include "tools/check/stamp_set.h"

#include <algorithm>
#include <utility>

#include "tools/check/stamp_search.h"

namespace {

// Frames kept whole while the whole picture's stamp is being settled: more
// than a search keeps pending, after which it has settled or given up.
constexpr size_t kMaxKept = 32;
// And at most this many bytes of them: a very large picture is taken for
// one stamp's sooner than memory grows by gigabytes.
constexpr size_t kMaxKeptBytes = size_t{256} << 20;
// Kept frames a grid is tried on, spread over those kept.
constexpr size_t kGridFrames = 4;

}  // namespace

class StampSet::Gate : public CheckSink {
 public:
  Gate(StampSet* set, CheckSink* out) : set_(set), out_(out) {}

  void Stamp(const SettledStamp& stamp) override {
    if (set_->deciding_ && set_->Decide(stamp.geometry)) closed_ = true;
    if (!closed_) out_->Stamp(stamp);
  }
  void Picture(int64_t index, const LumaView& view) override {
    Pass();
    if (!closed_) out_->Picture(index, view);
  }
  void Frame(const FrameRecord& frame) override {
    Pass();
    if (!closed_) out_->Frame(frame);
  }
  void Event(const SequenceEvent& event) override {
    Pass();
    if (!closed_) out_->Event(event);
  }
  void Finish(const CheckResult& result) override {
    Pass();
    if (!closed_) out_->Finish(result);
  }

 private:
  // Anything told before a stamp is settled is the whole picture's.
  void Pass() {
    if (set_->deciding_) set_->DecideWhole();
  }

  StampSet* set_;
  CheckSink* out_;
  bool closed_ = false;  // the tiles are checked instead
};

int WorstExitStatus(const std::vector<CheckResult>& results) {
  int worst = 0;
  for (const CheckResult& r : results) {
    const int status = CheckExitStatus(r.summary);
    if (status == 3 || (status == 4 && worst == 0)) worst = status;
  }
  return worst;
}

StampSet::StampSet(const CheckSettings& settings, int width, int height, StampSetSink* sink)
    : settings_(settings),
      width_(width),
      height_(height),
      sink_(sink),
      gate_(std::make_unique<Gate>(this, sink->Whole())),
      whole_(std::make_unique<StampCheck>(settings, width, height, gate_.get())) {}

StampSet::~StampSet() = default;

void StampSet::Frame(const LumaView& view) {
  if (!checks_.empty()) {
    for (size_t i = 0; i < checks_.size(); ++i) checks_[i]->Frame(TileView(view, tiles_[i]));
    return;
  }
  // A frame kept is checked from its copy, which a search of the whole
  // picture keeps too instead of copying the frame again.
  const KeptPicture* kept = deciding_ ? Keep(view) : nullptr;
  if (kept) {
    whole_->Frame(kept->view, kept->luma);
  } else {
    whole_->Frame(view);
  }
  if (!layout_.stamps.empty()) StartTiles();
}

int StampSet::Finish() {
  if (whole_) {
    const CheckResult result = whole_->Finish();
    if (layout_.stamps.empty()) return CheckExitStatus(result.summary);
    StartTiles();
  }
  std::vector<CheckResult> results;
  for (const std::unique_ptr<StampCheck>& check : checks_) results.push_back(check->Finish());
  sink_->Finish(results);
  return WorstExitStatus(results);
}

LumaRowPlan StampSet::RowsAhead() const {
  if (deciding_ || !checks_.empty() || !whole_) return LumaRowPlan{};
  return whole_->RowsAhead();
}

const StampSet::KeptPicture* StampSet::Keep(const LumaView& view) {
  const size_t bytes = static_cast<size_t>(view.width) * view.height;
  if (kept_.size() >= kMaxKept || (kept_.size() + 1) * bytes > kMaxKeptBytes ||
      view.firstRow != 0) {
    DecideWhole();
    return nullptr;
  }
  auto luma = std::make_shared<std::vector<uint8_t>>();
  KeptPicture kept;
  kept.view = CopyLumaRows(view, 0, luma.get());
  kept.luma = std::move(luma);
  kept_.push_back(std::move(kept));
  return &kept_.back();
}

bool StampSet::Decide(const FoundStamp& found) {
  deciding_ = false;
  std::vector<LumaView> frames;
  const size_t n = kept_.size();
  const size_t count = std::min(n, kGridFrames);
  for (size_t i = 0; i < count; ++i) {
    frames.push_back(kept_[count == 1 ? n - 1 : i * (n - 1) / (count - 1)].view);
  }
  std::optional<GridFinding> finding = FindGrid(frames, found);
  if (!finding) {
    kept_.clear();
    return false;
  }
  layout_.columns = finding->grid.columns;
  layout_.rows = finding->grid.rows;
  layout_.width = width_;
  layout_.height = height_;
  const std::vector<GridTile> tiles = TilesOf(finding->grid, width_, height_);
  // A tile whose stamp differs (another scale, or blurred past a reading
  // at the found stamp's scale) is searched whole, as its own check would.
  for (size_t i = 0; i < tiles.size(); ++i) {
    if (finding->stamped[i]) continue;
    std::vector<LumaView> views;
    for (const LumaView& frame : frames) views.push_back(TileView(frame, tiles[i]));
    size_t located = 0;
    for (const LocateResult& r : LocateStamps(views, settings_.left)) located += r.found ? 1 : 0;
    finding->stamped[i] = 2 * located > views.size();
  }
  for (size_t i = 0; i < tiles.size(); ++i) {
    const GridTile& t = tiles[i];
    layout_.tiles.push_back({TileName(finding->grid, t.column, t.row), t.x, t.y, t.width, t.height,
                             finding->stamped[i]});
    if (finding->stamped[i]) {
      layout_.stamps.push_back(static_cast<int>(i));
      tiles_.push_back(t);
    }
  }
  return true;
}

void StampSet::DecideWhole() {
  deciding_ = false;
  kept_.clear();
  kept_.shrink_to_fit();
}

void StampSet::StartTiles() {
  sink_->Layout(layout_);
  for (size_t i = 0; i < tiles_.size(); ++i) {
    checks_.push_back(std::make_unique<StampCheck>(settings_, tiles_[i].width, tiles_[i].height,
                                                   sink_->Stamp(static_cast<int>(i))));
  }
  std::vector<KeptPicture> kept;
  kept.swap(kept_);
  for (const KeptPicture& picture : kept) {
    for (size_t i = 0; i < checks_.size(); ++i) {
      checks_[i]->Frame(TileView(picture.view, tiles_[i]));
    }
  }
  whole_.reset();
}

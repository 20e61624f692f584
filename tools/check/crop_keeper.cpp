/*
 * Frames arrive in order, each crop through Offer into a ring and then its read through Label.
 * When a read breaks the plain run, that frame and its neighbours are copied into the ordered
 * pinned_ store before the ring overwrites them. Events take the frames before, at and after them
 * through Find, which looks in the ring first and pinned_ second. An event waits in waiting_ until
 * the frame after it is labelled, or until Finish.
 */
#include "tools/check/crop_keeper.h"

#include <algorithm>
#include <utility>

namespace {

// Whether b is what follows a plainly: the next number, or another
// unreadable frame. Anything else may be reported as an event.
bool Continues(const FrameNumbers& a, const FrameNumbers& b) {
  using Kind = FrameNumbers::Kind;
  if (a.kind == Kind::kUnreadable && b.kind == Kind::kUnreadable) return true;
  return a.kind == Kind::kNumber && b.kind == Kind::kNumber && b.number == a.number + 1;
}

}  // namespace

std::string CropKeeper::LabelOf(const FrameNumbers& read) {
  switch (read.kind) {
    case FrameNumbers::Kind::kNumber:
      return std::to_string(read.number);
    case FrameNumbers::Kind::kFields:
      return std::to_string(read.number) + " / " + std::to_string(read.bottom);
    case FrameNumbers::Kind::kReused:
      return std::to_string(read.number) + " (carried)";
    case FrameNumbers::Kind::kUnreadable:
      break;
  }
  return "unreadable";
}

KeptFrame* CropKeeper::InRing(int64_t frame) {
  if (frame < 0) return nullptr;
  // A slot is reused every kRing frames; the frame check tells an overwritten slot from a kept
  // one.
  KeptFrame& slot = ring_[static_cast<size_t>(frame) % kRing];
  return slot.frame == frame ? &slot : nullptr;
}

void CropKeeper::Offer(int64_t frame, const Crop& crop) {
  KeptFrame& slot = ring_[static_cast<size_t>(frame) % kRing];
  slot.frame = frame;
  // Assigned into the slot's own buffer: no allocation a frame once the
  // ring is full.
  slot.crop.width = crop.width;
  slot.crop.height = crop.height;
  slot.crop.pixels.assign(crop.pixels.begin(), crop.pixels.end());
  slot.labelled = false;
}

void CropKeeper::Pin(int64_t frame) {
  // Label pins overlapping triples with rising frames, so only frames past the last pinned are
  // taken, keeping pinned_ sorted and free of duplicates for Find.
  if (!pinned_.empty() && pinned_.back().frame >= frame) return;
  const KeptFrame* kept = InRing(frame);
  if (!kept) return;
  pinned_.push_back(*kept);
  if (pinned_.size() > kMaxPinned) pinned_.pop_front();
}

void CropKeeper::Label(int64_t frame, const FrameNumbers& read) {
  if (KeptFrame* kept = InRing(frame)) {
    kept->labelled = true;
    kept->label = LabelOf(read);
    kept->read = read;
  }
  labelled_ = frame + 1;
  // With this frame read, the one before is known for a change or not:
  // if it is one, it and the frames on either side are copied.
  if (frame >= 1 && (frame == 1 || !Continues(last_[1], last_[0]))) {
    for (int64_t f = frame - 2; f <= frame; ++f) Pin(f);
  }
  last_[1] = last_[0];
  last_[0] = read;
  if (!waiting_.empty()) {
    auto done = std::remove_if(waiting_.begin(), waiting_.end(),
                               [&](size_t i) { return Fill(events_[i], false); });
    waiting_.erase(done, waiting_.end());
  }
}

KeptFrame CropKeeper::Find(int64_t frame) {
  if (const KeptFrame* kept = InRing(frame); kept && kept->labelled) return *kept;
  const auto it = std::lower_bound(pinned_.begin(), pinned_.end(), frame,
                                   [](const KeptFrame& k, int64_t f) { return k.frame < f; });
  if (it != pinned_.end() && it->frame == frame && it->labelled) return *it;
  KeptFrame gone;
  gone.frame = frame;
  return gone;
}

bool CropKeeper::Fill(KeptEvent& event, bool finishing) {
  const int64_t after = event.last + 1;
  // Unless finishing, an event waits until the frame after it has been labelled.
  if (!finishing && after >= labelled_) return false;
  event.frames.clear();
  for (const int64_t f : {event.first - 1, event.first, after}) {
    // Frame -1 and frames not yet labelled are left out, so an event may carry fewer than three
    // frames.
    if (f < 0 || f >= labelled_) continue;
    event.frames.push_back(Find(f));
  }
  return true;
}

void CropKeeper::Event(Mark mark, int64_t first, int64_t last, std::string text) {
  if (events_.size() >= kMaxEvents) {
    ++moreEvents_;
    return;
  }
  events_.push_back({mark, first, std::max(first, last), std::move(text), {}});
  // Indices rather than pointers are queued, since push_back may move events_.
  if (!Fill(events_.back(), false)) waiting_.push_back(events_.size() - 1);
}

void CropKeeper::Finish() {
  for (const size_t i : waiting_) Fill(events_[i], true);
  waiting_.clear();
}

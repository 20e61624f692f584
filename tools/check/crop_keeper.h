// Keeps the stamp's region of the frames around events, for the report to
// show what the check saw: a ring of the latest frames' crops, and copies of
// the frames around each change in what was read (where an event may come
// to be reported later, when the frames are gone from the ring). Memory is
// bounded: the ring, a bounded store of copies and the first kMaxEvents
// events' crops.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "tools/check/frame_numbers.h"
#include "tools/check/report_timeline.h"

// Luma samples of a region of a picture, rows top-down, one byte each.
struct Crop {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> pixels;
};

struct KeptFrame {
  int64_t frame = -1;
  Crop crop;  // empty when the frame was no longer kept
  bool labelled = false;
  std::string label;  // what was read: the number, or "unreadable"
  FrameNumbers read;
};

struct KeptEvent {
  Mark mark;
  int64_t first;  // the frames the event is about
  int64_t last;
  std::string text;
  // The frames before, at and after the event, in that order; one that
  // does not exist is left out.
  std::vector<KeptFrame> frames;
};

class CropKeeper {
 public:
  static constexpr size_t kRing = 64;
  static constexpr size_t kMaxPinned = 256;
  static constexpr size_t kMaxEvents = 200;

  // The region of frame (counted from 0, each frame once and in order,
  // ahead of its Label by fewer than kRing frames).
  void Offer(int64_t frame, const Crop& crop);
  // What frame read, frames in order.
  void Label(int64_t frame, const FrameNumbers& read);
  // An event about frames first to last, reported at any time after Label
  // of first (the first kMaxEvents are kept, the rest counted).
  void Event(Mark mark, int64_t first, int64_t last, std::string text);
  // After the last frame: events still waiting for frames after them take
  // what there is.
  void Finish();

  const std::vector<KeptEvent>& Events() const { return events_; }
  // Events reported past the first kMaxEvents.
  int64_t MoreEvents() const { return moreEvents_; }

  // Text under a crop: the number or numbers read, or "unreadable".
  static std::string LabelOf(const FrameNumbers& read);

 private:
  KeptFrame* InRing(int64_t frame);
  void Pin(int64_t frame);
  KeptFrame Find(int64_t frame);
  // Takes the frames of an event once all of them were labelled (or at
  // the end); true when it did.
  bool Fill(KeptEvent& event, bool finishing);

  std::vector<KeptFrame> ring_ = std::vector<KeptFrame>(kRing);
  std::deque<KeptFrame> pinned_;  // frames in order
  int64_t labelled_ = 0;          // frames labelled
  FrameNumbers last_[2];          // the last two frames' reads, the latest first
  std::vector<KeptEvent> events_;
  std::vector<size_t> waiting_;  // events not yet filled
  int64_t moreEvents_ = 0;
};

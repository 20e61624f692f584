// How many digit cells a run stamps and which frames they can number. The
// plugin counts its cells from the clip's frame count; for a stream of
// unknown length the tool tells it a count that gives the cells wanted, and
// stops at the first frame whose number they cannot hold whole.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

// Cells of the stamp when the frame count is unknown (a pipe) and --digits
// is not given: numbers up to 999999, eleven hours of video at 25 frames a
// second.
inline constexpr int kDefaultDigits = 6;
// The most a 32-bit frame number has.
inline constexpr int kMaxDigits = 10;

struct Numbering {
  int digits = 0;         // cells on every frame
  int clipFrames = 0;     // the frame count the plugin is told
  int64_t lastFrame = 0;  // the last frame whose number the cells hold whole
};

// Characters of v as the plugin prints it: its digits and a minus sign.
int NumberWidth(int64_t v);

// The numbering of frames numbered from offset on: of exactly frames frames
// when the count is known, as many as the cells hold otherwise; with digits
// cells when given, else those the plugin counts from frames, else
// kDefaultDigits. Numbers the cells cannot hold whole, such as a negative
// offset wider than the cells, raise a usage Failure naming the --digits
// that holds them.
Numbering NumberFrames(std::optional<int64_t> frames, std::optional<int> digits, int offset);

// The message for frame n, which the cells cannot number: names the input
// and what to pass.
std::string PastLastNumber(const std::string& inputName, const Numbering& numbering, int64_t n,
                           int offset);

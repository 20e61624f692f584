// Construction: digit count, size check and number format, fixed for the
// clip's life.
#include "filter/stampel_filter.h"

#include <cstdio>
#include <cstring>

int StampelFilter::CountDigits(int num_frames, int offset) {
  return StampDigits(num_frames, offset);
}

void StampelFilter::Admit(const VideoInfo& vi, int offset, IScriptEnvironment* env) {
  const int digits = CountDigits(vi.num_frames, offset);
  if (!StampFits(vi, digits)) {
    env->ThrowError("Stampel: video too small");
  }
}

StampelFilter::StampelFilter(PClip clip, int offset_, int left_, IScriptEnvironment* env)
    : GenericVideoFilter(std::move(clip)), offset(offset_), left(left_) {
  std::memcpy(glyphs, DigitGlyphs, sizeof glyphs);
  // Set before Admit runs, which works out the same count again from vi and offset.
  digitCount = CountDigits(vi.num_frames, offset);
  Admit(vi, offset, env);
  // Builds a printf format that pads with zeros to digitCount digits: the %s puts a literal
  // percent sign first, so 5 digits give "%05d".
  std::snprintf(numberFormat, sizeof numberFormat, "%s0%id", "%", digitCount);
}

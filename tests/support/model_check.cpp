/*
 * Checks a stamped frame against the model by comparing its whole storage with the model's stamp
 * drawn over the unstamped frame's bytes. On a mismatch it reports the first differing byte by its
 * index, its stored row and its byte within that row. The clip overload fetches both frames and
 * adds the frame number.
 */
#include "tests/support/model_check.h"

#include <vector>

#include "tests/support/reference_stamp.h"

::testing::AssertionResult MatchesModel(const VideoFrame& frame, const VideoFrame& before,
                                        const VideoInfo& vi, const std::string& text, bool left) {
  const std::vector<uint8_t> got = reference::Storage(frame);
  const std::vector<uint8_t> want =
      reference::Stamp(reference::Storage(before), frame, vi, text, left);
  if (got == want) return ::testing::AssertionSuccess();
  auto failure = ::testing::AssertionFailure();
  failure << "text " << text << ": ";
  if (got.size() != want.size()) {
    return failure << got.size() << " bytes of storage, the model has " << want.size();
  }
  // The vectors differ and are the same size here, so this scan stops inside them.
  size_t first = 0;
  while (got[first] == want[first]) ++first;
  // Counted from the first plane's offset, e.g. offset 16, pitch 64, byte 200 gives 184: stored
  // row 2, byte 56.
  const long relative = static_cast<long>(first) - frame.offset;
  // A pitch of zero or less becomes 1 so that the division and remainder stay defined.
  const int pitch = frame.pitch > 0 ? frame.pitch : 1;
  return failure << "byte " << first << " (stored row " << relative / pitch << ", byte "
                 << relative % pitch << ") is " << int{got[first]} << ", the model has "
                 << int{want[first]};
}

::testing::AssertionResult MatchesModel(const PClip& clip, const PClip& twin, int n,
                                        IScriptEnvironment* env, const std::string& text,
                                        bool left) {
  const PVideoFrame before = twin->GetFrame(n, env);
  const PVideoFrame frame = clip->GetFrame(n, env);
  return MatchesModel(*frame.get(), *before.get(), twin->GetVideoInfo(), text, left)
         << " in frame " << n;
}

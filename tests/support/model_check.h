// The suites' one comparison of a stamped frame with the model.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "host/interface.h"

// Frame n of clip against the model: frame n of twin (a source serving the
// same pictures, unstamped) with text drawn in, bottom left when left, else
// bottom right. Every byte of the storage is compared, padding and every
// plane included; a mismatch names the first byte that differs.
::testing::AssertionResult MatchesModel(const PClip& clip, const PClip& twin, int n,
                                        IScriptEnvironment* env, const std::string& text,
                                        bool left);

// The same for a frame already fetched, against before, its picture
// unstamped, in a clip described by vi.
::testing::AssertionResult MatchesModel(const VideoFrame& frame, const VideoFrame& before,
                                        const VideoInfo& vi, const std::string& text, bool left);

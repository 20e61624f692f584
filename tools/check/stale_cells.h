// Whether numbers read may be stamps whose cells a damaged decode left
// unchanged: a decoder that lost part of a frame conceals it with the
// picture before, and frames predicted from it keep the old digits in the
// cells the encoder saw no change in, so that after 119 the frames 121 to
// 124 may show 111 to 114. Such numbers are no frames' own.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

// shown: numbers read, in order, after `before` (the last number read) and
// before `after` (the next in step, when known). True when at least one of
// them is below `floor` (the least number the first of them can hold, were
// no frame repeated), and each can be a number between before and after,
// rising from one to the next, whose cells differ from what was read only
// where the frame showed before's digit, and none more than a few past
// where it would be were no frame lost: in a stamp of `cells` cells.
bool StaleCellsExplain(const std::vector<int64_t>& shown, int64_t before, int64_t floor,
                       std::optional<int64_t> after, int cells);

#pragma once

#include <processor/TransportSnapshot.h>

namespace quillbeat
{

// Whether `later` shows something a page predicting on from `earlier` would
// not foresee: the transport started, stopped or began recording, the tempo,
// time signature, sample rate or loop changed, or the position is not where
// steady play (or standing still) from `earlier` would have put it: a seek or
// a loop wrap. Readings of the same block never differ.
//
// Steady play moves the position by exactly the samples processed in
// between, at the earlier reading's tempo; floating-point noise in what the
// host reports stays far below the tolerance of a tenth of a millisecond.
bool isPlayheadJump (const PlayheadReading& earlier, const PlayheadReading& later) noexcept;

} // namespace quillbeat

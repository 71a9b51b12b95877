#pragma once

#include "AnalysisFrame.h"

#include <cstdint>
#include <optional>

namespace quillbeat
{

// Decides which analysis frames are worth sending while nothing happens. Once
// a frame has shown silence, later silent frames at a play head that stands
// still would show the page the same picture again, and each one costs the
// web engine a delivery: they are held back until sound comes, the play head
// moves, samples are lost, the stream's rate or channels change or the
// settings do. Silence while the play
// head moves is still sent, since a page may place each frame in the bar.
class SilenceHold
{
public:
    // True to send `frame`; call once per frame made, sent or not.
    bool shouldSend (const AnalysisFrame& frame) noexcept;

    // The next frame is sent whatever it shows (new settings, a new start).
    void reset() noexcept;

private:
    bool lastSentSilent = false;
    bool seenAny = false;
    std::optional<std::int64_t> positionSamples;
    std::optional<double> ppqPosition;
    std::int64_t droppedSamples = 0;
    double sampleRate = 0.0;
    int channels = 0;
};

} // namespace quillbeat

#include "SilenceHold.h"

namespace quillbeat
{

bool SilenceHold::shouldSend (const AnalysisFrame& frame) noexcept
{
    const auto standing = seenAny && frame.positionSamples == positionSamples && frame.ppqPosition == ppqPosition;
    const auto hold = frame.silent && lastSentSilent && standing && frame.droppedSamples == droppedSamples;

    seenAny = true;
    positionSamples = frame.positionSamples;
    ppqPosition = frame.ppqPosition;

    if (hold)
        return false;

    lastSentSilent = frame.silent;
    droppedSamples = frame.droppedSamples;
    return true;
}

void SilenceHold::reset() noexcept
{
    *this = {};
}

} // namespace quillbeat

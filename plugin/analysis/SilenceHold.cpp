/*
 * Remembers the last sent frame's silence, rate, channels and drop count, and every frame's play
 * head position, and holds a silent frame only when all of them match.
 */
#include "SilenceHold.h"

#include <juce_core/juce_core.h>

namespace quillbeat
{

bool SilenceHold::shouldSend (const AnalysisFrame& frame) noexcept
{
    const auto standing = seenAny && frame.positionSamples == positionSamples && frame.ppqPosition == ppqPosition;
    const auto sameStream = juce::exactlyEqual (frame.sampleRate, sampleRate) && frame.channels == channels;
    const auto hold = frame.silent && lastSentSilent && standing && sameStream && frame.droppedSamples == droppedSamples;

    seenAny = true;
    positionSamples = frame.positionSamples;
    ppqPosition = frame.ppqPosition;

    if (hold)
        return false;

    lastSentSilent = frame.silent;
    droppedSamples = frame.droppedSamples;
    sampleRate = frame.sampleRate;
    channels = frame.channels;
    return true;
}

// Back to the defaults, so seenAny is false and the next frame is never held.
void SilenceHold::reset() noexcept
{
    *this = {};
}

} // namespace quillbeat

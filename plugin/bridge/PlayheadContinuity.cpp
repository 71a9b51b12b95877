/*
 * Compares two playhead readings to decide whether the later one breaks what steady play or
 * standing still from the earlier one predicts. Flags and exactly compared fields are checked
 * first. Then one position kind is checked against the expected advance: the first present in
 * both, taken in the order quarters, samples, seconds. Failing all of those, a position appearing
 * or vanishing settles the answer.
 */
#include "PlayheadContinuity.h"

#include <juce_core/juce_core.h>

#include <cmath>

namespace quillbeat
{

namespace
{
    constexpr double toleranceSeconds = 1.0e-4;
    constexpr double tempoTolerance = 1.0e-6;

    // Two NaNs count as the same, so a host that keeps reporting one odd
    // value is not taken to jump on every reading.
    bool same (const std::optional<double>& a, const std::optional<double>& b, double tolerance = 0.0) noexcept
    {
        if (a.has_value() != b.has_value())
            return false;

        if (! a.has_value() || (std::isnan (*a) && std::isnan (*b)))
            return true;

        // exactlyEqual covers equal infinities, whose difference is NaN and fails the tolerance
        // test.
        return std::abs (*a - *b) <= tolerance || juce::exactlyEqual (*a, *b);
    }

    bool finite (const std::optional<double>& value) noexcept { return value.has_value() && std::isfinite (*value); }

    // Whether `actual` is off steady play's `expected` by more than `tolerance`.
    bool off (double actual, double expected, double tolerance) noexcept
    {
        // Negated so a NaN difference counts as off.
        return ! (std::abs (actual - expected) <= tolerance);
    }
} // namespace

bool isPlayheadJump (const PlayheadReading& earlier, const PlayheadReading& later) noexcept
{
    if (earlier.blockCount == later.blockCount && earlier.samplesBeforeBlock == later.samplesBeforeBlock)
        return false;

    if (earlier.connected != later.connected
        || earlier.playing != later.playing
        || earlier.recording != later.recording
        || earlier.looping != later.looping
        || earlier.timeSigNum != later.timeSigNum
        || earlier.timeSigDen != later.timeSigDen
        || ! same (earlier.bpm, later.bpm, tempoTolerance)
        || ! same (earlier.sampleRate, later.sampleRate)
        || ! same (earlier.ppqLoopStart, later.ppqLoopStart)
        || ! same (earlier.ppqLoopEnd, later.ppqLoopEnd))
        return true;

    const auto moving = earlier.playing.value_or (false);
    const auto rate = earlier.sampleRate.value_or (0.0);

    // Without a sample rate nothing says how far steady play has gone.
    if (moving && ! (rate > 0.0))
        return false;

    // Samples processed between the two readings' blocks; elapsed time counts them only while the
    // earlier reading was playing.
    const auto processed = (double) (later.samplesBeforeBlock - earlier.samplesBeforeBlock);
    const auto elapsedSeconds = moving ? processed / rate : 0.0;
    const auto quartersPerSecond = finite (earlier.bpm) ? *earlier.bpm / 60.0 : 0.0;

    // The tolerance is a tenth of a millisecond of play in quarters, never under 1e-4 quarters.
    // For example, at 120 bpm and 48 kHz, 4800 samples are 0.1 s, so the later position must be
    // 0.2 quarters on, within 0.0002.
    if (finite (earlier.ppqPosition) && finite (later.ppqPosition) && (! moving || quartersPerSecond > 0.0))
        return off (*later.ppqPosition,
                    *earlier.ppqPosition + elapsedSeconds * quartersPerSecond,
                    toleranceSeconds * juce::jmax (quartersPerSecond, 1.0));

    // A tenth of a millisecond in samples, never under one: 4.8 samples at 48 kHz.
    if (earlier.positionSamples && later.positionSamples)
        return off ((double) *later.positionSamples,
                    (double) *earlier.positionSamples + (moving ? processed : 0.0),
                    juce::jmax (1.0, toleranceSeconds * rate));

    if (finite (earlier.positionSecs) && finite (later.positionSecs))
        return off (*later.positionSecs, *earlier.positionSecs + elapsedSeconds, toleranceSeconds);

    // A position that appears or disappears is news too.
    return earlier.ppqPosition.has_value() != later.ppqPosition.has_value()
        || earlier.positionSamples.has_value() != later.positionSamples.has_value()
        || earlier.positionSecs.has_value() != later.positionSecs.has_value();
}

} // namespace quillbeat

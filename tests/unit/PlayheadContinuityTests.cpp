/*
 * Checks isPlayheadJump, which tells whether two playhead readings follow on from steady play,
 * first on readings built by hand and then on readings the processor takes from a FakePlayHead
 * while playing. The hand-built readings start from steady(), a host at 120 bpm in 4/4, and the
 * helpers copy one and change a single part of it, so each case differs from steady play in
 * exactly one way. The processor test plays blocks of mixed sizes and compares readings several
 * blocks apart.
 */
#include "FakePlayHead.h"

#include <bridge/PlayheadContinuity.h>
#include <processor/QuillbeatProcessor.h>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

namespace
{
using quillbeat::PlayheadReading;

constexpr double rate = 48000.0;

// A host playing steadily at 120 bpm in 4/4 with a loop over bars 9 and 10:
// the block that starts after `samples` processed samples, at `startSamples`.
PlayheadReading steady (std::int32_t blockCount, std::int64_t samples, std::int64_t startSamples = 480000)
{
    PlayheadReading r;
    r.connected = true;
    r.blockCount = blockCount;
    r.samplesBeforeBlock = samples;
    r.playing = true;
    r.recording = false;
    r.looping = false;
    r.bpm = 120.0;
    r.timeSigNum = 4;
    r.timeSigDen = 4;
    r.sampleRate = rate;
    r.positionSamples = startSamples + samples;
    r.positionSecs = (double) *r.positionSamples / rate;
    r.ppqPosition = *r.positionSecs * 2.0;
    r.ppqLoopStart = 32.0;
    r.ppqLoopEnd = 40.0;
    return r;
}

// Works on a copy, so the reading passed in is left as it was.
PlayheadReading changed (PlayheadReading r, const std::function<void (PlayheadReading&)>& change)
{
    change (r);
    return r;
}

// Moves the position by `qn` quarter notes (at 120 bpm, half a second each).
PlayheadReading movedBy (PlayheadReading r, double qn)
{
    *r.ppqPosition += qn;
    *r.positionSecs += qn / 2.0;
    *r.positionSamples += (std::int64_t) std::llround (qn / 2.0 * rate);
    return r;
}

PlayheadReading stopped (PlayheadReading r)
{
    r.playing = false;
    return r;
}

struct Case
{
    const char* label;
    PlayheadReading earlier, later;
    bool jump;
};
} // namespace

TEST (PlayheadContinuity, TellsJumpsFromSteadyPlay)
{
    // b is 2048 samples after a, matching its block count, so its position agrees with steady
    // play.
    const auto a = steady (10, 5120);
    const auto b = steady (14, 7168);   // four 512-sample blocks later
    const auto nan = std::numeric_limits<double>::quiet_NaN();

    // Noise of 1e-9 must pass while a 1 ms seek (0.002 quarter notes, 48 samples) must not; the
    // last groups check judging by samples or seconds alone, and that without a sample rate only
    // state changes count.
    const Case cases[] = {
        { "steady play over several blocks", a, b, false },
        { "the same block read twice", a, a, false },
        { "floating-point noise in the host's position", a, changed (b, [] (auto& r) { *r.ppqPosition += 1.0e-9; }), false },
        { "floating-point noise in the tempo", a, changed (b, [] (auto& r) { *r.bpm += 1.0e-9; }), false },
        { "standing still while stopped", stopped (a), changed (stopped (a), [] (auto& r) { r.blockCount = 14; r.samplesBeforeBlock = 7168; }), false },

        { "a stop", a, stopped (b), true },
        { "a start", stopped (a), changed (b, [] (auto& r) { r.samplesBeforeBlock = 7168; }), true },
        { "recording begins", a, changed (b, [] (auto& r) { r.recording = true; }), true },
        { "a new tempo", a, changed (b, [] (auto& r) { r.bpm = 96.0; }), true },
        { "a new time signature", a, changed (b, [] (auto& r) { r.timeSigNum = 3; }), true },
        { "the loop switched on", a, changed (b, [] (auto& r) { r.looping = true; }), true },
        { "the loop's end moved", a, changed (b, [] (auto& r) { r.ppqLoopEnd = 44.0; }), true },
        { "a new sample rate", a, changed (b, [] (auto& r) { r.sampleRate = 44100.0; }), true },
        { "a seek forward by a beat", a, movedBy (b, 1.0), true },
        { "a seek back by a millisecond", a, movedBy (b, -0.002), true },
        { "a loop wrap", a, movedBy (b, -8.0), true },
        { "a seek while stopped", stopped (a), movedBy (changed (stopped (a), [] (auto& r) { r.blockCount = 11; }), 4.0), true },
        { "the host's position disappears", a, changed (b, [] (auto& r) { r.ppqPosition.reset(); r.positionSamples.reset(); r.positionSecs.reset(); }), true },

        { "samples only: steady", changed (a, [] (auto& r) { r.ppqPosition.reset(); }), changed (b, [] (auto& r) { r.ppqPosition.reset(); }), false },
        { "samples only: a seek", changed (a, [] (auto& r) { r.ppqPosition.reset(); }), changed (movedBy (b, 1.0), [] (auto& r) { r.ppqPosition.reset(); }), true },
        { "seconds only: steady",
          changed (a, [] (auto& r) { r.ppqPosition.reset(); r.positionSamples.reset(); }),
          changed (b, [] (auto& r) { r.ppqPosition.reset(); r.positionSamples.reset(); }), false },
        { "seconds only: a seek",
          changed (a, [] (auto& r) { r.ppqPosition.reset(); r.positionSamples.reset(); }),
          changed (movedBy (b, 1.0), [] (auto& r) { r.ppqPosition.reset(); r.positionSamples.reset(); }), true },

        { "a tempo the host keeps reporting as NaN, steady", changed (a, [=] (auto& r) { r.bpm = nan; }), changed (b, [=] (auto& r) { r.bpm = nan; }), false },
        { "a tempo the host keeps reporting as NaN, a seek", changed (a, [=] (auto& r) { r.bpm = nan; }), changed (movedBy (b, 1.0), [=] (auto& r) { r.bpm = nan; }), true },
        { "no sample rate while playing: nothing to judge the position by",
          changed (a, [] (auto& r) { r.sampleRate.reset(); }), changed (movedBy (b, 1.0), [] (auto& r) { r.sampleRate.reset(); }), false },
        { "no sample rate, but a stop", changed (a, [] (auto& r) { r.sampleRate.reset(); }), changed (stopped (b), [] (auto& r) { r.sampleRate.reset(); }), true },
    };

    for (const auto& c : cases)
        EXPECT_EQ (quillbeat::isPlayheadJump (c.earlier, c.later), c.jump) << c.label;
}

// The processor counts what it processed, so readings of a host playing on in
// blocks of any size are steady, and a seek between two of them is not.
TEST (PlayheadContinuity, TheProcessorsReadingsOfSteadyPlayAreSteady)
{
    // Readings come only from processBlock, so the processor needs a rate and a play head before
    // any block.
    QuillbeatProcessor processor;
    processor.setRateAndBufferSizeDetails (rate, 512);
    FakePlayHead playHead;
    processor.setPlayHead (&playHead);
    juce::MidiBuffer midi;
    std::int64_t position = 123456;

    // Sets the host to the current position, processes a buffer of numSamples, advances the
    // position and returns the processor's reading.
    const auto play = [&] (int numSamples)
    {
        auto info = FakePlayHead::playing (120.0, 4, 4, (double) position / rate);
        info.setTimeInSamples (position);
        info.setPpqPosition ((double) position / rate * 2.0);
        playHead.position = info;
        juce::AudioBuffer<float> buffer (2, numSamples);
        processor.processBlock (buffer, midi);
        position += numSamples;
        return processor.readPlayhead();
    };

    auto previous = play (512);

    for (const auto blocks : { 1, 3, 7 })
    {
        // Between readings, blocks alternate 7 and 1024 samples; for three blocks the new reading
        // follows 7 + 1024 + 256 samples after the last one's start.
        for (int i = 0; i < blocks - 1; ++i)
            play (i % 2 == 0 ? 7 : 1024);

        const auto reading = play (256);
        EXPECT_FALSE (quillbeat::isPlayheadJump (previous, reading)) << blocks << " blocks later";
        previous = reading;
    }

    // 4800 samples at 48 kHz is 100 ms of position the processor never played.
    position += 4800;
    EXPECT_TRUE (quillbeat::isPlayheadJump (previous, play (512))) << "a seek of 100 ms";
    // Clears the processor's pointer to the local play head before it goes out of scope.
    processor.setPlayHead (nullptr);
}

/*
 * Keeps the transport record the audio thread writes once per block and the message thread reads.
 * capture fills the audio thread's own Block, updating the carried-over tempo, signature, seconds
 * and flags only from values the host supplied, then publishes a copy through the SeqLock. read
 * and readPlayhead each take one published copy and derive their readings from it, so all of a
 * reading's fields come from the same block.
 */
#include "TransportSnapshot.h"

#include "MonotonicClock.h"

#include <cmath>

namespace quillbeat
{

namespace
{
    template <typename T>
    std::optional<T> fromJuce (const juce::Optional<T>& value) noexcept
    {
        // An absent host value stays empty in PlayheadReading instead of turning into a default.
        return value.hasValue() ? std::optional<T> (*value) : std::nullopt;
    }
} // namespace

TransportSnapshot::TransportSnapshot (std::int32_t initialBlockCount) noexcept
{
    // Published at once, so a read before the first block sees this count; captured stays false,
    // so readPlayhead reports no capture time yet.
    latest.blockCount = initialBlockCount;
    published.write (latest);
}

const TransportSnapshot::Block& TransportSnapshot::capture (juce::AudioPlayHead* playHead, double sampleRate, int numSamples) noexcept
{
    auto& b = latest;

    // Running total before this block: with blocks of 512 samples, the first gets 0, the second
    // 512, the third 1024.
    b.samplesBeforeBlock = samplesProcessed;
    samplesProcessed += numSamples;

    // Counting in unsigned arithmetic wraps modulo 2^32 without undefined behaviour.
    b.blockCount = static_cast<std::int32_t> (static_cast<std::uint32_t> (b.blockCount) + 1u);
    b.captured = true;
    b.captureTimeNs = monotonicNanoseconds();
    b.sampleRate = sampleRate;
    // Cleared on every block, so a block without a position leaves readPlayhead with only the
    // counters, while the carried-over fields keep their last values.
    b.hasPosition = false;

    if (playHead != nullptr)
    {
        if (const auto position = playHead->getPosition())
        {
            b.position = *position;
            b.hasPosition = true;

            // Today's readings keep what earlier blocks said when this one is silent.
            b.connected = true;
            b.playing = position->getIsPlaying();
            b.recording = position->getIsRecording();

            // Only a supplied tempo overwrites bpm, which stays 120 until some block supplies one.
            if (const auto tempo = position->getBpm())
                b.bpm = *tempo;

            if (const auto signature = position->getTimeSignature())
            {
                b.timeSigNum = signature->numerator;
                b.timeSigDen = signature->denominator;
            }

            if (const auto seconds = position->getTimeInSeconds())
                b.positionSecs = *seconds;
        }
    }

    // Published after every field is set, so a reader never pairs this block's count with an
    // earlier block's position.
    published.write (b);
    return b;
}

TransportReading TransportSnapshot::read() const noexcept
{
    const auto b = published.read();
    // The tempo, signature and seconds here may come from an earlier block that supplied them.
    return { b.connected, b.blockCount, b.playing, b.recording, b.bpm, b.timeSigNum, b.timeSigDen, b.positionSecs };
}

PlayheadReading TransportSnapshot::readPlayhead() const noexcept
{
    const auto b = published.read();

    PlayheadReading r;
    r.connected = b.connected;
    r.blockCount = b.blockCount;
    r.captureTimeNs = b.captured ? std::optional<std::int64_t> (b.captureTimeNs) : std::nullopt;
    r.samplesBeforeBlock = b.samplesBeforeBlock;

    // A rate of zero, as capture's default gives, or a non-finite one leaves sampleRate empty.
    if (b.captured && std::isfinite (b.sampleRate) && b.sampleRate > 0.0)
        r.sampleRate = b.sampleRate;

    // connected may still be true from an earlier block while every position field stays empty.
    if (! b.hasPosition)
        return r;

    const auto& p = b.position;
    r.playing = p.getIsPlaying();
    r.recording = p.getIsRecording();
    r.looping = p.getIsLooping();
    r.bpm = fromJuce (p.getBpm());
    r.positionSecs = fromJuce (p.getTimeInSeconds());
    r.positionSamples = fromJuce (p.getTimeInSamples());
    r.ppqPosition = fromJuce (p.getPpqPosition());
    r.ppqLastBarStart = fromJuce (p.getPpqPositionOfLastBarStart());
    r.barCount = fromJuce (p.getBarCount());
    r.hostTimeNs = fromJuce (p.getHostTimeNs());

    if (const auto signature = p.getTimeSignature())
    {
        r.timeSigNum = signature->numerator;
        r.timeSigDen = signature->denominator;
    }

    if (const auto loop = p.getLoopPoints())
    {
        r.ppqLoopStart = loop->ppqStart;
        r.ppqLoopEnd = loop->ppqEnd;
    }

    return r;
}

} // namespace quillbeat

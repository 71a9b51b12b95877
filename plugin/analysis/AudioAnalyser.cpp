/*
 * Turns the tap's captured audio into analysis frames. Each nextFrame call reads everything
 * written since the last frame, plus the older samples the spectrum's window needs, into the
 * scratch buffers. It then measures levels, bands and waveform slices from them as the settings
 * ask. A new tap generation restarts the read position and the drop count; samples the ring
 * overwrote before they were read are counted, not analysed.
 */
#include "AudioAnalyser.h"

#include "Levels.h"
#include "WaveformSlices.h"

#include <algorithm>
#include <cmath>

namespace quillbeat
{

namespace
{
    // The floor's amplitude: a sample no larger than this reads as silence.
    const float floorAmplitude = std::pow (10.0f, (float) AnalysisFrame::floorDb / 20.0f);

    // NaN and infinities are not silence.
    bool allWithinFloor (float* const* channelData, int channels, size_t begin, size_t end)
    {
        for (int ch = 0; ch < channels; ++ch)
            for (auto i = begin; i < end; ++i)
                if (! (std::abs (channelData[ch][i]) <= floorAmplitude))
                    return false;

        return true;
    }

    int nearestAllowed (int value, std::initializer_list<int> allowed)
    {
        // Ties go to the earlier entry, since min_element keeps the first of equals: 1536 is 512
        // from both 1024 and 2048 and becomes 1024.
        return *std::min_element (allowed.begin(), allowed.end(),
                                  [value] (int a, int b) { return std::abs (a - value) < std::abs (b - value); });
    }

    AnalysisSettings withinLimits (AnalysisSettings s)
    {
        s.framesPerSecond = std::clamp (s.framesPerSecond, AnalysisSettings::minFramesPerSecond, AnalysisSettings::maxFramesPerSecond);
        s.fftSize = nearestAllowed (s.fftSize, { 1024, 2048, 4096 });
        // For example 4 becomes 3, and 9, equally far from 6 and 12, becomes 6.
        s.bandsPerOctave = nearestAllowed (s.bandsPerOctave, { 1, 2, 3, 6, 12, 24 });
        s.waveformSlices = std::clamp (s.waveformSlices, 1, AnalysisSettings::maxWaveformSlices);
        return s;
    }
} // namespace

AudioAnalyser::AudioAnalyser (AudioTap& tapToRead) : tap (tapToRead)
{
    // Room for a whole ring: a reader that fell far behind still reads in one go.
    for (auto& channel : scratch)
        channel.resize ((size_t) AudioTap::capacity);

    fftInput.resize ((size_t) AnalysisSettings::maxFftSize);
    setSettings ({});
}

void AudioAnalyser::setSettings (const AnalysisSettings& newSettings)
{
    const auto s = withinLimits (newSettings);

    // Compared with the settings still in force; dropping the spectrum makes the next frame build
    // one that matches the new ones.
    if (spectrum != nullptr && s.bandsPerOctave != settings.bandsPerOctave)
        spectrum.reset();

    if (spectrum != nullptr && s.fftSize != spectrum->fftSize())
        spectrum.reset();

    settings = s;
}

void AudioAnalyser::restartFrom (const AudioTap::Stamp& stamp)
{
    generation = stamp.generation;
    // A new generation is read from its first sample, and its drop count starts over.
    nextIndex = stamp.generationStart;
    dropped = 0;
}

std::optional<AnalysisFrame> AudioAnalyser::nextFrame()
{
    AnalysisFrame frame;

    if (! nextFrame (frame))
        return std::nullopt;

    return frame;
}

bool AudioAnalyser::nextFrame (AnalysisFrame& frame)
{
    const auto stamp = tap.readStamp();

    // No block yet since the tap (re)started: the stamp is from before.
    if (stamp.channels == 0 || stamp.generation != tap.generation())
        return false;

    if (generation != stamp.generation)
        restartFrom (stamp);

    const auto end = stamp.endIndex;

    if (end <= nextIndex)
        return false;

    const auto channels = std::clamp ((int) stamp.channels, 1, AudioTap::maxChannels);
    const auto fftSize = settings.spectrum ? settings.fftSize : 0;

    // The frame's own samples, and before them as many older ones as the
    // spectrum's window reaches back, never past the generation's start.
    const auto windowStart = end - std::min<std::uint64_t> (end - stamp.generationStart, (std::uint64_t) fftSize);
    // Reading starts at the earlier of the unread samples and the window's start, but never more
    // than one ring's capacity before end. For example, with nextIndex 9500, end 10000, generation
    // start 9000, FFT 2048 and a ring larger than 10000, windowStart is 9000, so 9000 to 10000 is
    // read.
    const auto from = std::max (std::min (nextIndex, windowStart),
                                end > (std::uint64_t) AudioTap::capacity ? end - (std::uint64_t) AudioTap::capacity : 0);

    float* destination[AudioTap::maxChannels] = { scratch[0].data(), scratch[1].data() };
    const auto whole = tap.read (from, end, destination, channels);

    // What the ring overwrote before (or while) it was read is lost; the
    // frame covers the rest.
    const auto frameStart = std::max (nextIndex, whole);
    // For example, nextIndex 5000 and whole 5600 add 600 to the running count of dropped samples,
    // which only restartFrom clears.
    dropped += (std::int64_t) (frameStart - nextIndex);
    // Advanced even when nothing survives, so lost samples are counted only once.
    nextIndex = end;

    const auto count = (std::int64_t) (end - frameStart);
    // Where frameStart falls in the scratch buffers, which begin at from.
    const auto offset = (size_t) (frameStart - from);

    // Everything since the last frame was lost: nothing to show but the count,
    // which the next frame carries.
    if (count == 0)
        return false;

    frame.blockCount = stamp.blockCount;
    frame.positionSamples = stamp.hasPositionSamples ? std::optional<std::int64_t> (stamp.positionSamples) : std::nullopt;
    frame.ppqPosition = stamp.hasPpqPosition ? std::optional<double> (stamp.ppqPosition) : std::nullopt;
    frame.captureTimeNs = stamp.captureTimeNs;
    frame.sampleRate = stamp.sampleRate;
    frame.samples = count;
    frame.droppedSamples = dropped;
    frame.channels = channels;
    // Checked over every intact sample read, the spectrum's older ones included, not only the
    // frame's own count.
    frame.silent = allWithinFloor (destination, channels, (size_t) (std::max (from, whole) - from), (size_t) (end - from));

    frame.levels.clear();

    if (settings.levels)
        for (int ch = 0; ch < channels; ++ch)
            frame.levels.push_back (measureLevels (scratch[ch].data() + offset, count));

    frame.lowHz = BandSpectrum::lowHz;
    frame.bandsPerOctave = settings.spectrum ? settings.bandsPerOctave : 0;
    frame.fftSize = fftSize;

    // With no finite positive sample rate the rows are cleared below, so hasSpectrum reads false
    // even when the spectrum was asked for.
    if (settings.spectrum && std::isfinite (stamp.sampleRate) && stamp.sampleRate > 0.0)
    {
        // Built on first use and rebuilt when the stream's rate changes; setSettings drops it when
        // the size or bands change.
        if (spectrum == nullptr || ! juce::exactlyEqual (spectrumSampleRate, stamp.sampleRate))
        {
            spectrum = std::make_unique<BandSpectrum> (settings.fftSize, settings.bandsPerOctave, stamp.sampleRate);
            spectrumSampleRate = stamp.sampleRate;
        }

        // The newest fftSize samples, as silence where the generation had not
        // started yet or the ring had lost them.
        const auto rows = settings.spectrumPerChannel ? channels : 1;
        frame.bandDb.resize ((size_t) rows);

        for (int row = 0; row < rows; ++row)
        {
            for (int n = 0; n < fftSize; ++n)
            {
                const auto index = end - (std::uint64_t) (fftSize - n);
                // The first test keeps the unsigned subtraction from wrapping early in a
                // generation. For example, with FFT 1024, end 600 and a generation starting at 0,
                // n below 424 gives zeros and n from 424 covers indices 0 to 599.
                const auto inWindow = end >= (std::uint64_t) (fftSize - n) && index >= windowStart && index >= whole;
                float value = 0.0f;

                if (inWindow)
                {
                    const auto at = (size_t) (index - from);

                    if (settings.spectrumPerChannel || channels == 1)
                        value = scratch[row][at];
                    else
                        value = 0.5f * (scratch[0][at] + scratch[1][at]);
                }

                fftInput[(size_t) n] = value;
            }

            frame.bandDb[(size_t) row].resize ((size_t) spectrum->bandCount());
            spectrum->measure (fftInput.data(), frame.bandDb[(size_t) row].data());
        }
    }
    else
    {
        frame.bandDb.clear();
    }

    if (settings.waveform)
    {
        frame.waveformMin.resize ((size_t) channels);
        frame.waveformMax.resize ((size_t) channels);

        for (int ch = 0; ch < channels; ++ch)
        {
            frame.waveformMin[(size_t) ch].resize ((size_t) settings.waveformSlices);
            frame.waveformMax[(size_t) ch].resize ((size_t) settings.waveformSlices);
            // Slices span only the frame's own count samples, not the spectrum's older ones.
            measureWaveform (scratch[ch].data() + offset, count, settings.waveformSlices,
                             frame.waveformMin[(size_t) ch].data(), frame.waveformMax[(size_t) ch].data());
        }
    }
    else
    {
        frame.waveformMin.clear();
        frame.waveformMax.clear();
    }

    return true;
}

} // namespace quillbeat

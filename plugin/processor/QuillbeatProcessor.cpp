/*
 * Audio passes through unchanged while each block's transport is captured and, only while analysis
 * is wanted, copied into the tap along with that block's position. The analysisWanted flag links
 * the two threads: the message thread sets and clears it, and the audio thread reads it on every
 * block. The page's saved text and the window size travel with the project through
 * getStateInformation and setStateInformation under stateLock. Each successful load increments
 * stateLoads, a count a reader can compare with the one it last saw.
 */
#include "QuillbeatProcessor.h"

#include "../editor/QuillbeatEditor.h"

QuillbeatProcessor::QuillbeatProcessor()
    : AudioProcessor (BusesProperties()
                          .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Output", juce::AudioChannelSet::stereo(), true))
{
}

const juce::String QuillbeatProcessor::getName() const { return "Quillbeat"; }

void QuillbeatProcessor::prepareToPlay (double sampleRate, int maximumBlockSize)
{
    // Another stream format: what the reader holds from the old one no
    // longer lines up, so the analysis starts again from the next block.
    if (! juce::exactlyEqual (sampleRate, preparedSampleRate) || maximumBlockSize != preparedBlockSize)
        tap.restart();

    // Stored after the check, so a repeat call with the same rate and block size leaves the tap's
    // data alone.
    preparedSampleRate = sampleRate;
    preparedBlockSize = maximumBlockSize;
}

void QuillbeatProcessor::releaseResources() {}

void QuillbeatProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    // Audio passes through untouched: the host's buffer already holds the input.
    const auto& block = transport.capture (getPlayHead(), getSampleRate(), buffer.getNumSamples());

    // Read on every block, so stopAnalysis takes effect from a following block without touching
    // the tap; while it is false, a block costs only the capture.
    if (analysisWanted.load (std::memory_order_relaxed))
        feedAnalysis (buffer, block);
}

// Out of line, so the path without a page keeps processBlock as small as it was.
void QuillbeatProcessor::feedAnalysis (const juce::AudioBuffer<float>& buffer, const quillbeat::TransportSnapshot::Block& block) noexcept
{
    // These come from the record capture just published, so each tap entry lines up with the
    // transport reading of the same block.
    quillbeat::AudioTap::BlockInfo info;
    info.blockCount = block.blockCount;
    info.captureTimeNs = block.captureTimeNs;
    info.sampleRate = block.sampleRate;

    // Only when the host reported a position this block; a value the host left out keeps whatever
    // BlockInfo starts with.
    if (block.hasPosition)
    {
        if (const auto samples = block.position.getTimeInSamples())
            info.positionSamples = *samples;

        if (const auto ppq = block.position.getPpqPosition())
            info.ppqPosition = *ppq;
    }

    tap.write (buffer.getArrayOfReadPointers(), buffer.getNumChannels(), buffer.getNumSamples(), info);
}

void QuillbeatProcessor::startAnalysis()
{
    JUCE_ASSERT_MESSAGE_THREAD

    if (isAnalysing())
        return;

    // Storage is made and emptied before the flag is stored, in that order, so the tap is ready
    // before processBlock begins writing to it; a call while isAnalysing() is true returns without
    // touching the tap.
    tap.allocate();
    tap.restart();
    analysisWanted.store (true, std::memory_order_release);
}

void QuillbeatProcessor::stopAnalysis() noexcept
{
    // Only clears the flag: the tap keeps its storage, and the next startAnalysis restarts it.
    analysisWanted.store (false, std::memory_order_relaxed);
}

bool QuillbeatProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto output = layouts.getMainOutputChannelSet();

    if (output != juce::AudioChannelSet::mono() && output != juce::AudioChannelSet::stereo())
        return false;

    // Mono or stereo, with the input matching the output: stereo in and stereo out passes, mono in
    // and stereo out fails.
    return layouts.getMainInputChannelSet() == output;
}

bool QuillbeatProcessor::acceptsMidi() const { return false; }
bool QuillbeatProcessor::producesMidi() const { return false; }
bool QuillbeatProcessor::isMidiEffect() const { return false; }
double QuillbeatProcessor::getTailLengthSeconds() const { return 0.0; }

int QuillbeatProcessor::getNumPrograms() { return 1; }
int QuillbeatProcessor::getCurrentProgram() { return 0; }
void QuillbeatProcessor::setCurrentProgram (int) {}
const juce::String QuillbeatProcessor::getProgramName (int) { return {}; }
void QuillbeatProcessor::changeProgramName (int, const juce::String&) {}

bool QuillbeatProcessor::hasEditor() const { return true; }
juce::AudioProcessorEditor* QuillbeatProcessor::createEditor() { return new QuillbeatEditor (*this); }

void QuillbeatProcessor::setWindowSize (int width, int height) noexcept
{
    // Relaxed stores, so any thread can call this; setStateInformation calls it under stateLock,
    // the lock getStateInformation holds while reading the pair back.
    windowWidth.store (width, std::memory_order_relaxed);
    windowHeight.store (height, std::memory_order_relaxed);
}

juce::String QuillbeatProcessor::getWebState() const
{
    // Hands back a copy taken under the lock, so a concurrent load or page edit never leaves it
    // half-written.
    const std::scoped_lock lock (stateLock);
    return webState;
}

void QuillbeatProcessor::setWebStateFromPage (const juce::String& text)
{
    JUCE_ASSERT_MESSAGE_THREAD

    {
        const std::scoped_lock lock (stateLock);
        webState = text;
    }

    // Outside the lock: hosts may ask for the state from inside this call.
    updateHostDisplay (ChangeDetails().withNonParameterStateChanged (true));
}

void QuillbeatProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    quillbeat::SessionState state;
    {
        const std::scoped_lock lock (stateLock);
        // Size and text are read under one lock so they come from the same moment; encoding and
        // appending the UTF-8 bytes, without a terminating zero, happen after it is released.
        state.windowWidth = getWindowWidth();
        state.windowHeight = getWindowHeight();
        state.webState = webState;
    }

    const auto json = quillbeat::encodeSessionState (state);
    destData.append (json.toRawUTF8(), json.getNumBytesAsUTF8());
}

void QuillbeatProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    const auto state = quillbeat::decodeSessionState (data, sizeInBytes);

    // Data decodeSessionState cannot read leaves the size, the text and the load count as they
    // were.
    if (! state.has_value())
        return;

    {
        const std::scoped_lock lock (stateLock);
        setWindowSize (state->windowWidth, state->windowHeight);
        webState = state->webState;
    }

    // Counted after the lock is released, with release order, so the new count is published only
    // after the text it reports.
    stateLoads.fetch_add (1, std::memory_order_release);
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new QuillbeatProcessor();
}

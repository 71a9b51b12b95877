/*
 * Runs the analysis on a timer. apply configures the analyser and starts the processor's capture,
 * and each tick makes at most one frame, passes it through the silence hold and hands its script
 * to send.
 */
#include "AnalysisFeed.h"

#include <bridge/AnalysisMessage.h>
#include <bridge/AnalysisRequest.h>
#include <processor/MonotonicClock.h>
#include <processor/QuillbeatProcessor.h>

namespace quillbeat
{

AnalysisFeed::AnalysisFeed (QuillbeatProcessor& p, Send s)
    : processor (p), send (std::move (s)), analyser (p.getAudioTap())
{
}

AnalysisFeed::~AnalysisFeed()
{
    stop();
}

juce::String AnalysisFeed::apply (const juce::Array<juce::var>& arguments)
{
    const auto request = readAnalysisRequest (arguments);

    // A refusal changes nothing, not even a running feed.
    if (request.isRefused())
        return request.error;

    if (! request.settings.has_value())
    {
        stop();
        return {};
    }

    analyser.setSettings (*request.settings);
    // The first frame under new settings is always sent.
    silenceHold.reset();

    if (! processor.isAnalysing())
        processor.startAnalysis();

    // Restarts the timer at the new rate when it already runs.
    startTimerHz (request.settings->framesPerSecond);
    return {};
}

void AnalysisFeed::stop()
{
    stopTimer();
    processor.stopAnalysis();
}

void AnalysisFeed::timerCallback()
{
    try
    {
        if (analyser.nextFrame (frame) && silenceHold.shouldSend (frame))
            send (analysisFrameEventScript (renderAnalysisFrame (frame, monotonicNanoseconds())));
    }
    catch (...)
    {
        // Dropped for this frame; the next one tries again.
    }
}

} // namespace quillbeat

#include "EditorFixture.h"

#include <processor/MonotonicClock.h>

#include <HostPlayHead.h>

#include <algorithm>
#include <vector>

// A jump in the host's transport reaches the page within a display frame or
// so, not at the next of the four readings a second: here a tempo step of
// the stand-in host's play head, with the real web engine, timed from the first block at the new tempo to the
// reading's arrival in the page.

namespace
{
// Keeps every "playheadUpdate" with its arrival, and places the page's clock
// against the plug-in's by the quickest of a series of "getPlayhead" round
// trips (the answer is stamped when it is made).
void installJumpPage()
{
    installTestPage();
    ASSERT_TRUE (webRoot().getChildFile ("index.html").replaceWithText (R"html(<!doctype html>
<html><head><script type="module">
  import { getNativeFunction } from './juce/index.js';
  const getPlayhead = getNativeFunction ('getPlayhead');
  window.__playheads = [];
  window.__JUCE__.backend.addEventListener ('playheadUpdate', (reading) => window.__playheads.push ({ bpm: reading.bpm, at: performance.now() }));
  window.__placeClock = async () => {
    let best = null;
    for (let i = 0; i < 30; ++i) {
      const before = performance.now();
      const answer = await getPlayhead();
      const after = performance.now();
      if (best === null || after - before < best.roundTrip)
        best = { roundTrip: after - before, offset: (before + after) / 2 - answer.sentTimeMs };
    }
    window.__clock = best;
  };
  window.__ready = true;
</script></head><body>jumps</body></html>
)html"));
}

// The stand-in host's own play head, playing from bar 7, moved on by an audio
// thread at a sound card's pace; the test steps its tempo and the thread notes
// when the first block at a new tempo was processed.
class SteppingAudioThread
{
public:
    explicit SteppingAudioThread (QuillbeatProcessor& p) : processor (p)
    {
        playHead.setSampleRate (48000.0);
        playHead.setTempo (128.0);
        playHead.seekToBar (7);
        playHead.setPlaying (true);
        processor.setPlayHead (&playHead);
        thread = std::thread ([this] { run(); });
    }

    ~SteppingAudioThread()
    {
        running = false;
        thread.join();
        processor.setPlayHead (nullptr);
    }

    // Message thread, as the host's transport bar does.
    void setTempo (double bpm) { playHead.setTempo (bpm); }

    // monotonicNanoseconds() as the first block at the newest tempo began, or 0 before it.
    std::int64_t stepTimeNs() const { return stepAt; }

private:
    void run()
    {
        juce::AudioBuffer<float> buffer (2, 512);
        juce::MidiBuffer midi;
        double tempo = 0.0;
        auto due = std::chrono::steady_clock::now();

        while (running)
        {
            const auto startNs = quillbeat::monotonicNanoseconds();
            const auto position = playHead.getPosition();
            const auto bpm = position.hasValue() ? position->getBpm().orFallback (0.0) : 0.0;
            processor.processBlock (buffer, midi);
            playHead.advance (buffer.getNumSamples(), 48000.0);

            if (! juce::exactlyEqual (bpm, tempo))
            {
                if (tempo > 0.0)
                    stepAt = startNs;
                tempo = bpm;
            }

            due += std::chrono::microseconds (10667);
            std::this_thread::sleep_until (due);
        }
    }

    QuillbeatProcessor& processor;
    quillbeat::host::HostPlayHead playHead;
    std::atomic<std::int64_t> stepAt { 0 };
    std::atomic<bool> running { true };
    std::thread thread;
};
} // namespace

TEST (PlayheadJump, ATempoStepReachesThePageWithinAFrameOrSo)
{
    installJumpPage();
    QuillbeatProcessor processor;
    processor.setRateAndBufferSizeDetails (48000.0, 512);
    processor.prepareToPlay (48000.0, 512);
    SteppingAudioThread audio (processor);
    OpenEditor editor (processor);
    auto& view = *editor->getWebView();

    ASSERT_TRUE (pageBecomes (view, "window.__ready === true", 15000));
    evaluateInPage (view, "window.__placeClock(), true");
    ASSERT_TRUE (pageBecomes (view, "window.__clock !== undefined", 10000));
    const auto offsetMs = (double) evaluateInPage (view, "window.__clock.offset").value_or (0.0);
    const auto roundTripMs = (double) evaluateInPage (view, "window.__clock.roundTrip").value_or (0.0);

    // Steps at varied moments against the four-a-second tick, so a reading
    // that only came with the tick would take 125 ms on the median.
    std::vector<double> delaysMs;
    juce::Random random (20);

    for (int step = 0; step < 7; ++step)
    {
        pumpFor (150 + random.nextInt (250));
        const auto bpm = step % 2 == 0 ? 96.0 : 128.0;
        const auto seen = (int) evaluateInPage (view, "window.__playheads.length").value_or (0);
        const auto before = audio.stepTimeNs();
        audio.setTempo (bpm);

        ASSERT_TRUE (pumpUntil ([&] { return audio.stepTimeNs() != before; }, 2000));
        const auto arrived = "window.__playheads.slice (" + juce::String (seen) + ").find ((p) => p.bpm === " + juce::String (bpm) + ")";
        ASSERT_TRUE (pageBecomes (view, arrived + " !== undefined", 2000)) << "step " << step;

        const auto arrivalMs = (double) evaluateInPage (view, arrived + ".at").value_or (0.0);
        delaysMs.push_back (arrivalMs - ((double) audio.stepTimeNs() / 1.0e6 + offsetMs));
    }

    auto sorted = delaysMs;
    std::sort (sorted.begin(), sorted.end());
    const auto median = sorted[sorted.size() / 2];

    std::cout << "tempo step to the page's reading, ms (clocks placed to within " << roundTripMs / 2.0 << " ms):";
    for (const auto d : delaysMs)
        std::cout << ' ' << juce::String (d, 1);
    std::cout << "; median " << median << std::endl;

    EXPECT_LE (median, 20.0);
}

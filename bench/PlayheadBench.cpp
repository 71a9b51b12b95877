// How closely the shipped page's playhead follows the host, and what the open
// editor costs in CPU while the host plays.
//
// The host is the stand-in host's own play head (a tempo step and a loop)
// driven by a clock at a sound card's pace, 48 kHz in blocks of 512, feeding
// the real processor; the editor shows the page we ship in the real web
// engine. The page's prediction is sampled at its animation frames and set
// against the position the host had at that moment, read from the host's own
// log of blocks. CPU is the host process and its web-engine processes over
// ten seconds: a bare browser component on a static page and the page as it
// was before the playhead existed, while playing; then, with the host
// playing, stopped, and with the window minimised, the engine's own floor
// (a static page and a page moving one element every frame, both in the
// editor's window) beside today's page with its smooth display off, on with
// the analysis stopped, and on with its analysis views (the page asks for
// analysis as it loads). The message thread's longest stall, and the screen
// area the X server was asked to repaint, are watched in the same ten
// seconds. The analysis frames' latency is measured in the same
// editor: from the capture of the newest block a frame covers to the frame's
// arrival in the page, on the plug-in's clock.
//
// Usage: QuillbeatPlayheadBench --page DIR [--earlier-page DIR] [--only accuracy|cpu] [--state playing|stopped|minimised]
//                               [--probe EXPR] [--repeat N]
//                               [--pages static,floor,off,on,analysis]
// (--state: the CPU rows of that host state only, a quicker run to compare variants of a page;
// --probe: a page expression printed to stderr after each editor's measurement;
// --pages: of the CPU rows' pages, these only (the static and floor pages are always measured);
// --repeat: each CPU figure the median of N rounds, the pages taking turns within a round, since
// on a shared machine one page's ten seconds can differ from the next page's by several points)
// Prints table rows; run on a display with a scratch HOME.

#include "BareBrowserWindow.h"
#include "BenchTable.h"
#include "StallWatch.h"
#include "TopLevelWindow.h"

#include "../tests/editor/MessageLoop.h"
#include "../tests/support/ProcessTable.h"
#include "../tests/support/RepaintWatch.h"

#include <HostPlayHead.h>
#include <editor/QuillbeatEditor.h>
#include <processor/MonotonicClock.h>
#include <processor/QuillbeatProcessor.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <fstream>
#include <thread>
#include <unistd.h>
#include <vector>

extern "C" int juce_gtkWebkitMain (int argc, const char* const* argv);

namespace
{
juce::JUCEApplicationBase* noApplication() { return nullptr; }

constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;
constexpr double blockMs = 1000.0 * blockSize / sampleRate;
constexpr double updateMs = 250.0;
constexpr double displayFrameMs = 1000.0 / 60.0;
constexpr int cpuSeconds = 10;

juce::File webRoot()
{
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory).getChildFile ("Quillbeat/web");
}

void installPage (const juce::File& folder)
{
    webRoot().deleteRecursively();
    folder.copyDirectoryTo (webRoot());
}

// Where the host was at the start of one block, on the plug-in's clock.
struct BlockRecord
{
    std::int64_t startNs;
    double seconds;
    bool playing;
};

// The stand-in host's play head, driven block by block at real-time pace on
// a thread of its own, logging where each block began.
class RealtimeHost
{
public:
    explicit RealtimeHost (QuillbeatProcessor& p) : processor (p)
    {
        log.resize (200000);
        playHead.setSampleRate (sampleRate);
        processor.setRateAndBufferSizeDetails (sampleRate, blockSize);
        processor.prepareToPlay (sampleRate, blockSize);
        processor.setPlayHead (&playHead);
        thread = std::thread ([this] { run(); });
    }

    ~RealtimeHost()
    {
        running = false;
        thread.join();
        processor.setPlayHead (nullptr);
    }

    std::vector<BlockRecord> records() const
    {
        const auto n = count.load (std::memory_order_acquire);
        return { log.begin(), log.begin() + (std::ptrdiff_t) n };
    }

    quillbeat::host::HostPlayHead playHead;

private:
    void run()
    {
        juce::AudioBuffer<float> buffer (2, blockSize);
        buffer.clear();
        juce::MidiBuffer midi;
        const auto blockNs = (std::int64_t) (1.0e9 * blockSize / sampleRate);
        auto next = quillbeat::monotonicNanoseconds();

        while (running)
        {
            const auto startNs = quillbeat::monotonicNanoseconds();
            const auto position = playHead.getPosition();
            const auto n = count.load (std::memory_order_relaxed);

            if (n < log.size())
            {
                log[n] = { startNs, position->getTimeInSeconds().orFallback (0.0), position->getIsPlaying() };
                count.store (n + 1, std::memory_order_release);
            }

            processor.processBlock (buffer, midi);
            playHead.advance (blockSize, sampleRate);

            next += blockNs;
            const auto wait = next - quillbeat::monotonicNanoseconds();
            if (wait > 0)
                std::this_thread::sleep_for (std::chrono::nanoseconds (wait));
            else
                next = quillbeat::monotonicNanoseconds();
        }
    }

    QuillbeatProcessor& processor;
    std::vector<BlockRecord> log;
    std::atomic<size_t> count { 0 };
    std::atomic<bool> running { true };
    std::thread thread;
};

// The page's clock against the plug-in's: performance.now() asked for many
// times, each call bracketed by the plug-in's clock; the quickest round trip
// places it best. Returns the offset (plug-in ns minus page ms * 1e6) and its
// uncertainty, half that round trip.
struct ClockMapping
{
    double offsetNs = 0.0, uncertaintyMs = 0.0;
};

ClockMapping mapPageClock (juce::WebBrowserComponent& view)
{
    ClockMapping best { 0.0, 1.0e9 };

    for (int i = 0; i < 40; ++i)
    {
        const auto before = quillbeat::monotonicNanoseconds();
        const auto pageMs = evaluateInPage (view, "performance.now()");
        const auto after = quillbeat::monotonicNanoseconds();

        if (! pageMs.has_value())
            continue;

        const auto halfTripMs = (double) (after - before) / 2.0e6;
        if (halfTripMs < best.uncertaintyMs)
            best = { (double) (before + after) / 2.0 - (double) *pageMs * 1.0e6, halfTripMs };
    }

    return best;
}

double percentile (std::vector<double> values, double p)
{
    if (values.empty())
        return std::nan ("");

    std::sort (values.begin(), values.end());
    return values[(size_t) std::min ((double) values.size() - 1.0, std::floor (p * (double) values.size()))];
}

struct Accuracy
{
    std::vector<double> steadyErrorsMs;
    int backwards = 0, frames = 0;
    std::vector<double> recoveryMs;      // after each stop, seek or loop wrap

    // Every frame the host's position is known for, those right after a
    // tempo change, loop wrap, stop, seek or start included: the error in
    // seconds, and in musical position (quarter notes, as ms at the host's
    // tempo there), which is what the cursor shows.
    std::vector<double> allErrorsMs, allMusicalErrorsMs;
    int backwardsPlayingOn = 0, pairsPlayingOn = 0;
    int overGoal = 0;                        // frames off by more than a block + 2 ms, either way
    int overGoalJustAfterJump = 0;           // of them, within two display frames of a seek, wrap, stop or start

    double clockUncertaintyMs = 0.0;
};

// Where the host was at `ns` on the plug-in's clock, from its block log. A
// block that crosses the loop end wraps there, as the host's own play head
// does at the next block, so the truth is not a loop ahead for a block.
std::optional<double> hostSecondsAt (const std::vector<BlockRecord>& log, double ns, size_t& index,
                                     const quillbeat::host::HostTimeline& timeline)
{
    while (index + 1 < log.size() && (double) log[index + 1].startNs <= ns)
        ++index;

    if (log.empty() || (double) log[index].startNs > ns || index + 1 >= log.size())
        return std::nullopt;

    const auto& b = log[index];
    auto seconds = b.seconds + (b.playing ? (ns - (double) b.startNs) / 1.0e9 : 0.0);

    if (timeline.getLoop().isActive() && b.playing)
    {
        const auto loopStart = timeline.ppqToSeconds (timeline.loopStartPpq());
        const auto loopEnd = timeline.ppqToSeconds (timeline.loopEndPpq());

        if (b.seconds < loopEnd && seconds >= loopEnd)
            seconds = loopStart + (seconds - loopEnd);
    }

    return seconds;
}

// The moments the host's position jumped or stopped: a loop wrap, a seek, a stop or a start.
std::vector<std::int64_t> discontinuities (const std::vector<BlockRecord>& log)
{
    std::vector<std::int64_t> at;

    for (size_t i = 1; i < log.size(); ++i)
    {
        const auto expected = log[i - 1].seconds + (log[i - 1].playing ? blockSize / sampleRate : 0.0);
        if (log[i].playing != log[i - 1].playing || std::abs (log[i].seconds - expected) > 1.0e-6)
            at.push_back (log[i].startNs);
    }

    return at;
}

Accuracy measureAccuracy (const juce::File& page)
{
    installPage (page);
    QuillbeatProcessor processor;
    RealtimeHost host (processor);
    auto& head = host.playHead;

    // 4/4 at 128 bpm from bar 7, 96 bpm from bar 9, bars 9 and 10 looping.
    head.setTempo (128.0);
    head.setTimeSignature (4, 4);
    const quillbeat::host::TempoStep step { 9, 96.0 };
    head.setTempoSteps ({ &step, 1 });
    head.setLoop ({ true, 9, 10 });
    head.seekToBar (7);

    QuillbeatEditor editor (processor);
    editor.addToDesktop (0);
    editor.setVisible (true);
    auto& view = *editor.getWebView();

    Accuracy result;

    if (! pageBecomes (view, "window.quillbeatPlayhead && window.quillbeatPlayhead.predict", 20000))
    {
        std::fprintf (stderr, "bench: the page never exposed its playhead\n");
        return result;
    }

    pumpFor (1000);
    const auto clock = mapPageClock (view);
    result.clockUncertaintyMs = clock.uncertaintyMs;

    evaluateInPage (view, R"js((() => {
        const samples = window.__samples = [];
        const playhead = window.quillbeatPlayhead;
        const frame = () => {
            const t = performance.now();
            const p = playhead.predict (t);
            samples.push ([t, p.positionSecs, p.playing ? 1 : 0, p.ppqPosition ?? null]);
            if (window.__sampling) requestAnimationFrame (frame);
        };
        window.__sampling = true;
        requestAnimationFrame (frame);
        return true;
    })())js");

    // Play through the tempo step and three loop wraps, stop, seek back and play on.
    head.setPlaying (true);
    pumpFor (15000);
    head.setPlaying (false);
    pumpFor (2000);
    head.seekToBar (3);
    pumpFor (1000);
    head.setPlaying (true);
    pumpFor (4000);

    evaluateInPage (view, "window.__sampling = false");
    const auto samples = juce::JSON::parse (evaluateInPage (view, "JSON.stringify (window.__samples)", 20000).value_or ("[]").toString());
    head.setPlaying (false);

    const auto log = host.records();
    const auto jumps = discontinuities (log);
    const auto settleNs = (updateMs + 150.0) * 1.0e6;   // a reading's age plus its delivery

    const auto& timeline = head.getTimeline();
    const auto loopStartSecs = timeline.ppqToSeconds (timeline.loopStartPpq());
    const auto loopEndSecs = timeline.ppqToSeconds (timeline.loopEndPpq());

    // Inside the loop, the way round it: a cursor a hair before the loop end
    // is that hair from a host just past the loop start, not a loop away.
    const auto aroundTheLoop = [&] (double predicted, double truth, double start, double end)
    {
        const auto error = predicted - truth;
        const auto length = end - start;
        const auto inside = [&] (double x) { return x >= start && x <= end; };

        if (! timeline.getLoop().isActive() || length <= 0.0 || ! inside (predicted) || ! inside (truth))
            return error;

        return error - length * std::round (error / length);
    };

    // A host jump (seek, loop wrap, stop, start) within a block of the span
    // between two frames: a step back there is the host's own.
    const auto jumpNear = [&] (double fromNs, double toNs)
    {
        const auto first = std::lower_bound (jumps.begin(), jumps.end(), (std::int64_t) (fromNs - blockMs * 1.0e6));
        return first != jumps.end() && (double) *first <= toNs + blockMs * 1.0e6;
    };

    size_t index = 0;
    std::optional<double> previous;
    std::vector<double> firstGoodAfter (jumps.size(), -1.0);

    struct Frame { double ns, seconds; std::optional<double> ppq; };
    std::optional<Frame> previousPlayingOn;

    for (const auto& sample : *samples.getArray())
    {
        const auto ns = (double) sample[0] * 1.0e6 + clock.offsetNs;
        const auto predicted = (double) sample[1];
        const auto truth = hostSecondsAt (log, ns, index, timeline);

        if (! truth.has_value())
            continue;

        ++result.frames;
        const auto errorMs = (predicted - *truth) * 1000.0;
        const std::optional<double> predictedPpq = sample[3].isVoid() ? std::nullopt : std::optional<double> ((double) sample[3]);
        result.allErrorsMs.push_back (aroundTheLoop (predicted, *truth, loopStartSecs, loopEndSecs) * 1000.0);
        auto worstMs = std::abs (result.allErrorsMs.back());

        if (predictedPpq.has_value())
        {
            const auto truePpq = timeline.secondsToPpq (*truth);
            const auto beats = aroundTheLoop (*predictedPpq, truePpq, timeline.loopStartPpq(), timeline.loopEndPpq());
            result.allMusicalErrorsMs.push_back (beats * 60000.0 / timeline.tempoAtPpq (truePpq));
            worstMs = std::max (worstMs, std::abs (result.allMusicalErrorsMs.back()));
        }

        if (log[index].playing && (int) sample[2] == 1)
        {
            if (previousPlayingOn.has_value() && ! jumpNear (previousPlayingOn->ns, ns))
            {
                ++result.pairsPlayingOn;
                const auto back = predicted < previousPlayingOn->seconds
                               || (predictedPpq.has_value() && previousPlayingOn->ppq.has_value() && *predictedPpq < *previousPlayingOn->ppq);
                if (back)
                    ++result.backwardsPlayingOn;
            }

            previousPlayingOn = Frame { ns, predicted, predictedPpq };
        }
        else
        {
            previousPlayingOn.reset();
        }
        const auto last = std::upper_bound (jumps.begin(), jumps.end(), (std::int64_t) ns);
        const auto sinceJumpNs = last == jumps.begin() ? 1.0e18 : ns - (double) *(last - 1);
        const auto untilJumpNs = last == jumps.end() ? 1.0e18 : (double) *last - ns;
        const auto playing = log[index].playing;

        if (worstMs > blockMs + 2.0)
        {
            ++result.overGoal;
            if (sinceJumpNs <= 2.0 * displayFrameMs * 1.0e6)
                ++result.overGoalJustAfterJump;
        }

        // The host wraps its loop at a block's start, the page at the loop's
        // end: in the block before a wrap the two may stand a loop apart.
        const auto steady = playing && sinceJumpNs > settleNs && untilJumpNs > (blockMs + 2.0) * 1.0e6
                         && index > 0 && log[index - 1].playing;

        if (steady)
        {
            result.steadyErrorsMs.push_back (errorMs);
            if (previous.has_value() && predicted < *previous)
                ++result.backwards;
        }

        if (last != jumps.begin())
        {
            auto& first = firstGoodAfter[(size_t) (last - jumps.begin() - 1)];
            if (first < 0.0 && std::abs (errorMs) <= blockMs + 2.0)
                first = sinceJumpNs / 1.0e6;
        }

        previous = playing ? std::optional<double> (predicted) : std::nullopt;
    }

    for (const auto ms : firstGoodAfter)
        if (ms >= 0.0)
            result.recoveryMs.push_back (ms);

    return result;
}

// CPU time of this process and every process below it, in seconds.
double cpuSecondsOfHostAndEngine()
{
    const auto self = (int) getpid();
    std::vector<int> pids = descendantsOf (self);
    pids.push_back (self);
    const auto ticksPerSecond = (double) sysconf (_SC_CLK_TCK);
    double total = 0.0;

    for (const auto pid : pids)
    {
        std::ifstream file ("/proc/" + std::to_string (pid) + "/stat");
        std::string stat ((std::istreambuf_iterator<char> (file)), {});
        const auto afterName = stat.rfind (')');
        if (afterName == std::string::npos)
            continue;

        // After the name: state, then 10 fields, then user and system time.
        std::istringstream fields (stat.substr (afterName + 2));
        std::string field;
        double user = 0.0, system = 0.0;
        for (int i = 0; i < 11 && fields >> field; ++i) {}
        fields >> user >> system;
        total += (user + system) / ticksPerSecond;
    }

    return total;
}

// Percent of one core over `cpuSeconds` once the view has settled, and the
// message thread's longest stall in the same time.
struct CpuFigures
{
    double percent = 0.0, longestStallMs = 0.0, repaintedPixelsPerSecond = 0.0;
};

CpuFigures cpuWhile (juce::WebBrowserComponent& view, const juce::String& readyExpression)
{
    pageBecomes (view, readyExpression, 20000);
    pumpFor (2000);
    const StallWatch stalls;
    const RepaintWatch repaints;
    const auto before = cpuSecondsOfHostAndEngine();
    const auto start = juce::Time::getMillisecondCounterHiRes();
    pumpFor (cpuSeconds * 1000);
    const auto elapsed = (juce::Time::getMillisecondCounterHiRes() - start) / 1000.0;
    return { 100.0 * (cpuSecondsOfHostAndEngine() - before) / elapsed, stalls.longestMilliseconds(), repaints.pixelsPerSecond() };
}

// A static page, served from memory.
std::optional<juce::WebBrowserComponent::Resource> staticPage (const juce::String&)
{
    const std::string html = "<!doctype html><html><body>static page</body></html>";
    const auto* bytes = reinterpret_cast<const std::byte*> (html.data());
    return juce::WebBrowserComponent::Resource { { bytes, bytes + html.size() }, "text/html" };
}

// The editor open on the installed page while the host plays at 128 bpm.
struct PlayingEditor
{
    PlayingEditor()
    {
        host.playHead.setTempo (128.0);
        host.playHead.setPlaying (true);
        editor.addToDesktop (0);
        editor.setVisible (true);
    }

    QuillbeatProcessor processor;
    RealtimeHost host { processor };
    QuillbeatEditor editor { processor };
};

enum class HostState
{
    playing,
    stopped,
    minimised           // playing, the editor's window unmapped
};

struct EditorFigures
{
    CpuFigures cpu;
    juce::String visibility;   // document.visibilityState as the page reads it
};

// With --probe: a page expression printed after each editor's measurement, to see what a page did meanwhile.
juce::String probeExpression;

// The editor on the installed page: set up once the page is ready, then the
// host stopped or the window minimised as asked, then measured.
EditorFigures editorCpu (HostState state, const juce::String& readyExpression, const juce::String& setUp = {})
{
    PlayingEditor playing;
    auto& view = *playing.editor.getWebView();
    pageBecomes (view, readyExpression, 20000);

    if (setUp.isNotEmpty())
        evaluateInPage (view, setUp);

    if (state == HostState::stopped)
        playing.host.playHead.setPlaying (false);

    EditorFigures figures;

    if (state == HostState::minimised)
    {
        setTopLevelWindowMapped (playing.editor, false);

        pumpFor (500);
        figures.visibility = evaluateInPage (view, "document.visibilityState").value_or ("no answer").toString();
    }

    figures.cpu = cpuWhile (view, readyExpression);

    if (probeExpression.isNotEmpty())
        std::fprintf (stderr, "probe: %s\n",
                      juce::JSON::toString (evaluateInPage (view, probeExpression).value_or ("no answer"), true).toRawUTF8());

    return figures;
}

// From a block's capture to the arrival in the page of the analysis frame
// whose newest block it is, in ms; and the frames the page got per second.
struct AnalysisLatency
{
    std::vector<double> latenciesMs;
    double framesPerSecond = 0.0, clockUncertaintyMs = 0.0;
};

AnalysisLatency measureAnalysisLatency (const juce::File& page)
{
    installPage (page);
    PlayingEditor playing;
    auto& view = *playing.editor.getWebView();

    AnalysisLatency result;
    if (! pageBecomes (view, "window.quillbeatAnalysis && window.__JUCE__ && window.__JUCE__.backend", 20000))
        return result;

    evaluateInPage (view, "window.__analysisArrivals = []; window.__JUCE__.backend.addEventListener ('analysisFrame', "
                          "(f) => window.__analysisArrivals.push ([f.captureTimeMs, performance.now()])); true");
    pumpFor (5000);
    const auto clock = mapPageClock (view);
    const auto arrivals = evaluateInPage (view, "window.__analysisArrivals", 10000).value_or (juce::var());

    if (! arrivals.isArray() || arrivals.size() < 2)
        return result;

    for (const auto& arrival : *arrivals.getArray())
        result.latenciesMs.push_back (((double) arrival[1] * 1.0e6 + clock.offsetNs) / 1.0e6 - (double) arrival[0]);

    const auto first = (double) arrivals[0][1], last = (double) arrivals[arrivals.size() - 1][1];
    result.framesPerSecond = 1000.0 * (arrivals.size() - 1) / (last - first);
    result.clockUncertaintyMs = clock.uncertaintyMs;
    return result;
}

std::string percent (double value) { return bench::format ("%.1f %%", value); }
std::string ms (double value) { return bench::format ("%.2f ms", value); }
} // namespace

int main (int argc, char** argv)
{
    if (argc >= 2 && std::strcmp (argv[1], "--juce-gtkwebkitfork-child") == 0)
        return juce_gtkWebkitMain (argc, argv);

    juce::File page, earlierPage;
    std::string only, onlyState;
    int repeat = 1;
    juce::StringArray onlyPages;
    for (int i = 1; i + 1 < argc; i += 2)
    {
        if (std::strcmp (argv[i], "--page") == 0) page = juce::File (argv[i + 1]);
        if (std::strcmp (argv[i], "--earlier-page") == 0) earlierPage = juce::File (argv[i + 1]);
        if (std::strcmp (argv[i], "--only") == 0) only = argv[i + 1];
        if (std::strcmp (argv[i], "--state") == 0) onlyState = argv[i + 1];
        if (std::strcmp (argv[i], "--probe") == 0) probeExpression = argv[i + 1];
        if (std::strcmp (argv[i], "--pages") == 0) onlyPages.addTokens (argv[i + 1], ",", {});
        if (std::strcmp (argv[i], "--repeat") == 0) repeat = std::clamp (std::atoi (argv[i + 1]), 1, 15);
    }
    if (! onlyState.empty())
        only = "cpu";

    if (! page.getChildFile ("index.html").existsAsFile() || (! only.empty() && only != "accuracy" && only != "cpu"))
    {
        std::fprintf (stderr, "usage: QuillbeatPlayheadBench --page DIR [--earlier-page DIR] [--only accuracy|cpu]"
                              " [--state playing|stopped|minimised] [--probe EXPR] [--repeat N] [--pages LIST]"
                              " (DIR holds a built page)\n");
        return 2;
    }

    juce::JUCEApplicationBase::createInstance = &noApplication;
    const juce::ScopedJuceInitialiser_GUI juce;
    const std::string area = "Playhead";

    if (only != "cpu")
    {
        const auto accuracy = measureAccuracy (page);
        const auto& e = accuracy.steadyErrorsMs;
        std::vector<double> sizes;
        for (const auto error : e)
            sizes.push_back (std::abs (error));

        const auto goal = bench::format ("within %.1f ms (a block + 2 ms)", blockMs + 2.0);
        const auto frames = " (real engine, shipped page, " + std::to_string (e.size()) + " animation frames)";

        bench::print ({ area, "page's predicted position minus the host's while playing steadily, median" + frames,
                        ms (percentile (e, 0.5)), "—", "—", goal });
        bench::print ({ area, "same, |error|: 99th percentile", ms (percentile (sizes, 0.99)), "—", "—", goal });
        bench::print ({ area, "same, |error|: largest", ms (percentile (sizes, 1.0)), "—", "—", goal });
        bench::print ({ area, "frames where the prediction moved backwards while playing steadily",
                        std::to_string (accuracy.backwards) + " of " + std::to_string (e.size()), "—", "—", "0" });
        bench::print ({ area, "right again after a loop wrap, stop, seek or start (" + std::to_string (accuracy.recoveryMs.size())
                                  + " events): slowest",
                        accuracy.recoveryMs.empty() ? "n/a" : ms (*std::max_element (accuracy.recoveryMs.begin(), accuracy.recoveryMs.end())),
                        "—", "—", "within one update (250 ms + delivery)" });

        // The same frames with none left out: the ones right after the tempo
        // change, each loop wrap, the stop, the seek and the start count too.
        const auto allRows = [&] (const std::string& what, const std::vector<double>& errors)
        {
            std::vector<double> all;
            for (const auto error : errors)
                all.push_back (std::abs (error));

            bench::print ({ area, what + ", |error| over all " + std::to_string (all.size())
                                      + " animation frames (tempo change, loop wraps, stop, seek and start included): 99th percentile",
                            all.empty() ? "n/a" : ms (percentile (all, 0.99)), "—", "—", goal });
            bench::print ({ area, "same, largest", all.empty() ? "n/a" : ms (percentile (all, 1.0)), "—", "—", "" });
        };
        allRows ("page's predicted position minus the host's, in seconds", accuracy.allErrorsMs);
        allRows ("page's predicted musical position minus the host's, as ms at the host's tempo", accuracy.allMusicalErrorsMs);
        bench::print ({ area, "frames off by more than a block + 2 ms (seconds or musical position); of them, within two display frames"
                              " (33 ms) after a seek, loop wrap, stop or start",
                        std::to_string (accuracy.overGoal) + " of " + std::to_string (accuracy.allErrorsMs.size()) + "; "
                            + std::to_string (accuracy.overGoalJustAfterJump),
                        "—", "—", "" });
        bench::print ({ area, "frames where the prediction (seconds or quarter notes) moved backwards while the host played on"
                              " (all frame pairs without a host jump within a block of them)",
                        std::to_string (accuracy.backwardsPlayingOn) + " of " + std::to_string (accuracy.pairsPlayingOn),
                        "—", "—", "0" });
        bench::print ({ area, "page clock placed against the plug-in's to within", ms (accuracy.clockUncertaintyMs), "—", "—", "" });
    }

    if (only == "accuracy")
        return 0;

    // CPU, each configuration in a fresh editor or window.
    const auto bare = [&]
    {
        BareBrowserWindow window (juce::WebBrowserComponent::Options {}.withResourceProvider (staticPage));
        window.addToDesktop (0);
        window.setVisible (true);
        return cpuWhile (window.view, "document.body").percent;
    }();

    const auto cpuMeasure = [] (const std::string& state, const std::string& what)
    {
        return "CPU, host + web engine, % of one core over " + std::to_string (cpuSeconds) + " s, " + state + ": " + what;
    };

    if (earlierPage.getChildFile ("index.html").existsAsFile())
    {
        installPage (earlierPage);
        const auto earlier = editorCpu (HostState::playing, "window.__transportData").cpu.percent;
        bench::print ({ area, cpuMeasure ("host playing", "the page before the playhead, vs a bare browser component on a static page"),
                        percent (earlier), percent (bare), bench::ratio (earlier, bare), "" });
    }

    // The engine's floor, a static page and a page moving one element every
    // frame, in the editor's own window beside today's page, in the same run.
    const juce::File benchPages (QUILLBEAT_BENCH_PAGES_DIR);
    const juce::String ready = "window.quillbeatPlayhead && window.quillbeatPlayhead.predict";
    // The page asks for analysis once its client library has loaded, after the
    // play head is ready: stopping it any earlier is undone by that request.
    const juce::String analysisAsked = ready + " && window.quillbeatAnalysis && window.quillbeatAnalysis.status().indexOf ('Asking') !== 0";
    const juce::String stopAnalysis = "window.quillbeatPlayhead.setSmooth (true); window.__JUCE__.backend.emitEvent ("
                                      "'__juce__invoke', { name: 'setAnalysis', params: [null], resultId: 424242 }); true";

    struct Shown
    {
        std::string name;
        juce::File folder;
        juce::String ready, setUp;
    };

    enum { staticShown, floorShown, smoothOff, smoothOnNoAnalysis, smoothOn, shownCount };
    const Shown shown[shownCount] {
        { "static page", benchPages.getChildFile ("static"), "window.staticReady", {} },
        { "floor page (one element moved by a transform every frame)", benchPages.getChildFile ("floor"), "window.floorFrames > 0", {} },
        { "our page, smooth display off", page, ready, "window.quillbeatPlayhead.setSmooth (false); true" },
        { "our page, smooth display on, analysis stopped (no meters, spectrum or waveform)", page, analysisAsked, stopAnalysis },
        { "our page, smooth display on, analysis views on (as it opens)", page, ready, "window.quillbeatPlayhead.setSmooth (true); true" },
    };

    struct State
    {
        HostState state;
        std::string name;
        std::vector<int> shownHere;
    };

    std::vector<int> everyPage { staticShown, floorShown };
    for (const auto& [i, key] : { std::pair { smoothOff, "off" }, { smoothOnNoAnalysis, "on" }, { smoothOn, "analysis" } })
        if (onlyPages.isEmpty() || onlyPages.contains (key))
            everyPage.push_back (i);
    const State states[] {
        { HostState::playing, "host playing", everyPage },
        { HostState::stopped, "host stopped", everyPage },
        { HostState::minimised, "window minimised (its X window unmapped), host playing", everyPage },
    };

    EditorFigures staticPlaying;

    for (const auto& [state, stateName, shownHere] : states)
    {
        if (! onlyState.empty() && stateName.rfind (onlyState == "minimised" ? "window minimised" : "host " + onlyState, 0) != 0)
            continue;

        // Rounds in which every page takes its turn, so a slow spell of the
        // machine falls on all of them; each figure is the median of its rounds.
        EditorFigures figures[shownCount];
        std::vector<double> percents[shownCount], stalls[shownCount], repainted[shownCount];
        for (int round = 0; round < repeat; ++round)
        {
            for (const auto i : shownHere)
            {
                installPage (shown[i].folder);
                figures[i] = editorCpu (state, shown[i].ready, shown[i].setUp);
                percents[i].push_back (figures[i].cpu.percent);
                stalls[i].push_back (figures[i].cpu.longestStallMs);
                repainted[i].push_back (figures[i].cpu.repaintedPixelsPerSecond);
            }
        }
        for (const auto i : shownHere)
        {
            figures[i].cpu.percent = percentile (percents[i], 0.5);
            figures[i].cpu.longestStallMs = percentile (stalls[i], 0.5);
            figures[i].cpu.repaintedPixelsPerSecond = percentile (repainted[i], 0.5);
        }

        const auto cpu = [&] (int i) { return figures[i].cpu.percent; };
        const auto staticCpu = cpu (staticShown), floorCpu = cpu (floorShown);
        std::string measuredAs = stateName;

        if (state == HostState::minimised)
        {
            // What each page said of itself once its window was unmapped.
            juce::StringArray seen;
            for (const auto i : shownHere)
                seen.addIfNotAlreadyThere ("'" + figures[i].visibility + "'");
            measuredAs += " (the pages read document.visibilityState " + seen.joinIntoString (" / ").toStdString() + ")";
        }

        if (state == HostState::playing)
        {
            staticPlaying = figures[staticShown];
            bench::print ({ area, cpuMeasure (measuredAs, "static page, vs a bare browser component on a static page"),
                            percent (staticCpu), percent (bare), bench::ratio (staticCpu, bare), "" });
        }
        else
        {
            bench::print ({ area, cpuMeasure (measuredAs, "static page, vs the same with the host playing and the window shown"),
                            percent (staticCpu), percent (staticPlaying.cpu.percent),
                            bench::ratio (staticCpu, staticPlaying.cpu.percent), "" });
        }

        bench::print ({ area, cpuMeasure (measuredAs, shown[floorShown].name + ", vs the static page"),
                        percent (floorCpu), percent (staticCpu), bench::ratio (floorCpu, staticCpu), "" });

        for (const auto i : shownHere)
        {
            if (i == staticShown || i == floorShown)
                continue;

            // The goal is the play head's motion; the analysis views draw 30 frames of sound a second besides.
            const auto isGoal = i == smoothOnNoAnalysis;

            if (state == HostState::playing)
            {
                bench::print ({ area, cpuMeasure (measuredAs, shown[i].name + ", vs the floor page"),
                                percent (cpu (i)), percent (floorCpu), bench::ratio (cpu (i), floorCpu), isGoal ? "≤ 1.2" : "" });
                // What the CPU figure comes from: the area drawn, deterministic where CPU is noisy.
                const auto ours = figures[i].cpu.repaintedPixelsPerSecond, floor = figures[floorShown].cpu.repaintedPixelsPerSecond;
                bench::print ({ area, "screen area repainted (the X server's damage reports), pixels per second, "
                                    + measuredAs + ": " + shown[i].name + ", vs the floor page",
                                bench::count (ours), bench::count (floor), bench::ratio (ours, floor), "" });
            }
            else if (state == HostState::stopped)
                bench::print ({ area, cpuMeasure (measuredAs, shown[i].name + ", vs the static page"),
                                percent (cpu (i)), percent (staticCpu), bench::ratio (cpu (i), staticCpu),
                                bench::format ("≤ %.1f %% (static + 1 point)", staticCpu + 1.0) });
            else
                bench::print ({ area, cpuMeasure (measuredAs, shown[i].name + ", vs the static page"),
                                percent (cpu (i)), percent (staticCpu), bench::ratio (cpu (i), staticCpu), "≤ 1" });
        }

        if (state == HostState::playing && std::find (shownHere.begin(), shownHere.end(), smoothOn) != shownHere.end())
        {
            const auto ours = figures[smoothOn].cpu.longestStallMs, plain = figures[staticShown].cpu.longestStallMs;
            bench::print ({ area, "message thread's longest stall (5 ms timer) over the same " + std::to_string (cpuSeconds)
                                      + " s, host playing: our page animating (smooth display on, analysis views on), vs the static page",
                            ms (ours), ms (plain), bench::ratio (ours, plain), "≤ 1 (no worse)" });
        }
    }

    if (! onlyState.empty())
        return 0;

    const auto analysis = measureAnalysisLatency (page);
    const auto& l = analysis.latenciesMs;
    const auto analysisFrames = " (real engine, shipped page at 30 frames a second, " + std::to_string (l.size()) + " frames)";
    bench::print ({ "Analysis", "from a block's capture to its frame's arrival in the page, median" + analysisFrames,
                    l.empty() ? "n/a" : ms (percentile (l, 0.5)), "—", "—", "" });
    bench::print ({ "Analysis", "same, 99th percentile", l.empty() ? "n/a" : ms (percentile (l, 0.99)), "—", "—", "" });
    bench::print ({ "Analysis", "frames the page received per second (asked: 30)", bench::format ("%.1f", analysis.framesPerSecond),
                    "—", "—", "30 ± 10 %" });
    bench::print ({ "Analysis", "page clock placed against the plug-in's to within", ms (analysis.clockUncertaintyMs), "—", "—", "" });
    return 0;
}

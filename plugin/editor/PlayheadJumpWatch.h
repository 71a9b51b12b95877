#pragma once

#include <processor/TransportSnapshot.h>

#include <juce_events/juce_events.h>

#include <functional>
#include <optional>

class QuillbeatProcessor;

namespace quillbeat
{

// Tells the page of a jump in the host's transport (a start or stop, a seek,
// a loop wrap, a new tempo, signature or loop) within one display frame,
// rather than at the next of the four readings a second. It reads the record
// the audio thread already publishes, faster than a display refreshes, so the
// audio thread does nothing more for it and never waits.
class PlayheadJumpWatch final : private juce::Timer
{
public:
    // Shorter than a 60 Hz display frame, so a jump reaches the page in time
    // for the frame after the block that shows it.
    static constexpr int checkIntervalMs = 8;

    using Tell = std::function<void (const PlayheadReading&)>;

    PlayheadJumpWatch (QuillbeatProcessor&, Tell tell);
    ~PlayheadJumpWatch() override;

private:
    void timerCallback() override;

    QuillbeatProcessor& processor;
    Tell tell;
    std::optional<PlayheadReading> previous;
};

} // namespace quillbeat

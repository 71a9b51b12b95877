/*
 * Polls the processor's playhead every few milliseconds and tells of a jump between consecutive
 * readings.
 */
#include "PlayheadJumpWatch.h"

#include <bridge/PlayheadContinuity.h>
#include <processor/QuillbeatProcessor.h>

namespace quillbeat
{

PlayheadJumpWatch::PlayheadJumpWatch (QuillbeatProcessor& p, Tell t)
    : processor (p), tell (std::move (t))
{
    startTimer (checkIntervalMs);
}

PlayheadJumpWatch::~PlayheadJumpWatch()
{
    stopTimer();
}

void PlayheadJumpWatch::timerCallback()
{
    const auto reading = processor.readPlayhead();
    // The first reading only sets the baseline and is never told.
    const auto jumped = previous.has_value() && isPlayheadJump (*previous, reading);
    previous = reading;

    if (jumped)
        tell (reading);
}

} // namespace quillbeat

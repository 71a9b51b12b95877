/*
 * Tests that SilenceHold sends every sounding frame and holds a repeated silent frame whose play
 * head, dropped samples, sample rate and channel count all match the previous frame. Each table
 * case turns its Made rows into frames with frameOf, feeds them to a fresh SilenceHold and
 * compares the resulting string of letters.
 */
#include <analysis/SilenceHold.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace
{
using quillbeat::AnalysisFrame;
using quillbeat::SilenceHold;

// Brace lists fill the fields in order, so { true, 0, 512 } is a silent frame at position 0 with
// 512 dropped samples at the default rate and channel count.
struct Made
{
    bool silent;
    std::optional<std::int64_t> position;
    std::int64_t dropped = 0;
    double sampleRate = 48000.0;
    int channels = 2;
};

AnalysisFrame frameOf (const Made& m)
{
    AnalysisFrame frame;
    frame.silent = m.silent;
    frame.positionSamples = m.position;
    // The ppq value is derived from the sample position at 24000 samples per quarter, so 96000
    // gives 4.0; a missing position leaves ppq empty too.
    frame.ppqPosition = m.position.has_value() ? std::optional<double> ((double) *m.position / 24000.0) : std::nullopt;
    frame.droppedSamples = m.dropped;
    frame.sampleRate = m.sampleRate;
    frame.channels = m.channels;
    return frame;
}

// Which of a run of frames are sent: silence at a standing play head once,
// everything else always.
TEST (SilenceHold, SendsSilenceAtAStandingPlayHeadOnce)
{
    const struct
    {
        const char* label;
        std::vector<Made> frames;
        std::string sent;   // one letter per frame: s sent, h held
    } cases[] = {
        { "sound always goes", { { false, 0 }, { false, 0 }, { false, 0 } }, "sss" },
        { "stopped silence: the first frame only", { { true, 0 }, { true, 0 }, { true, 0 } }, "shh" },
        { "silence while playing goes", { { true, 0 }, { true, 512 }, { true, 1024 } }, "sss" },
        { "the host stops in silence", { { true, 0 }, { true, 512 }, { true, 512 }, { true, 512 } }, "sshh" },
        { "sound after stopped silence goes at once", { { true, 0 }, { true, 0 }, { false, 0 }, { true, 0 }, { true, 0 } }, "shssh" },
        { "a seek while stopped goes", { { true, 0 }, { true, 0 }, { true, 96000 }, { true, 96000 } }, "shsh" },
        { "lost samples go", { { true, 0 }, { true, 0 }, { true, 0, 512 }, { true, 0, 512 } }, "shsh" },
        { "a new sample rate goes", { { true, 0 }, { true, 0 }, { true, 0, 0, 96000.0 }, { true, 0, 0, 96000.0 } }, "shsh" },
        { "a mono stream after a stereo one goes", { { true, 0 }, { true, 0, 0, 48000.0, 1 }, { true, 0, 0, 48000.0, 1 } }, "ssh" },
        { "a host without a position stands still", { { true, std::nullopt }, { true, std::nullopt } }, "sh" },
    };

    // A new SilenceHold for each case keeps what one run remembers from leaking into the next.
    for (const auto& c : cases)
    {
        SilenceHold hold;
        std::string sent;

        for (const auto& m : c.frames)
            sent += hold.shouldSend (frameOf (m)) ? 's' : 'h';

        // The label is streamed into the failure message to name the failing case.
        EXPECT_EQ (sent, c.sent) << c.label;
    }
}

TEST (SilenceHold, AResetSendsTheNextFrame)
{
    SilenceHold hold;
    EXPECT_TRUE (hold.shouldSend (frameOf ({ true, 0 })));
    EXPECT_FALSE (hold.shouldSend (frameOf ({ true, 0 })));
    // After reset the same silent frame is sent again, then held again as before.
    hold.reset();
    EXPECT_TRUE (hold.shouldSend (frameOf ({ true, 0 })));
    EXPECT_FALSE (hold.shouldSend (frameOf ({ true, 0 })));
}
} // namespace

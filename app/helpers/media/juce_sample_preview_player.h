#pragma once

#include "app/helpers/media/sample_preview_player.h"

#include <functional>
#include <memory>
#include <string>

namespace juce
{
class AudioSource;
}

namespace tramelo
{

// Where the player sends its sound. Opened when playback starts and closed
// when it ends, one change at a time, on a worker or where the player ends.
class SamplePreviewOutput
{
public:
    virtual ~SamplePreviewOutput() = default;
    // Starts pulling blocks from the source; the error when it cannot, else empty.
    virtual std::string open(juce::AudioSource& source) = 0;
    virtual void close() = 0;
};

// The preview player, on an output device of its own: the system's default
// output, open only while something plays (opened on a worker when playback
// starts, closed when it ends, pauses or stops; a device that will not open
// fails the play). A file is read ahead on a thread of its own into a ring
// the device's callback only copies from, so the player's own code in the
// callback never locks, allocates or waits on the disk (the device manager's
// and source player's own locks there are uncontended); its end only sets a
// flag the player's timer polls. What the framework cannot read (MP3, M4A, AAC, Opus, CAF) is
// read as it plays from what the media tool decodes into a pipe, in the same
// way: nothing of it goes to disk, a file of any length plays, and a stopped
// or paused play keeps no decode. Under TRAMELO_VIRTUAL_AUDIO=1
// (machines without sound hardware, tests) it plays into an output of its own
// that pulls blocks at the real-time pace and discards them, so playback
// still advances and ends. Position and state are published every 50 ms.
// Its end closes the output and ends the read-ahead or a running decode on a
// worker: letting it go on the message thread does not wait.
std::shared_ptr<SamplePreviewPlayer> makeJuceSamplePreviewPlayer();

// The same player on the given output, for tests.
std::shared_ptr<SamplePreviewPlayer> makeJuceSamplePreviewPlayer(std::unique_ptr<SamplePreviewOutput> output);

// The same player with no output at all, for tests: the caller pulls its
// stereo blocks at 48 kHz as a device would, through the same read-ahead,
// except that a block waits for what is not read ahead yet, so each block
// holds exactly the samples due. Its blocks are pulled on the thread that
// drives the player: a move or stop asked meanwhile on another thread could
// race the move a stop leaves for its fade block.
struct PulledSamplePreviewPlayer
{
    std::shared_ptr<SamplePreviewPlayer> player;
    // Fills both channels with the next `frames` samples.
    std::function<void(float* left, float* right, int frames)> pullBlock;
    // The loaded file's read-ahead holds all it holds ahead of the newest
    // place, or the rest of the file: the next blocks need not wait.
    std::function<bool()> readAheadFilled;
};
PulledSamplePreviewPlayer makePulledJuceSamplePreviewPlayer();

} // namespace tramelo

#pragma once

#include <vector>

namespace tramelo_engine
{

// How the virtual audio device behaves; set process-wide before the device
// opens (VirtualAudioIODeviceType::setOptions).
struct VirtualAudioDeviceOptions
{
    enum class Pacing
    {
        realTime, // renders on its own thread at the pace of the sample clock
        manual    // renders only when renderBlocks is called, on the caller's thread
    };
    enum class Input
    {
        silent,
        testTone // a sine at toneFrequency and toneLevel on every input channel
    };

    Pacing pacing = Pacing::realTime;
    Input input = Input::silent;
    double toneFrequency = 440.0;
    float toneLevel = 0.25f;
    // Frames of output kept in memory for readers; later frames are dropped
    // (and counted) until a reader takes some.
    int captureCapacityFrames = 48000 * 4;
    // Channel counts of the one device, at most 64 each; no input channels
    // means the type lists no input device (an output-only machine).
    int inputChannelCount = 2;
    int outputChannelCount = 2;
    // How long a stop waits for the render thread before it says so in the
    // log; it then goes on waiting (the thread is never killed).
    int stopPatienceMs = 2000;
    // Lengths of the blocks delivered, in turn, each at most the block size
    // the device announced (some drivers deliver shorter blocks now and
    // then); empty means every block is the announced size.
    std::vector<int> blockLengths;
    // The latencies the device reports, in samples; it delays nothing itself.
    int inputLatencySamples = 0;
    int outputLatencySamples = 0;
};

} // namespace tramelo_engine

// A process that records the virtual device's test tone into the file named
// by its argument until it is killed: the engine's capture as a crashing
// application would leave it. Prints "recording" once the take runs.
#include "engine_plugin/engine/recording_capture.h"
#include "engine_plugin/engine/virtual_audio_io_device.h"

#include <csignal>
#include <cstdio>
#include <sys/prctl.h>

namespace
{
class CaptureCallback final : public juce::AudioIODeviceCallback
{
public:
    explicit CaptureCallback(tramelo_engine::RecordingCapture& target) : capture(target) {}

    void audioDeviceIOCallbackWithContext(const float* const* inputs, int inputCount, float* const*, int, int samples,
                                          const juce::AudioIODeviceCallbackContext&) override
    {
        capture.push(inputs, inputCount, samples, -1, 0.0);
    }
    void audioDeviceAboutToStart(juce::AudioIODevice*) override {}
    void audioDeviceStopped() override {}

private:
    tramelo_engine::RecordingCapture& capture;
};
} // namespace

int main(int argc, char** argv)
{
    if (argc != 2)
        return 2;
    // Never outlive the test that started it.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    tramelo_engine::VirtualAudioDeviceOptions options;
    options.pacing = tramelo_engine::VirtualAudioDeviceOptions::Pacing::realTime;
    options.input = tramelo_engine::VirtualAudioDeviceOptions::Input::testTone;
    options.inputChannelCount = 1;
    options.outputChannelCount = 1;
    tramelo_engine::VirtualAudioIODevice device(options);
    juce::BigInteger channels;
    channels.setBit(0);
    if (device.open(channels, channels, 48000.0, 480).isNotEmpty())
        return 3;

    tramelo_engine::RecordingCapture capture;
    if (! capture.open(juce::File(juce::CharPointer_UTF8(argv[1])), 48000.0, 1, 0, 0.0) || ! capture.activate(1))
        return 4;
    CaptureCallback callback(capture);
    device.start(&callback);
    std::puts("recording");
    std::fflush(stdout);
    for (;;)
        juce::Thread::sleep(1000);
}

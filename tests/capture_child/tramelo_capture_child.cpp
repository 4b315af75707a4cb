// A process that records the virtual device's test tone into the file named
// by its argument until it is killed: the engine's capture as a crashing
// application would leave it. Prints "recording" once the take runs. With a
// second argument "armed" the capture is only opened, as a take prepared
// ahead of the user's Record, and "<file>.armed" is made once it is.
#include "engine_plugin/engine/recording_capture.h"
#include "engine_plugin/engine/virtual_audio_io_device.h"

#include <csignal>
#include <cstdio>
#include <string_view>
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
    const bool armedOnly = argc == 3 && std::string_view(argv[2]) == "armed";
    if (argc != 2 && ! armedOnly)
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
    const juce::File file { juce::String(juce::CharPointer_UTF8(argv[1])) };
    if (! capture.open(file, 48000.0, 1, 0, 0.0))
        return 4;
    if (armedOnly)
    {
        if (! juce::File(file.getFullPathName() + ".armed").create())
            return 5;
        for (;;)
            juce::Thread::sleep(1000);
    }
    if (! capture.activate(1))
        return 4;
    CaptureCallback callback(capture);
    device.start(&callback);
    std::puts("recording");
    std::fflush(stdout);
    for (;;)
        juce::Thread::sleep(1000);
}

// The hosting tests' plug-ins, one source for all four: TRAMELO_TEST_PLUGIN
// picks the behaviour (1 gain effect, 2 instrument, 3 crasher, 4 hangs while
// its module is loaded, which is what a scan does). The crasher crashes where
// the environment variable TRAMELO_TEST_CRASH_AT says: "load" (its module is
// loaded, so a scan crashes), "create" (an instance is made) or, by default,
// "restore" (its state is restored).
#include <juce_audio_processors/juce_audio_processors.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace
{
constexpr int gainEffect = 1;
constexpr int instrument = 2;
constexpr int crashesOnRestore = 3;
constexpr int hangsOnLoad = 4;

bool crashesAt(const char* point)
{
    if (TRAMELO_TEST_PLUGIN != crashesOnRestore)
        return false;
    const char* chosen = std::getenv("TRAMELO_TEST_CRASH_AT");
    return std::strcmp(chosen != nullptr ? chosen : "restore", point) == 0;
}

struct CrashWhenLoaded
{
    CrashWhenLoaded()
    {
        if (crashesAt("load"))
            std::raise(SIGSEGV);
    }
} crashWhenLoaded;

#if TRAMELO_TEST_PLUGIN == 4
// Loading the module is the first thing a scan does.
struct HangWhileLoaded
{
    HangWhileLoaded()
    {
        for (;;)
            std::this_thread::sleep_for(std::chrono::seconds(1));
    }
} hangWhileLoaded;
#endif

class TestPluginProcessor final : public juce::AudioProcessor
{
public:
    TestPluginProcessor() : juce::AudioProcessor(busesFor(TRAMELO_TEST_PLUGIN))
    {
        if (crashesAt("create"))
            std::raise(SIGSEGV);
        addParameter(gain = new juce::AudioParameterFloat({ "gain", 1 }, "Gain", 0.0f, 2.0f, 1.0f));
    }

    const juce::String getName() const override { return JucePlugin_Name; }
    void prepareToPlay(double, int) override { phase = 0.0; }
    void releaseResources() override {}

    void processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override
    {
        if (TRAMELO_TEST_PLUGIN == instrument)
        {
            // A square wave while any note is held, from each event's own
            // sample on: enough to hear when MIDI arrived.
            buffer.clear();
            int sample = 0;
            const auto renderUntil = [&](int end) {
                for (; sample < end; ++sample)
                {
                    phase = std::fmod(phase + 0.01, 1.0);
                    if (notesHeld > 0)
                        for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
                            buffer.setSample(channel, sample, (phase < 0.5 ? 0.25f : -0.25f) * gain->get());
                }
            };
            for (const auto metadata : midi)
            {
                renderUntil(juce::jlimit(0, buffer.getNumSamples(), metadata.samplePosition));
                const auto message = metadata.getMessage();
                if (message.isNoteOn())
                    ++notesHeld;
                else if (message.isNoteOff() && notesHeld > 0)
                    --notesHeld;
            }
            renderUntil(buffer.getNumSamples());
            return;
        }
        buffer.applyGain(gain->get());
    }

    bool acceptsMidi() const override { return TRAMELO_TEST_PLUGIN == instrument; }
    bool producesMidi() const override { return false; }
    double getTailLengthSeconds() const override { return 0.0; }
    bool hasEditor() const override { return true; }
    juce::AudioProcessorEditor* createEditor() override { return new juce::GenericAudioProcessorEditor(*this); }

    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram(int) override {}
    const juce::String getProgramName(int) override { return {}; }
    void changeProgramName(int, const juce::String&) override {}

    void getStateInformation(juce::MemoryBlock& data) override
    {
        juce::MemoryOutputStream stream(data, false);
        stream.writeFloat(gain->get());
    }

    void setStateInformation(const void* data, int size) override
    {
        if (crashesAt("restore"))
            std::raise(SIGSEGV);
        juce::MemoryInputStream stream(data, static_cast<size_t>(size), false);
        if (size >= 4)
            *gain = stream.readFloat();
    }

private:
    static BusesProperties busesFor(int kind)
    {
        const auto stereo = juce::AudioChannelSet::stereo();
        if (kind == instrument)
            return BusesProperties().withOutput("Output", stereo, true);
        return BusesProperties().withInput("Input", stereo, true).withOutput("Output", stereo, true);
    }

    juce::AudioParameterFloat* gain = nullptr;
    double phase = 0.0;
    int notesHeld = 0;
};

} // namespace

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new TestPluginProcessor();
}

// The hosting tests' plug-ins, one binary for all four (see
// test_plugin_role.h): a gain effect, an instrument, a crasher and one that
// hangs while its module is loaded. The crasher crashes where the environment
// variable TRAMELO_TEST_CRASH_AT says: "load" (its module is loaded, so a scan
// crashes), "create" (an instance is made) or, by default, "restore" (its state
// is restored).
#include "test_plugin_role.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <dlfcn.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

namespace tramelo_test_plugin
{
namespace
{
struct Role
{
    const char* name;
    unsigned int code;
    Kind kind;
};

constexpr Role roles[] = {
    { "Tramelo Test Gain", 0x5467616e /* Tgan */, Kind::gainEffect },
    { "Tramelo Test Instrument", 0x54696e73 /* Tins */, Kind::instrument },
    { "Tramelo Test Crasher", 0x54637261 /* Tcra */, Kind::crasher },
    { "Tramelo Test Hanger", 0x54686e67 /* Thng */, Kind::hanger },
};

// Read on first use, which may be during the wrapper's static set-up: the
// module's own file is known from the moment it is loaded.
const Role& role()
{
    static const Role& found = [&]() -> const Role& {
        Dl_info info {};
        if (dladdr(reinterpret_cast<void*>(&role), &info) != 0 && info.dli_fname != nullptr)
        {
            // <bundle>.vst3/Contents/<arch>-linux/<bundle>.so
            std::string file = info.dli_fname;
            file = file.substr(file.find_last_of('/') + 1);
            file = file.substr(0, file.rfind(".so"));
            for (const auto& candidate : roles)
                if (file == candidate.name)
                    return candidate;
        }
        // A bundle under another name is a broken fixture: fail where it shows.
        std::abort();
    }();
    return found;
}
} // namespace

Kind kind() { return role().kind; }
const char* name() { return role().name; }
unsigned int code() { return role().code; }
const char* category() { return kind() == Kind::instrument ? "Instrument|Synth" : "Fx"; }
} // namespace tramelo_test_plugin

namespace
{
using tramelo_test_plugin::Kind;

bool crashesAt(const char* point)
{
    if (tramelo_test_plugin::kind() != Kind::crasher)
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

// Loading the module is the first thing a scan does.
struct HangWhileLoaded
{
    HangWhileLoaded()
    {
        while (tramelo_test_plugin::kind() == Kind::hanger)
            std::this_thread::sleep_for(std::chrono::seconds(1));
    }
} hangWhileLoaded;

class TestPluginProcessor final : public juce::AudioProcessor
{
public:
    TestPluginProcessor() : juce::AudioProcessor(busesFor(tramelo_test_plugin::kind()))
    {
        if (crashesAt("create"))
            std::raise(SIGSEGV);
        addParameter(gain = new juce::AudioParameterFloat({ "gain", 1 }, "Gain", 0.0f, 2.0f, 1.0f));
    }

    const juce::String getName() const override { return tramelo_test_plugin::name(); }
    void prepareToPlay(double, int) override { phase = 0.0; }
    void releaseResources() override {}

    void processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override
    {
        if (tramelo_test_plugin::kind() == Kind::instrument)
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

    bool acceptsMidi() const override { return tramelo_test_plugin::kind() == Kind::instrument; }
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
    static BusesProperties busesFor(Kind kind)
    {
        const auto stereo = juce::AudioChannelSet::stereo();
        if (kind == Kind::instrument)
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

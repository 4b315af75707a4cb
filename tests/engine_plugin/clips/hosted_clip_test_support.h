/*
 * Turns a hosted-instrument clip processor's MIDI output into short text lines, so a test can
 * compare whole blocks as string lists. The fixture owns the clock, sample rate and playing flag,
 * and processors receive pointers to them, so a test steers a processor by changing these members
 * between blocks. The usual order is to make a processor, give it notes, then render blocks at
 * chosen times.
 */
#pragma once

#include "engine_plugin/clips/external_midi_plugin_clip_processor.h"
#include "engine_plugin/hosting/instrument_plugin_instance.h"
#include "tests/app/core/scoped_environment.h"
#include "tests/engine_plugin/hosting/plugin_test_paths.h"
#include "tests/support/temporary_folder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tramelo_engine::testing
{

// MIDI of a block in a form that reads well in a failed comparison:
// "on 60@0", "off 60@511", "cc64=0/3", "allNotesOff/3", "allSoundOff/3"
// (channels shown when not 1).
inline std::vector<std::string> describeMidi(const juce::MidiBuffer& midi)
{
    std::vector<std::string> lines;
    for (const auto metadata : midi)
    {
        const auto message = metadata.getMessage();
        const auto channel = message.getChannel() != 1 ? "/" + std::to_string(message.getChannel()) : std::string();
        // The order of these tests matters: all-notes-off and all-sound-off are themselves
        // controller messages (123 and 120), so the general controller case must come last. JUCE
        // counts a note-on with velocity 0 as a note-off, so it prints as "off". Messages of other
        // kinds add no line.
        if (message.isNoteOn())
            lines.push_back("on " + std::to_string(message.getNoteNumber()) + "@" + std::to_string(metadata.samplePosition) + channel);
        else if (message.isNoteOff())
            lines.push_back("off " + std::to_string(message.getNoteNumber()) + "@" + std::to_string(metadata.samplePosition) + channel);
        else if (message.isAllNotesOff())
            lines.push_back("allNotesOff" + channel);
        else if (message.isAllSoundOff())
            lines.push_back("allSoundOff" + channel);
        else if (message.isController())
            lines.push_back("cc" + std::to_string(message.getControllerNumber()) + "="
                            + std::to_string(message.getControllerValue()) + channel);
    }
    return lines;
}

// Hosted-instrument processors over the test instrument plug-in, driven by a
// clock the test sets for each block.
class HostedClipTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        environment.set("XDG_DATA_HOME", (temporary / "data").string());
        formats.addFormat(new juce::VST3PluginFormat());
    }

    // The pointers refer to fixture members, so a processor must not outlive the fixture.
    ClipEngineLinks links() noexcept { return { &clock, &rate, &playing, nullptr }; }

    std::unique_ptr<juce::AudioPluginInstance> loadInstrument()
    {
        auto load = createInstrumentPluginInstance(formats, scannedTestPlugins(),
                                                   scannedTestPluginFile("Tramelo Test Instrument"), 48000.0, 512);
        // A failed load is recorded but does not stop the test, and the caller then gets a null
        // instance.
        EXPECT_NE(load.instance, nullptr) << load.error;
        return std::move(load.instance);
    }

    // A processor with its own instance, or sharing the given one's.
    std::unique_ptr<ExternalMidiPluginClipProcessor> makeProcessor(const ExternalMidiPluginClipProcessor* shareWith = nullptr,
                                                                   int blockSize = 512)
    {
        // A sharing processor starts with a null instance and adopts the other's before
        // prepareToPlay runs.
        auto processor = std::make_unique<ExternalMidiPluginClipProcessor>(
            shareWith == nullptr ? loadInstrument() : nullptr, pluginId(), "Test", links());
        if (shareWith != nullptr)
            processor->adoptHostedInstrument(*shareWith);
        processor->prepareToPlay(rate.load(), blockSize);
        return processor;
    }

    static juce::String pluginId() { return scannedTestPluginFile("Tramelo Test Instrument"); }

    static void setNotes(ExternalMidiPluginClipProcessor& processor, std::vector<MidiClipNote> notes, double bpm = 120.0)
    {
        processor.preparePendingState(notes, pluginId(), "Test", {}, bpm);
    }

    // This processor's MIDI for one block starting at the given time.
    std::vector<std::string> block(ExternalMidiPluginClipProcessor& processor, double startSeconds, int n = 512)
    {
        // Nothing advances the clock between calls: to follow on from a 512-sample block at 48000
        // Hz, the next start must be 512 / 48000, about 0.01067 s, later.
        clock = RenderClock::startingAt(startSeconds);
        juce::MidiBuffer midi;
        processor.renderAtTransport(midi, n);
        return describeMidi(midi);
    }

    // Declared before the environment so that it is destroyed after it.
    tramelo::testing::TemporaryFolder temporary;
    tramelo::testing::ScopedEnvironment environment;
    juce::AudioPluginFormatManager formats;
    RenderClock clock;
    std::atomic<double> rate { 48000.0 };
    std::atomic<bool> playing { true };
};

} // namespace tramelo_engine::testing

/*
 * Gives engine tests a fixture whose known list holds only the scanned test plug-ins, with helpers
 * that build MIDI clip requests and look into the clip slots. SetUp must run first, since it fills
 * that list and picks a row id for requests to name. A test then hands a request to the engine and
 * inspects the slot or the captured log.
 */
#pragma once

#include "engine_plugin/clips/external_midi_plugin_clip_processor.h"
#include "tests/engine_plugin/engine/engine_test_support.h"
#include "tests/engine_plugin/hosting/plugin_test_paths.h"

namespace tramelo_engine::testing
{

inline MidiClipNote clipNote(int pitch, double startBeat, double lengthBeats)
{
    return { {}, pitch, startBeat, lengthBeats, 0.8 };
}

inline juce::String instrumentFile()
{
    return scannedTestPluginFile("Tramelo Test Instrument");
}

// The engine with the test plug-ins in its known list and a private guard folder.
class MidiClipEngineTest : public EngineTest
{
protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        initialiseQuietly();
        auto& known = JuceEngineTestAccess::knownPlugins(*engine);
        // Cleared after initialiseQuietly, so that entries the engine already holds do not mix
        // with the scanned ones.
        known.clear();
        for (const auto& type : scannedTestPlugins().getTypes())
            known.addType(type);
        firstRow = rows().front().rowId;
    }

    void TearDown() override
    {
        EngineTest::TearDown();
        JuceEngineTestAccess::knownPlugins(*engine).clear();
    }

    MidiClipLoadRequest request(int clip, int row, const juce::String& id, std::int64_t requestId = 0,
                                double start = 0.0, std::vector<MidiClipNote> notes = { clipNote(60, 0.0, 64.0) })
    {
        MidiClipLoadRequest r;
        r.clipIndex = clip;
        r.rowId = row;
        r.instrumentId = id;
        r.instrumentName = "Instrument";
        r.notes = std::move(notes);
        r.startSeconds = start;
        r.lengthSeconds = 60.0;
        r.loadRequestId = requestId;
        return r;
    }

    ClipSlot& slot(int clipIndex) { return JuceEngineTestAccess::clipSlots(*engine)[static_cast<size_t>(clipIndex)]; }
    std::shared_ptr<juce::AudioProcessor> hostedShared(int clipIndex) { return slot(clipIndex).loadProcessor(); }
    // The pointer does not keep the processor alive, so use it only while the slot still holds
    // that processor, or keep the result of hostedShared beside it. Null if the slot is empty or
    // holds another type.
    ExternalMidiPluginClipProcessor* hosted(int clipIndex)
    {
        return dynamic_cast<ExternalMidiPluginClipProcessor*>(slot(clipIndex).loadProcessor().get());
    }

    bool logged(const std::string& text) const
    {
        for (const auto& line : log.lines())
            if (line.find(text) != std::string::npos)
                return true;
        return false;
    }

    ScopedDataHome dataHome;
    EngineLogCapture log;
    int firstRow = 0;
};

} // namespace tramelo_engine::testing

#pragma once

#include "engine_plugin/effects/effect_parameter_lane.h"
#include "engine_plugin/engine/automation_point.h"
#include "engine_plugin/engine/automation_snapshot.h"

#include <juce_core/juce_core.h>

#include <vector>

namespace tramelo_engine
{

class JuceEngine;

// Editing a hosted instrument plug-in from the application: its editor window
// (one per row, shared by the row's live instrument and its clips), its state,
// its parameters and the parameter lanes of MIDI clips. Message thread only;
// every operation fails silently. Windows open after the engine mutex is
// released, since plug-in editor code may call back into the engine.
class HostedInstrumentEditing
{
public:
    explicit HostedInstrumentEditing(JuceEngine& owner) noexcept : engine(owner) {}
    HostedInstrumentEditing(const HostedInstrumentEditing&) = delete;
    HostedInstrumentEditing& operator=(const HostedInstrumentEditing&) = delete;

    bool openLiveMidiInstrumentRowEditor(int rowId);
    bool openMidiClipPluginEditor(int clipIndex);
    juce::String getMidiClipPluginState(int clipIndex);
    void setMidiClipPluginParameter(int clipIndex, const juce::String& parameterId, float value);
    void setMidiClipPluginAutomationPoints(int clipIndex, const juce::String& parameterId,
                                           std::vector<AutomationPoint> points);
    void clearMidiClipPluginAutomation(int clipIndex);
    // The lanes of one clip, in creation order (for tests and diagnostics).
    std::vector<EffectParameterLane> getMidiClipPluginLanes(int clipIndex);
    // The target of a MIDI clip's plug-in lane; unbound when anything is missing.
    ParameterBinding resolveMidiPluginTarget(int clipIndex, const juce::String& parameterId);

private:
    JuceEngine& engine;
};

} // namespace tramelo_engine

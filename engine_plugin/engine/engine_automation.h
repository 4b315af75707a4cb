#pragma once

#include "engine_plugin/effects/effect_parameter_lane.h"
#include "engine_plugin/engine/automation_point.h"
#include "engine_plugin/engine/automation_snapshot.h"
#include "engine_plugin/engine/published_snapshot.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace tramelo_engine
{

class JuceEngine;

// Automation lanes: the rows' and master's gain and pan, the insert chains'
// effect parameters and the MIDI clips' plug-in parameters, compiled into
// one immutable snapshot the device callback applies.
//
// Points are normalised (times >= 0, values 0..1, sorted); every setter
// takes engineMutex and rebuilds the snapshot. applyAutomationForPass runs
// on the audio thread: it only reads the published snapshot.
class EngineAutomation
{
public:
    EngineAutomation(JuceEngine& owner, std::uint64_t retireAfterEpochs) noexcept
        : engine(owner), automationSnapshot(retireAfterEpochs)
    {
    }
    EngineAutomation(const EngineAutomation&) = delete;
    EngineAutomation& operator=(const EngineAutomation&) = delete;

    void setRowGainAutomationPoints(int rowIndex, std::vector<AutomationPoint> points);
    void setRowPanAutomationPoints(int rowIndex, std::vector<AutomationPoint> points);
    void setMasterGainAutomationPoints(std::vector<AutomationPoint> points);
    void setMasterPanAutomationPoints(std::vector<AutomationPoint> points);
    // An empty list removes the lane; a blank id or negative index does nothing.
    void setTrackEffectAutomationPoints(int rowIndex, int effectIndex, const juce::String& parameterId, float min,
                                        float max, std::vector<AutomationPoint> points);
    void setMasterEffectAutomationPoints(int effectIndex, const juce::String& parameterId, float min, float max,
                                         std::vector<AutomationPoint> points);
    void clearTrackEffectAutomationForRow(int rowIndex);
    void clearMasterEffectAutomation();
    // Targets of effect lanes; unbound when anything is missing.
    ParameterBinding resolveRowEffectTarget(int rowIndex, int effectIndex, const juce::String& parameterId);
    ParameterBinding resolveMasterEffectTarget(int effectIndex, const juce::String& parameterId);
    // One ramp from the values at `seconds` to those at `endSeconds`: a pass of a single span.
    void applyAutomationAtTime(double seconds, double endSeconds) noexcept;
    void applyAutomationAtTime(double seconds) noexcept { applyAutomationAtTime(seconds, seconds); }
    // Audio thread: the device callback calls it before each render pass (one per device
    // block), across the clock's spans; a rate of 0 (a stopped transport) holds the values.
    void applyAutomationForPass(const RenderClock& clock, int samples, double sampleRate) noexcept;
    // Audio thread, after the pass: what the pass left of the effects' split writes goes.
    void finishPass() noexcept;
    // Audio thread: whether a lane moved a hosted plug-in's parameter since the last call.
    bool takeHostedLaneMoves() noexcept { return std::exchange(hostedLaneMoved, false); }
    // Audio thread, inside a render pass: the longest tail the built-in
    // effects under lanes give from their current values.
    double laneTailSeconds() const noexcept;

    // engineMutex held. A rebuild during a project clip load waits for its end.
    void rebuildAutomationSnapshot();
    // Makes a snapshot current for the audio thread and retires the previous one.
    void publishAutomationSnapshot(std::shared_ptr<const AutomationSnapshot> snapshot);
    void resetAutomationState();
    // Drops the lanes of one clip; true when any was there.
    bool removeMidiPluginLanesOfClip(int clipIndex);
    // The hosted instrument of a clip or row processor took a state, which
    // sets every parameter: the lanes of every clip playing that instance
    // apply their values again at the next render, as after a rebuild.
    void reapplyMidiPluginLanesOf(const juce::AudioProcessor* hostingProcessor);
    // The same for any processor a lane drives (an effect took a state): its
    // lanes, on a row, the master or a clip, apply again at the next render.
    void reapplyLanesOn(const juce::AudioProcessor* target);
    std::vector<EffectParameterLane>& midiPluginLanes() noexcept { return pluginLanes; }
    const std::vector<AutomationPoint>& masterGainPoints() const noexcept { return masterGainAutomation; }
    const std::vector<AutomationPoint>& masterPanPoints() const noexcept { return masterPanAutomation; }
    PublishedSnapshot<const AutomationSnapshot>& published() noexcept { return automationSnapshot; }
    // Takes a rebuild a project clip load held back; true when one was.
    bool takePendingRebuild() noexcept { return std::exchange(rebuildPending, false); }

private:
    friend struct JuceEngineTestAccess;

    ParameterBinding resolveChainTarget(const juce::Array<juce::AudioProcessorGraph::NodeID>& chain, int effectIndex,
                                        const juce::String& parameterId);

    JuceEngine& engine;
    PublishedSnapshot<const AutomationSnapshot> automationSnapshot;
    bool rebuildPending = false;
    std::uint64_t automationGeneration = 0;
    AppliedAutomation appliedAutomation; // audio thread only
    bool hostedLaneMoved = false; // audio thread only
    // The snapshot the current pass applied when the pass may have queued
    // writes inside it; alive until the pass ends (retired by epoch).
    const AutomationSnapshot* passSnapshot = nullptr; // audio thread only
    AutomationLatchTables automationLatches;
    std::vector<AutomationPoint> masterGainAutomation;
    std::vector<AutomationPoint> masterPanAutomation;
    std::vector<EffectParameterLane> pluginLanes;
};

} // namespace tramelo_engine

#include "engine_plugin/engine/juce_engine.h"

#include "embedding/common/checked_clamp.h"
#include "embedding/common/gain_scale.h"
#include "engine_plugin/engine/simple_gain_processor.h"
#include "engine_plugin/engine/stereo_pan_processor.h"
#include "engine_plugin/engine/volume_automation_processor.h"

#include <cmath>

namespace tramelo_engine
{

// Every setter below keeps the stored value when handed NaN: a broken number
// from a caller must neither reach the audio thread nor change the mix.
// The automation snapshot each one publishes wakes a resting graph: what the
// mix kept from the output (a tail ringing behind a muted row or a lowered
// master) rested with it, and the change may make it heard.

void JuceEngine::setRowGain(int rowIndex, float gain)
{
    const std::lock_guard<std::recursive_mutex> lock(engineMutex);
    if (rowIndex < 0 || rowIndex >= static_cast<int>(rows.size()))
        return;
    auto& row = rows[static_cast<size_t>(rowIndex)];
    row.gain = tramelo::sanitiseGainUi(gain, row.gain);
    if (row.gainProcessor != nullptr)
        row.gainProcessor->setGainUi(row.gain);
    automationModel.rebuildAutomationSnapshot();
}

void JuceEngine::setRowPan(int rowIndex, float pan)
{
    const std::lock_guard<std::recursive_mutex> lock(engineMutex);
    if (rowIndex < 0 || rowIndex >= static_cast<int>(rows.size()))
        return;
    auto& row = rows[static_cast<size_t>(rowIndex)];
    // Kept as given; the pan stage plays it limited to 0..1.
    if (! std::isnan(pan))
        row.pan = pan;
    if (row.panProcessor != nullptr)
        row.panProcessor->setPanUi(row.pan);
    automationModel.rebuildAutomationSnapshot();
}

void JuceEngine::muteRow(int rowIndex, bool muted)
{
    const std::lock_guard<std::recursive_mutex> lock(engineMutex);
    if (rowIndex < 0 || rowIndex >= static_cast<int>(rows.size()))
        return;
    auto& row = rows[static_cast<size_t>(rowIndex)];
    row.muted = muted;
    if (row.gainProcessor != nullptr)
        row.gainProcessor->setMuted(muted);
    automationModel.rebuildAutomationSnapshot();
}

bool JuceEngine::isRowMuted(int rowIndex)
{
    const std::lock_guard<std::recursive_mutex> lock(engineMutex);
    return rowIndex >= 0 && rowIndex < static_cast<int>(rows.size()) && rows[static_cast<size_t>(rowIndex)].muted;
}

void JuceEngine::setMasterGain(float gain)
{
    const std::lock_guard<std::recursive_mutex> lock(engineMutex);
    masterGain = tramelo::sanitiseGainUi(gain, masterGain);
    if (masterGainProcessor != nullptr)
        masterGainProcessor->setGainUi(masterGain);
    automationModel.rebuildAutomationSnapshot();
}

void JuceEngine::setMasterPan(float pan)
{
    const std::lock_guard<std::recursive_mutex> lock(engineMutex);
    masterPan = tramelo::finiteClamp(pan, 0.0f, 1.0f, masterPan);
    if (masterPanProcessor != nullptr)
        masterPanProcessor->setPanUi(masterPan);
    automationModel.rebuildAutomationSnapshot();
}

void JuceEngine::muteMaster(bool muted)
{
    const std::lock_guard<std::recursive_mutex> lock(engineMutex);
    masterMuted = muted;
    if (masterGainProcessor != nullptr)
        masterGainProcessor->setMuted(muted);
    automationModel.rebuildAutomationSnapshot();
}

void JuceEngine::setTrackAutomationPoints(int rowIndex, std::vector<AutomationPoint> points)
{
    const std::lock_guard<std::recursive_mutex> lock(engineMutex);
    if (rowIndex < 0 || rowIndex >= static_cast<int>(rows.size()))
        return;
    sanitiseAutomationPoints(points, 1.0f);
    auto& row = rows[static_cast<size_t>(rowIndex)];
    row.volumeAutomation = points;
    if (row.volumeAutomationProcessor != nullptr)
        row.volumeAutomationProcessor->setPoints(std::move(points));
    // The volume lane lies outside the automation snapshot, which wakes for the others.
    rest.wake();
}

} // namespace tramelo_engine

#pragma once

// The expanded rows' panels as the timeline's state sees them: what a row's
// effect chain panel and automation panel are given and must answer, the
// panels' registrations by row id, their height reports, the volume lane's
// commit and the volume panel's pan gesture. Views never change the project:
// a committed volume lane shows its new points from an overlay here until
// the editor's next description brings them.

#include "app/models/automation_point.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tramelo
{

class AudioCanvasTimelineState;
struct AudioCanvasTimeline;

// What the timeline hands a row's effect chain panel. The panel calls the
// description's row effect callbacks itself, with the row it is given.
struct TimelineRowEffectsPanelInputs
{
    static constexpr double minimumHeight = 176.0;

    int row = 0;
    std::int64_t rowId = -1;
    // The effect the editor shows in its right panel, when it is this row's.
    std::optional<std::int64_t> selectedEffect;
    std::function<const AudioCanvasTimeline*()> description;
    std::function<bool()> canMutateProject;
    // Its content height after its list or page changed.
    std::function<void(double height)> onHeightChanged;
    std::function<void(std::function<void()> refresh, std::function<void()> playbackRefresh)> registerRefresh;
    std::function<void(std::function<void(std::int64_t effect, const std::string& parameterId)>)> registerParameterRevealer;
    std::function<void(std::int64_t effect)> onEffectSelected;
};

// A row's effect chain panel: made once per expanded row and kept while the
// row stays expanded, hidden on the other tabs with its visuals paused.
class TimelineRowEffectsPanel : public juce::Component
{
public:
    // A new build: the row may have moved, the focused effect changed.
    virtual void update(const TimelineRowEffectsPanelInputs& inputs) = 0;
    // Off while hidden: no animations and no polls of the engine.
    virtual void setVisualsActive(bool active) = 0;
    // Its own content height.
    virtual double contentHeight() const = 0;
};

// Where the panels come from. Without an automation panel the Automation
// tab stays hidden.
class TimelineRowPanelFactory
{
public:
    virtual ~TimelineRowPanelFactory() = default;
    virtual std::unique_ptr<TimelineRowEffectsPanel> makeEffectsPanel(const TimelineRowEffectsPanelInputs& inputs) = 0;
    virtual bool offersAutomationPanel() const { return false; }
    virtual std::unique_ptr<juce::Component> makeAutomationPanel(int /*row*/, const std::string& /*targetId*/) { return nullptr; }
};

class TimelineRowPanels
{
public:
    explicit TimelineRowPanels(AudioCanvasTimelineState& state);

    // ---- Effects panel reports
    // v at least 176; stored, rebuilt and the rows re-synced when it differs by more than 0.5 px.
    void reportEffectsPanelHeight(std::int64_t row, double height);
    void registerParameterRevealer(std::int64_t rowId, std::function<void(std::int64_t, const std::string&)> revealer);
    bool hasParameterRevealer(std::int64_t rowId) const { return revealers.contains(rowId); }
    void pruneParameterRevealers();
    void effectSelected(std::int64_t row, std::int64_t effect);

    // ---- Volume panel
    // The row's points as the lane shows them: a committed list until the next description.
    const AutomationPoints& shownVolumePoints(std::int64_t row) const;
    void commitVolumeAutomation(std::int64_t row, const AutomationPoints& points);
    void panChangeStarted(double pan)
    {
        panStart = pan;
        panEndedByEditor = false;
    }
    // A live pan of the slider's drag; none once finishHeldPan ended it.
    void panChanged(const std::vector<std::int64_t>& rows, double pan);
    void panChangeEnded(std::int64_t row);
    // The editor is being left while a pan slider is still held: the rows
    // it changed get their step as its release would give it.
    void finishHeldPan();
    std::optional<double> panGestureStart() const noexcept { return panStart; }
    // Opens the row on its Automation tab with the target and lights the keys.
    void openAutomationTabForTarget(const std::vector<std::string>& extraHaloKeys, std::int64_t row, const std::string& targetId);

    // Whether the view's panels include an automation panel (the Automation tab shows then).
    void setAutomationPanelSource(std::function<bool()> offered) { automationOffered = std::move(offered); }
    bool automationPanelOffered() const { return automationOffered && automationOffered(); }

    void descriptionChanged();
    void dispose();

private:
    AudioCanvasTimelineState& state;
    std::map<std::int64_t, std::function<void(std::int64_t, const std::string&)>> revealers;
    std::map<std::int64_t, AutomationPoints> committedVolume;
    std::optional<double> panStart;
    bool panEndedByEditor = false;
    std::function<bool()> automationOffered;
};

} // namespace tramelo

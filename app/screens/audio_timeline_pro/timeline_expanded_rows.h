#pragma once

// The expanded rows' panels under their lanes, as wide as the visible
// timeline: the volume panel (the row's volume lane over its gain and pan),
// the effect chain panel and the automation panel, as the row's tab says.
// A panel is kept by row id, so it follows its row; the effect chain panel
// is made once per expanded row and stays, hidden, on the other tabs.

#include "app/models/automation_point.h"
#include "app/screens/audio_timeline_pro/timeline_keep_open_row_chrome.h"
#include "app/screens/audio_timeline_pro/timeline_row_geometry.h"
#include "app/screens/audio_timeline_pro/timeline_row_panels.h"

#include <map>
#include <memory>
#include <vector>

namespace tramelo
{

class AudioCanvasTimelineState;

namespace widgets
{
class PrettyGainSlider;
class PrettyStereoSlider;
}

// The row's volume lane until the automation lane arrives: it shows the
// points and reports a new list only while changes are allowed.
class TimelineVolumeLane : public juce::Component
{
public:
    struct Model
    {
        AutomationPoints points;
        double pixelsPerMs = 0.1, scrollMs = 0.0;
        juce::String label;
        bool operator==(const Model&) const = default;
    };

    TimelineVolumeLane(std::function<bool()> gate, std::function<void(const AutomationPoints&)> onPointsChanged);
    void show(Model m);
    const Model& model() const noexcept { return shown; }
    // What a lane edit hands on.
    void reportPointsChanged(const AutomationPoints& points);
    void paint(juce::Graphics& g) override;

private:
    std::function<bool()> gate;
    std::function<void(const AutomationPoints&)> onPointsChanged;
    Model shown;
};

class TimelineExpandedRows : public juce::Component
{
public:
    TimelineExpandedRows(AudioCanvasTimelineState& state, TimelineRowPanelFactory& factory);
    ~TimelineExpandedRows() override;

    // One panel per expanded row among the laid-out ones, in rows content
    // coordinates; the panels' controls keep out of the covered strip at
    // their right edge, over which their surface still reaches.
    void build(const std::vector<TimelineVisibleRowLayout>& layouts, double width, int coveredRight);
    // The view scrolled without a build (continuous follow): the lanes follow it.
    void viewMoved();

    class Panel;
    Panel* panelFor(std::int64_t rowId) const;

private:
    AudioCanvasTimelineState& state;
    TimelineRowPanelFactory& factory;
    std::map<std::int64_t, std::unique_ptr<Panel>> panels;
};

// "expanded_row_<rowId>": the detail surface under the row's content.
class TimelineExpandedRows::Panel : public KeepOpenRowChrome
{
public:
    Panel(AudioCanvasTimelineState& state, TimelineRowPanelFactory& factory, int row, std::int64_t rowId);
    ~Panel() override;

    void show(int row, std::int64_t tab, const std::string& automationTarget, int coveredRight);
    void updateVolumeLane();

    TimelineRowEffectsPanel& effectsPanel() noexcept { return *effects; }
    juce::Component* volumePanel() const noexcept { return volume.get(); }
    juce::Component* automationPanel() const noexcept { return automation.get(); }
    TimelineVolumeLane* volumeLane() const noexcept { return lane; }
    widgets::PrettyGainSlider* gainSlider() const noexcept { return gain; }
    widgets::PrettyStereoSlider* panSlider() const noexcept { return pan; }

    void resized() override;
    void mouseWheelMove(const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel) override;

private:
    TimelineRowEffectsPanelInputs effectsInputs() const;
    int currentRow() const;
    void buildVolumePanel(bool canMutate);
    void removeVolumePanel();
    void updateVolumePanel();

    AudioCanvasTimelineState& state;
    TimelineRowPanelFactory& factory;
    int row;
    std::int64_t rowId;
    std::int64_t tab = 0;
    std::string target;
    int covered = 0;
    std::optional<bool> volumeBuiltMutable;
    // The volume panel's sliders' running gestures.
    bool gainDragging = false;
    bool panDragging = false;
    juce::Component* content = nullptr;
    std::unique_ptr<juce::Component> surface;
    std::unique_ptr<juce::Component> volume, automation, effectsHalo;
    std::unique_ptr<TimelineRowEffectsPanel> effects;
    TimelineVolumeLane* lane = nullptr;
    widgets::PrettyGainSlider* gain = nullptr;
    widgets::PrettyStereoSlider* pan = nullptr;
    int haloRow = -1;
};

} // namespace tramelo

#pragma once

// The editor's top bar: the project header (back button and name) in the
// leading area over the left panel, then the centre bar with the tempo slot
// and the master visualiser's slot. Built on full builds; a cheap rebuild
// only renames, and a playhead change only updates two texts and repaints.

#include "app/screens/audio_editor/frame/editor_layout_spec.h"
#include "app/screens/audio_editor/tempo/tempo_pill.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <chrono>
#include <functional>
#include <memory>

namespace tramelo
{

class EditorMasterOutputVisualizer;
class MixChangeHighlighter;

// Where the tempo pill mounts; it carries the playhead and duration texts
// the pill shows.
class EditorTopTempoSlot : public juce::Component
{
public:
    EditorTopTempoSlot() { setInterceptsMouseClicks(false, true); }

    // Repaints only when a text changed (only the pill's playhead pair).
    void setTimes(const juce::String& playhead, const juce::String& duration);
    const juce::String& playheadText() const noexcept { return playhead; }
    const juce::String& durationText() const noexcept { return duration; }

    void mount(std::unique_ptr<TempoPill> pill);
    TempoPill* tempoPill() const noexcept { return pill.get(); }
    void resized() override;

private:
    juce::String playhead, duration;
    std::unique_ptr<TempoPill> pill;
};

class EditorTopBar : public juce::Component
{
public:
    struct Inputs
    {
        std::string projectName;
        juce::String backLabel, settingsLabel;
        // The Back button's action (required: the button is always shown).
        std::function<void()> onBack;
        // The project settings button's toggle (required).
        std::function<void()> onSettings;
        EditorFrameLayout layout;
        float textScale = 1.0f;
        bool monitorActive = false;
        // The tempo pill for the monitor slot (compact under 1100 wide), with
        // the times it starts with; none leaves the slot empty.
        std::function<std::unique_ptr<TempoPill>(bool compact, const juce::String& playhead, const juce::String& duration)>
            buildTempoPill;
        // The master visualizer for the monitor group, kept by the editor so
        // that its mode and picture outlive the bar's builds; none leaves its slot empty.
        EditorMasterOutputVisualizer* visualizer = nullptr;
        // While the right panel is collapsed: its tab selector for the width, else none.
        std::function<std::unique_ptr<juce::Component>(double width)> buildRightPanelSelector;
        double rightPanelSelectorWidth = 0.0;
    };

    explicit EditorTopBar(MixChangeHighlighter& highlighter);
    ~EditorTopBar() override;

    // Recreates the bar's views for new layout values or texts.
    void build(Inputs inputs);
    // A cheap rebuild: a new name rebuilds only the header.
    void setProjectName(const std::string& name);
    void setTimes(std::chrono::microseconds playhead, std::chrono::microseconds duration);
    // The pill's tempo, key and metre; repaints only what changed.
    void setTempoTexts(const TempoPillTexts& texts);

    const juce::String& shownTitle() const noexcept { return title; }
    // The project header ("audio_editor_project_name_pill"), which the settings popup hangs from.
    juce::Component* projectNamePill() const noexcept { return namePill.getComponent(); }
    // The header's Back; nullptr before the first build.
    juce::Component* backButton() const noexcept { return back.getComponent(); }
    EditorTopTempoSlot* tempoSlot() const noexcept { return tempo; }
    EditorMasterOutputVisualizer* masterVisualizer() const noexcept { return inputs.visualizer; }
    int buildCount() const noexcept { return builds; }

    void resized() override;

private:
    std::unique_ptr<juce::Component> buildHeader(float width);

    MixChangeHighlighter& highlighter;
    Inputs inputs;
    juce::String title;
    std::unique_ptr<juce::Component> halo;
    juce::Component* barRow = nullptr;
    juce::Component::SafePointer<juce::Component> namePill;
    juce::Component::SafePointer<juce::Component> back;
    juce::Component* leading = nullptr;
    EditorTopTempoSlot* tempo = nullptr;
    std::chrono::microseconds lastPlayhead { -1 }, lastDuration { -1 };
    int builds = 0;
};

} // namespace tramelo

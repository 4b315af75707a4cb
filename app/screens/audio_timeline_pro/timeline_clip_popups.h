#pragma once

// The timeline's three floating bars: the selected-clip popup over the
// selected clips, the paste popup over the pressed grid cell, and the
// instrument-lane region popup. Each is rebuilt from the clip gestures at
// every build and only calls the gestures' popup operations. While a sample
// drag passes over them, presses go through to the timeline beneath.

#include "app/screens/audio_timeline_pro/timeline_clip_gestures.h"
#include "app/ui/animation_controller.h"
#include "app/ui/pass_through_ignore_pointer.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tramelo
{

namespace widgets
{
class EditorPopupSurface;
}

enum class TimelinePopupIcon
{
    pianoRoll,
    copy,
    clone,
    settings,
    synth,
    split,
    sampler,
    pitch,
    replace,
    glue,
    remove,
    paste,
    add,
};

void drawTimelinePopupIcon(juce::Graphics& g, TimelinePopupIcon icon, juce::Rectangle<float> box, juce::Colour colour);

// One action: an 18 px icon in its tint, a tooltip of its label; without a
// tap it is disabled and its icon drawn at 45 %.
class TimelineClipPopupButton : public juce::Component, public juce::SettableTooltipClient
{
public:
    // With showsLabel the label follows the icon inside the button.
    TimelineClipPopupButton(TimelinePopupIcon icon, juce::Colour tint, const std::string& label, const std::string& key,
                            std::function<void()> onTap, bool showsLabel = false);

    bool isEnabledAction() const noexcept { return static_cast<bool>(tap); }
    void setTap(std::function<void()> onTap);
    const std::string& label() const noexcept { return text; }
    void paint(juce::Graphics& g) override;
    void mouseUp(const juce::MouseEvent& e) override;

private:
    TimelinePopupIcon icon;
    juce::Colour tint;
    std::string text;
    std::function<void()> tap;
    bool labelShown;
};

// A bar of actions on the editor's popup surface, fading over 70 ms.
class TimelineClipPopupBar : public juce::Component
{
public:
    static constexpr int fadeMs = 70;

    TimelineClipPopupBar(const juce::String& id, float separatorHeight);
    ~TimelineClipPopupBar() override;

    struct Action
    {
        TimelinePopupIcon icon;
        juce::Colour tint;
        std::string label;
        std::string key;
        std::function<void()> onTap;
        float width = 42.0f;
        bool showsLabel = false;
        float height = 0.0f; // 0: as high as the bar
    };
    // Replaces the actions when they differ in what shows; shown or hidden with a fade.
    void setActions(std::vector<Action> actions, const std::vector<std::string>& signature);
    void setShown(bool shown, bool sampleDragActive, const ui::ValueNotifier<bool>* sampleDragNotifier, bool fades = true);
    // The fade's end at once, for pictures of a settled frame.
    void finishFade();
    std::vector<TimelineClipPopupButton*> buttons() const;
    bool isShown() const noexcept { return shown; }

    void resized() override;

private:
    class Row;
    std::unique_ptr<Row> row;
    std::unique_ptr<widgets::EditorPopupSurface> surface;
    ui::PassThroughIgnorePointer shield;
    std::vector<std::string> shownSignature;
    ui::AnimationController fade;
    bool shown = false;
};

// The three popups of one timeline, placed in the body's layers.
class TimelineClipPopups
{
public:
    TimelineClipPopups();
    ~TimelineClipPopups();

    // Labels in the description's language; bounds for a clip canvas area of that size.
    void build(TimelineClipGestures& gestures, const AudioCanvasTimeline& view, double canvasWidth, double canvasHeight);

    TimelineClipPopupBar& selectedClipPopup() noexcept { return selected; }
    TimelineClipPopupBar& pastePopup() noexcept { return paste; }
    TimelineClipPopupBar& regionPopup() noexcept { return region; }
    void finishFades();

private:
    TimelineClipPopupBar selected { "selected_clip_popup", 16.0f };
    TimelineClipPopupBar paste { "timeline_paste_popup", 18.0f };
    TimelineClipPopupBar region { "instrument_lane_region_popup", 0.0f };
    // A press outside the open region popup closes it.
    struct OutsideTap;
    std::unique_ptr<OutsideTap> outsideTap;
};

} // namespace tramelo

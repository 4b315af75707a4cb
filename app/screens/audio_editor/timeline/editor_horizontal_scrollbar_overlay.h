#pragma once

// The timeline's horizontal scrollbar as the editor shows it: a 22 px lane
// just above the timeline, drawn from the geometry the timeline publishes
// through its controller. Presses, drags and taps on it become the
// controller's four scrollbar commands; assistive technologies see one
// slider whose steps scroll by an eighth of the viewport or so.

#include "app/helpers/timeline/timeline_scrollbar_lane.h"
#include "app/screens/audio_timeline_pro/timeline_horizontal_scrollbar_state.h"
#include "app/ui/change_notifier.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <optional>

namespace tramelo
{

class AudioCanvasTimelineController;
class EditorTimelineScrollbar;
class MixChangeHighlighter;

// The controller's scrollbar commands, each a no-op while no timeline is bound.
struct HorizontalScrollbarCommands
{
    std::function<void(double x)> begin;
    std::function<void(double dx)> dragBy;
    std::function<void()> end;
    std::function<void(double x)> jumpTo;

    static HorizontalScrollbarCommands of(AudioCanvasTimelineController& controller);
};

// What one published state shows: the lane's box in the body, the thumb in
// the lane's coordinates and the slider's value and step.
struct HorizontalScrollbarOverlayModel
{
    static constexpr double stepShare = 0.12;
    static constexpr double minimumStep = 48.0;

    double x = 0.0, y = 0.0, width = 0.0, height = TimelineScrollbarLane::laneHeight;
    double thumbLeft = 0.0, thumbWidth = 0.0, trackStart = 0.0, trackRightInset = 0.0;
    bool dragging = false;
    double step = minimumStep;
    int percent = 0;

    // None when the state shows nothing. The lane ends rightInset before the body's right edge.
    static std::optional<HorizontalScrollbarOverlayModel> build(const TimelineHorizontalScrollbarState& state, double bodyWidth,
                                                                double rightInset, double laneBottom);
    bool thumbContains(double laneX) const noexcept { return thumbLeft <= laneX && laneX <= thumbLeft + thumbWidth; }

    bool operator==(const HorizontalScrollbarOverlayModel&) const = default;
};

// Pointer, drag and tap phases on the lane, turned into commands. A press
// beside the thumb jumps there once and then drags from the new place; a
// press on the thumb drags without a jump.
class HorizontalScrollbarPointerInput
{
public:
    explicit HorizontalScrollbarPointerInput(HorizontalScrollbarCommands commands);

    void setModel(std::optional<HorizontalScrollbarOverlayModel> shown) { model = std::move(shown); }

    void pointerDown(double x);
    void pointerUp();
    void pointerCancel();
    void horizontalDragStart(double x);
    void horizontalDragUpdate(double dx);
    void horizontalDragEnd();
    void tapUp(double x);
    void tapCancel();

    // A pointer is active on the lane.
    bool active() const noexcept { return isActive; }

private:
    bool onThumb(double x) const noexcept { return model.has_value() && model->thumbContains(x); }

    HorizontalScrollbarCommands commands;
    std::optional<HorizontalScrollbarOverlayModel> model;
    bool isActive = false;
};

class EditorHorizontalScrollbarOverlay;

// The lane inside the overlay's halo: one slider for assistive technologies
// and the pointer's gestures, with the drawn scrollbar inside.
class EditorHorizontalScrollbarLane : public juce::Component
{
public:
    explicit EditorHorizontalScrollbarLane(EditorHorizontalScrollbarOverlay& overlay);
    ~EditorHorizontalScrollbarLane() override;

    void show(const HorizontalScrollbarOverlayModel& model);
    EditorTimelineScrollbar* scrollbar() noexcept { return bar.get(); }
    // The lane went away under a pressed pointer: the gesture ends there.
    void cancelGesture();

    void resized() override;
    void mouseDown(const juce::MouseEvent& e) override;
    void mouseDrag(const juce::MouseEvent& e) override;
    void mouseUp(const juce::MouseEvent& e) override;
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;

private:
    enum class Phase
    {
        idle,
        pressed,
        horizontal,
        other,
    };
    class Value;

    EditorHorizontalScrollbarOverlay& overlay;
    std::unique_ptr<EditorTimelineScrollbar> bar;
    Phase phase = Phase::idle;
    float lastX = 0.0f;
};

// The overlay in the body: shown while the timeline publishes a visible
// state, following every new one.
class EditorHorizontalScrollbarOverlay : public juce::Component
{
public:
    EditorHorizontalScrollbarOverlay(AudioCanvasTimelineController& controller, MixChangeHighlighter& highlighter);
    ~EditorHorizontalScrollbarOverlay() override;

    // Where the lane goes: its bottom edge and the width kept free on the right.
    void place(double rightInset, double laneBottom);

    const std::optional<HorizontalScrollbarOverlayModel>& model() const noexcept { return shown; }
    HorizontalScrollbarPointerInput& input() noexcept { return pointer; }
    const HorizontalScrollbarCommands& commands() const noexcept { return scrollbarCommands; }
    EditorHorizontalScrollbarLane& lane() noexcept { return *laneView; }
    // The drawn scrollbar; none while nothing is shown.
    EditorTimelineScrollbar* scrollbar() noexcept { return laneView->scrollbar(); }

    void parentSizeChanged() override { refresh(); }

private:
    void refresh();

    AudioCanvasTimelineController& controller;
    HorizontalScrollbarCommands scrollbarCommands;
    HorizontalScrollbarPointerInput pointer;
    std::optional<HorizontalScrollbarOverlayModel> shown;
    double rightInset = 0.0;
    double laneBottom = 0.0;
    EditorHorizontalScrollbarLane* laneView = nullptr;
    std::unique_ptr<juce::Component> halo;
    ui::ChangeNotifier::Subscription published;
};

} // namespace tramelo

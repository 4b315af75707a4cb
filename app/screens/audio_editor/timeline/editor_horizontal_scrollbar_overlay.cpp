/*
 * Places the scrollbar lane from the state the controller publishes, and turns mouse and assistive
 * input on it into the controller's commands. Each published state, new placement or parent resize
 * runs refresh, which builds a model, hands it to the pointer input for its thumb tests, and shows
 * or hides the lane. Mouse events pass through the lane's phase to the pointer input, while
 * assistive steps call dragBy directly. Neither path moves the thumb itself: it moves when a
 * refresh brings a new model.
 */
#include "app/screens/audio_editor/timeline/editor_horizontal_scrollbar_overlay.h"

#include "app/helpers/mix_change_highlighter.h"
#include "app/screens/audio_timeline_pro/audio_canvas_timeline_controller.h"
#include "app/screens/audio_timeline_pro/editor_timeline_scrollbar.h"
#include "app/ui/tr.h"
#include "app/widgets/editor_numeric_input_dialog.h"
#include "app/widgets/halo.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace tramelo
{

// The closures are listed in the order of the struct's members. They hold the controller by
// reference, so it must outlive every copy of the commands, including the one inside the pointer
// input.
HorizontalScrollbarCommands HorizontalScrollbarCommands::of(AudioCanvasTimelineController& controller)
{
    return { [&controller](double x) { controller.beginHorizontalScrollbarDrag(x); },
             [&controller](double dx) { controller.dragHorizontalScrollbarBy(dx); },
             [&controller] { controller.endHorizontalScrollbarDrag(); },
             [&controller](double x) { controller.jumpHorizontalScrollbarTo(x); } };
}

std::optional<HorizontalScrollbarOverlayModel> HorizontalScrollbarOverlayModel::build(const TimelineHorizontalScrollbarState& state,
                                                                                      double bodyWidth, double rightInset,
                                                                                      double laneBottom)
{
    // Written as negated comparisons so that a NaN width shows nothing as well.
    if (! state.visible || ! (state.viewportWidth > 0.0) || ! (state.thumbWidth > 0.0))
        return std::nullopt;
    const auto lane = resolveTimelineScrollbarLane(laneBottom);
    if (! (lane.height > 0.0))
        return std::nullopt;
    HorizontalScrollbarOverlayModel m;
    m.x = state.left;
    m.y = lane.top;
    // A body of 1000 with a right inset of 20 and a left of 272 gives 708; insets wider than the
    // body give 0 instead of a negative width.
    m.width = std::max(0.0, bodyWidth - rightInset - state.left);
    m.height = lane.height;
    m.thumbLeft = state.thumbLeft;
    m.thumbWidth = state.thumbWidth;
    m.trackStart = state.trackLeftInset;
    m.trackRightInset = state.trackRightInset;
    m.dragging = state.dragging;
    // A viewport of 1000 steps by 120; one of 300 would step by 36 and is raised to 48.
    m.step = std::max(minimumStep, state.viewportWidth * stepShare);
    // Travel is how far the thumb's left edge can move: a viewport of 800, insets of 10 each and a
    // thumb of 200 leave 580. A thumb at 155 then reads (155 - 10) / 580, or 25 percent. Without
    // travel the percent stays 0 and the division is skipped.
    const auto travel = std::max(0.0, state.viewportWidth - state.trackLeftInset - state.trackRightInset - state.thumbWidth);
    if (travel != 0.0)
    {
        const auto share = std::round((state.thumbLeft - state.trackLeftInset) / travel * 100.0);
        // A NaN would pass through the clamp, and converting it to int is undefined, so it is
        // caught first.
        m.percent = std::isfinite(share) ? static_cast<int>(std::clamp(share, 0.0, 100.0)) : 0;
    }
    return m;
}

HorizontalScrollbarPointerInput::HorizontalScrollbarPointerInput(HorizontalScrollbarCommands c) : commands(std::move(c)) {}

void HorizontalScrollbarPointerInput::pointerDown(double x)
{
    isActive = true;
    // The drag begins before the jump: a press beside the thumb scrolls, also
    // where the jump stops the thumb at a track end with x in its edge zone.
    const bool beside = ! onThumb(x);
    commands.begin(x);
    if (beside)
        commands.jumpTo(x);
}

void HorizontalScrollbarPointerInput::pointerUp()
{
    // Whether the pointer stays active is the tap's or the drag's to say.
    commands.end();
}

void HorizontalScrollbarPointerInput::pointerCancel()
{
    isActive = false;
    commands.end();
}

// After a press on the lane the input is already active, so begin is sent a second time with the
// press position. The thumb test decides only for a drag that comes without a press.
void HorizontalScrollbarPointerInput::horizontalDragStart(double x)
{
    if (! isActive && ! onThumb(x))
        return;
    isActive = true;
    commands.begin(x);
}

void HorizontalScrollbarPointerInput::horizontalDragUpdate(double dx)
{
    // Once a cancel has cleared the active flag, late updates scroll nothing.
    if (isActive)
        commands.dragBy(dx);
}

void HorizontalScrollbarPointerInput::horizontalDragEnd()
{
    isActive = false;
    commands.end();
}

void HorizontalScrollbarPointerInput::tapUp(double x)
{
    // A tap that follows pointerDown finds the input active and does not jump, since the press
    // already did. Only a tap without an active press jumps here.
    if (! isActive && ! onThumb(x))
        commands.jumpTo(x);
    isActive = false;
}

void HorizontalScrollbarPointerInput::tapCancel()
{
    isActive = false;
}

namespace
{
constexpr float dragSlop = 1.0f;
constexpr int tapSlop = 18;
} // namespace

// Increments scroll by one step either way, whatever value is asked for.
class EditorHorizontalScrollbarLane::Value : public juce::AccessibilityValueInterface
{
public:
    explicit Value(EditorHorizontalScrollbarOverlay& o) : overlay(o) {}
    bool isReadOnly() const override { return false; }
    // Reads 0 while nothing is shown.
    double getCurrentValue() const override { return overlay.model().has_value() ? overlay.model()->percent : 0; }
    juce::String getCurrentValueAsString() const override { return juce::String(static_cast<int>(getCurrentValue())) + "%"; }
    void setValue(double next) override
    {
        if (! overlay.model().has_value())
            return;
        const auto step = overlay.model()->step;
        // With 40 shown, asking for 41 or for 90 scrolls one step right, and asking for 40 scrolls
        // nothing. The step is a distance in pixels, not a percentage.
        if (next > getCurrentValue())
            overlay.commands().dragBy(step);
        else if (next < getCurrentValue())
            overlay.commands().dragBy(-step);
    }
    // A text naming no place (a word read as 0) scrolls nothing.
    void setValueAsString(const juce::String& text) override
    {
        if (const auto percent = widgets::EditorNumericInputDialog::readValueInUnit(text, "%", 0.0, 100.0))
            setValue(*percent);
    }
    AccessibleValueRange getRange() const override { return { { 0.0, 100.0 }, 1.0 }; }

private:
    EditorHorizontalScrollbarOverlay& overlay;
};

EditorHorizontalScrollbarLane::EditorHorizontalScrollbarLane(EditorHorizontalScrollbarOverlay& o) : overlay(o)
{
    setComponentID("editor_horizontal_scrollbar_lane");
    setTitle(ui::tr("Timeline scrollbar"));
    // Assistive increments scroll right, decrements left.
    setHelpText(ui::tr("Scroll timeline right") + ", " + ui::tr("Scroll timeline left"));
    setInterceptsMouseClicks(true, false);
}

EditorHorizontalScrollbarLane::~EditorHorizontalScrollbarLane() = default;

void EditorHorizontalScrollbarLane::show(const HorizontalScrollbarOverlayModel& m)
{
    const EditorTimelineScrollbar::Options options { m.thumbLeft, m.thumbWidth, m.trackStart, m.trackRightInset, m.height, m.dragging };
    if (bar == nullptr)
    {
        bar = std::make_unique<EditorTimelineScrollbar>(options);
        // Clicks fall through to the lane, which alone runs the gesture phases.
        bar->setInterceptsMouseClicks(false, false);
        // The lane speaks for it as one slider.
        bar->setAccessible(false);
        addAndMakeVisible(*bar);
        // The lane may have got its size while there was no bar, and resized skipped it then, so a
        // new bar is fitted here.
        bar->setBounds(getLocalBounds());
    }
    else
        bar->update(options);
    if (auto* handler = getAccessibilityHandler())
        handler->notifyAccessibilityEvent(juce::AccessibilityEvent::valueChanged);
}

void EditorHorizontalScrollbarLane::resized()
{
    if (bar != nullptr)
        bar->setBounds(getLocalBounds());
}

void EditorHorizontalScrollbarLane::mouseDown(const juce::MouseEvent& e)
{
    phase = Phase::pressed;
    lastX = e.position.x;
    overlay.input().pointerDown(e.position.x);
}

void EditorHorizontalScrollbarLane::mouseDrag(const juce::MouseEvent& e)
{
    const auto offset = e.position - e.mouseDownPosition;
    if (phase == Phase::pressed)
    {
        // The first axis to leave the slop decides; a drag starts where the pointer went down.
        if (std::abs(offset.x) > dragSlop && std::abs(offset.x) >= std::abs(offset.y))
        {
            // An offset of (3, 2) starts a drag, (2, 3) gives the gesture up for good, and (1, 0)
            // stays undecided.
            phase = Phase::horizontal;
            // Going back to the press position keeps the movement spent in the slop: pressed at
            // 100 and first seen at 104, the update below sends 4, and a next event at 110 sends
            // 6.
            lastX = e.mouseDownPosition.x;
            overlay.input().horizontalDragStart(e.mouseDownPosition.x);
        }
        else if (std::abs(offset.y) > dragSlop || e.getDistanceFromDragStart() > tapSlop)
            phase = Phase::other;
    }
    if (phase == Phase::horizontal)
    {
        overlay.input().horizontalDragUpdate(e.position.x - lastX);
        lastX = e.position.x;
    }
}

void EditorHorizontalScrollbarLane::mouseUp(const juce::MouseEvent& e)
{
    auto& input = overlay.input();
    // Goes first for every outcome, so a drag sends end here and again in horizontalDragEnd; the
    // command must bear the repeat.
    input.pointerUp();
    // Read after pointerUp: should the end command hide the lane, cancelGesture has already set
    // the phase to idle, and the release finishes as tapCancel.
    const auto ended = std::exchange(phase, Phase::idle);
    if (ended == Phase::horizontal)
        input.horizontalDragEnd();
    else if (ended == Phase::pressed)
        input.tapUp(e.position.x);
    else
        input.tapCancel();
}

void EditorHorizontalScrollbarLane::cancelGesture()
{
    // Does nothing while idle, so refresh can call it for every hidden state. Afterwards the phase
    // is idle, and further mouseDrag events of the same press are ignored.
    if (std::exchange(phase, Phase::idle) != Phase::idle)
        overlay.input().pointerCancel();
}

std::unique_ptr<juce::AccessibilityHandler> EditorHorizontalScrollbarLane::createAccessibilityHandler()
{
    return std::make_unique<juce::AccessibilityHandler>(*this, juce::AccessibilityRole::slider, juce::AccessibilityActions {},
                                                        juce::AccessibilityHandler::Interfaces { std::make_unique<Value>(overlay) });
}

// The pointer input copies scrollbarCommands, so that member must stay declared before pointer.
EditorHorizontalScrollbarOverlay::EditorHorizontalScrollbarOverlay(AudioCanvasTimelineController& c, MixChangeHighlighter& highlighter)
    : controller(c), scrollbarCommands(HorizontalScrollbarCommands::of(c)), pointer(scrollbarCommands)
{
    setComponentID("editor_horizontal_scrollbar_overlay");
    // The overlay itself lets clicks through to what lies beneath; only its children take them.
    setInterceptsMouseClicks(false, true);
    auto child = std::make_unique<EditorHorizontalScrollbarLane>(*this);
    // Kept as a plain pointer because the halo takes ownership on the next line; it must not be
    // used once the halo is gone.
    laneView = child.get();
    halo = std::make_unique<widgets::Halo>(highlighter, widgets::HaloKey("tutorial:timeline_scrollbar"), std::move(child));
    addChildComponent(*halo);
    // Subscribed last, since refresh needs both the lane and the halo. The subscription is also
    // the last member, so it is destroyed before anything its callback uses.
    published = controller.horizontalScrollbar().listen([this] { refresh(); });
}

EditorHorizontalScrollbarOverlay::~EditorHorizontalScrollbarOverlay() = default;

void EditorHorizontalScrollbarOverlay::place(double right, double bottom)
{
    rightInset = right;
    laneBottom = bottom;
    refresh();
}

void EditorHorizontalScrollbarOverlay::refresh()
{
    // Outside the body (not yet added) there is no width to lay the lane in.
    const auto* body = getParentComponent();
    shown = HorizontalScrollbarOverlayModel::build(controller.horizontalScrollbar().value(), body != nullptr ? body->getWidth() : 0.0,
                                                   rightInset, laneBottom);
    // Handed over also when empty: no position is then on the thumb.
    pointer.setModel(shown);
    if (! shown.has_value())
    {
        laneView->cancelGesture();
        halo->setVisible(false);
        setBounds({});
        return;
    }
    const auto& m = *shown;
    setBounds(juce::Rectangle<double>(m.x, m.y, m.width, m.height).toNearestInt());
    // Sized before show, which fits a new bar to the lane's bounds.
    halo->setBounds(getLocalBounds());
    laneView->show(m);
    halo->setVisible(true);
}

} // namespace tramelo

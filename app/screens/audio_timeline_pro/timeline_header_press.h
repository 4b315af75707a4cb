#pragma once

// The row headers' pointer gestures: a tap selects or expands, a secondary
// click opens the row menu, a 200 ms hold lifts the header, and dragging it
// shows where the row (or a lead's whole group) will land and moves it there
// on release, scrolling the rows near the top and bottom edges. One press is
// tracked at a time; every end of it (release, cancel, a new press) resets it.

#include "app/ui/canvas_gesture_recognizer.h"
#include "embedding/async/scheduler.h"

#include <juce_graphics/juce_graphics.h>

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <vector>

namespace tramelo
{

class AudioCanvasTimelineState;
struct TimelineRow;

// One pointer event on a header: local is in the header's coordinates,
// global on the screen; the modifier keys held at that moment.
struct TimelineHeaderPointer
{
    int pointer = 0;
    ui::PointerKind kind = ui::PointerKind::mouse;
    int buttons = 0;
    juce::Point<double> local, global;
    bool shift = false, control = false;
};

class TimelineHeaderPress
{
public:
    static constexpr std::chrono::milliseconds holdDelay { 200 };
    static constexpr std::chrono::milliseconds dragScrollPeriod { 40 };
    static constexpr double dragSlop = 12.0, touchSlop = 18.0;
    static constexpr double dragScrollStep = 12.0, dragScrollEdge = 36.0;

    // What the press needs of the views: the header's picture at the device
    // ratio (none while it is not laid out), the layer stack's screen
    // rectangle (none while it is not laid out), the row menu and the focus.
    struct Picture
    {
        juce::Image image;        // at the device ratio
        juce::Rectangle<double> size; // the header's own size
    };
    struct Views
    {
        std::function<std::optional<Picture>(int row)> snapshotHeader;
        std::function<std::optional<juce::Rectangle<double>>()> stackBounds;
        std::function<void(int row)> showRowMenu;
        std::function<void()> requestFocus;
    };

    explicit TimelineHeaderPress(AudioCanvasTimelineState& state);
    ~TimelineHeaderPress();
    TimelineHeaderPress(const TimelineHeaderPress&) = delete;
    TimelineHeaderPress& operator=(const TimelineHeaderPress&) = delete;

    void setViews(Views v) { views = std::move(v); }

    // ---- Pointer handlers
    void handlePointerDown(int row, const TimelineHeaderPointer& e);
    void onPointerMove(const TimelineHeaderPointer& e);
    void onPointerUp(const TimelineHeaderPointer& e);
    void onPointerCancel(int pointer);
    // The header's fold caret and instrument button mark their presses.
    void markGroupFoldPointer(int pointer, int row);
    void markInstrumentUiPointer(int pointer);
    // A tap that has no pointer (a reader's press on the header): what a
    // still primary press and its release do, with the modifiers held now.
    void tapHeader(int row, bool shift, bool control);
    // A reader's press on a lead's fold button: as a pointer's press on it
    // would, it takes the focus; then, as that press's release would, it ends
    // any press and folds or unfolds the group.
    void pressGroupFold(int row);

    // ---- Zones, in the header's coordinates
    bool isHoldEligibleInHeader(double x, double y) const;
    bool isGroupFoldHeaderHit(int row, double x, double y) const;

    // ---- Drag
    void updateHeaderDrop(juce::Point<double> global);
    void scrollHeaderDrag();
    // The one-step moves of the row menu.
    void moveHeaderRowsBy(std::vector<std::int64_t> rows, std::int64_t delta);
    void toggleGroupChildrenFromHeaderRow(int row);
    void handleHeaderTapSelectionAndExpand(int row, bool shiftAtPress, bool controlAtPress, bool shiftNow = false, bool controlNow = false);

    // The row list changed: the press follows its row by id, and ends when
    // the row went.
    void rowsChanged(const std::vector<TimelineRow>& previous);

    // ---- Reset
    // Ends any press: its hold timer and everything it started.
    void cancelAndReset();
    void dispose();

    // ---- What the views show
    std::optional<int> pressRow() const noexcept { return row; }
    std::optional<int> pressPointer() const noexcept { return pointer; }
    bool isLifted() const noexcept { return lifted; }
    bool isHeld() const noexcept { return held; }
    bool dragMoved() const noexcept { return moved; }
    std::optional<int> liftedRow() const noexcept { return lifted ? row : std::nullopt; }
    std::optional<int> dropTargetIndex() const noexcept { return dropTarget; }
    std::optional<double> dropIndicatorY() const noexcept { return indicatorY; }
    bool dragScrollRunning() const noexcept { return scrollTimer.has_value(); }
    const std::optional<Picture>& dragImage() const noexcept { return image; }
    // The preview's place in layer-stack coordinates, while one shows.
    std::optional<juce::Rectangle<double>> previewBounds() const;

private:
    void recordPress(int row, const TimelineHeaderPointer& e, bool eligible);
    void startRowMenuHold(int row, const TimelineHeaderPointer& e);
    void holdFired(int pointer);
    void applyTap(int row, bool shiftAtPress, bool controlAtPress, bool shiftNow, bool controlNow);
    void liftHeaderForDrag(int row, int pointer);
    void cancelHoldTimer();
    void resetPointerState();
    // Ends any press and folds or unfolds the group.
    void foldGroup(int row);
    bool rowInRange(int row) const;
    void startScrollTimer();
    void rebuild();

    AudioCanvasTimelineState& state;
    Views views;
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);

    std::optional<async::Scheduler::TimerId> holdTimer, scrollTimer;
    std::optional<int> pointer, row;
    std::optional<juce::Point<double>> pressPosition;
    bool eligible = false, pressMoved = false, held = false, shiftAtPress = false, controlAtPress = false;
    std::map<int, int> groupFoldPointers;
    std::set<int> instrumentUiPointers;

    bool lifted = false, moved = false;
    std::optional<std::int64_t> dragRowId;
    std::optional<int> dropTarget;
    std::optional<double> indicatorY;
    std::optional<juce::Point<double>> pointerPosition;
    std::optional<Picture> image;
    juce::Point<double> grabOffset, stackOrigin;
};

} // namespace tramelo

#pragma once

// The timeline's header column: one block per laid-out row (its header and,
// while the row is expanded, its tab panel), the footer under the rows, and
// the slot of the master automation lane's header above them. A build makes
// a block again only when what it shows changed; a meter notification
// reaches only the gain sliders and the meter columns.

#include "app/screens/audio_timeline_pro/timeline_header_press.h"
#include "app/screens/audio_timeline_pro/timeline_keep_open_row_chrome.h"
#include "app/screens/audio_timeline_pro/timeline_row_geometry.h"
#include "app/screens/audio_timeline_pro/timeline_row_header.h"
#include "app/screens/audio_timeline_pro/timeline_row_tab_panel.h"
#include "app/ui/canvas_gesture_recognizer.h"
#include "app/ui/change_notifier.h"
#include "app/ui/window_activity.h"

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

namespace tramelo
{

class AudioCanvasTimelineState;
class MeterBus;

namespace widgets
{
class EditorGroupingCountBadge;
}

// The footer's add and group buttons.
class TimelineHeaderFooter : public juce::Component
{
public:
    static constexpr double height = 106.0;

    struct Model
    {
        bool grouping = false;
        int validPicks = 0;
        bool mutationAllowed = true;
        bool offersAddRow = true, offersAddInstrumentLane = true, offersGrouping = true;
        std::string language; // the labels' language
        bool operator==(const Model&) const = default;
    };
    struct Actions
    {
        std::function<bool()> allowMutation; // asked again on every tap
        std::function<void()> onAddRow, onAddInstrumentLane, onGroupRows, onCancelRowGrouping;
    };

    explicit TimelineHeaderFooter(Actions actions);
    ~TimelineHeaderFooter() override;
    void show(const Model& model);
    const Model& model() const noexcept { return shown; }
    void resized() override;

    // What the group button shows: its label and its count badge, if any.
    juce::String groupLabel() const;
    const juce::Component* groupBadge() const;
    juce::String groupBadgeText() const;

    class Button;

private:
    Actions actions;
    Model shown;
    bool built = false;
    std::unique_ptr<Button> addAudio, addMidi, group, cancel;
};

class TimelineHeaderColumn : public juce::Component
{
public:
    explicit TimelineHeaderColumn(AudioCanvasTimelineState& state);
    ~TimelineHeaderColumn() override;

    // The blocks of the laid-out rows, in the column of that width.
    void build(const std::vector<TimelineVisibleRowLayout>& layouts, double width);
    TimelineHeaderFooter& footer() noexcept { return footerView; }
    juce::Component& masterLaneHeader() noexcept { return masterLaneSlot; }
    // The header of a laid-out row, else nullptr.
    TimelineRowHeader* headerFor(int row) const;
    TimelineRowTabPanel* tabPanelFor(int row) const;
    // The names on the laid-out headers, in row order.
    juce::StringArray headerNames() const;
    int blockBuilds() const noexcept { return builds; }
    int gainUpdatesInPlace() const noexcept { return gainUpdates; }

    // The row's block: its header and, while expanded, its tab panel.
    class Block : public KeepOpenRowChrome
    {
    public:
        void resized() override;
        // The fade of a lifted header, holding the header in its halo.
        std::unique_ptr<juce::Component> headerHolder;
        TimelineRowHeader* header = nullptr;
        std::unique_ptr<TimelineRowTabPanel> tabs;
        double headerHeight = 0.0;
    };

private:
    TimelineRowHeaderModel headerModel(int row, double height) const;
    TimelineRowHeaderActions headerActions();
    TimelineHeaderPointer headerPointer(const ui::PointerEvent& e) const;
    ui::CanvasGestureHandlers headerPointerHandlers();
    TimelineHeaderPress::Views pressViews();
    // The dragged header's picture and the drop line, in the layer stack.
    void showDragOverlays();
    void listenToMeters();
    void metersChanged();
    std::shared_ptr<const MeterFrame> frameFor(int row) const;
    void showMeters(int row, Block& block);

    AudioCanvasTimelineState& state;
    juce::Component masterLaneSlot;
    TimelineHeaderFooter footerView;
    std::map<int, std::unique_ptr<Block>> blocks;
    // The instance of the bus listened to, 0 for none.
    std::uint64_t listenedBus = 0;
    ui::ChangeNotifier::Subscription meterChanges;
    int builds = 0, gainUpdates = 0;
    int pointerRow = -1;
    juce::ModifierKeys pointerMods;
    ui::CanvasGestureRecognizer headerGestures { headerPointerHandlers(), [](const juce::MouseEvent& e) { return e.position.toDouble(); } };
    // The grabbing cursor while a header is lifted, on the view that holds
    // the pointer: JUCE shows the cursor of the view a drag began on.
    class DragCursor
    {
    public:
        void pressedOn(juce::Component* view);
        void show(bool lifted);

    private:
        juce::Component::SafePointer<juce::Component> target;
        juce::MouseCursor before;
        bool shown = false;
    };
    DragCursor dragCursor;
    class DragPreview;
    std::unique_ptr<DragPreview> preview;
    std::unique_ptr<juce::Component> dropLine;
    // JUCE has no pointer cancel: the window going inactive is one.
    ui::ChangeNotifier::Subscription windowDeactivation = ui::WindowActivity::instance().onDeactivated([this] { headerGestures.cancelAll(); });
};

} // namespace tramelo

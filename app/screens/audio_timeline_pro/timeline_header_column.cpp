/*
 * Builds and refreshes the header column of the timeline: a block per laid-out row, holding a
 * header and, while the row is expanded, a tab panel, with a two-line footer of buttons below. A
 * build turns the editor's description and state into plain models, compares them with the models
 * already on screen, and replaces a component where they differ. Presses go the other way: a
 * header's action stores the row and modifier keys, the gesture layer turns the mouse event into
 * pointer events, and the shared press state receives them. That state reaches back through the
 * views installed by the constructor. Meter frames arrive separately and update existing
 * components without a build.
 */
#include "app/screens/audio_timeline_pro/timeline_header_column.h"

#include "app/core/text_units.h"
#include "app/helpers/mix_change_highlighter.h"
#include "app/screens/audio_editor/meters/meter_bus.h"
#include "app/screens/audio_timeline_pro/audio_canvas_timeline_state.h"
#include "app/screens/audio_timeline_pro/timeline_body.h"
#include "app/ui/animation_controller.h"
#include "app/ui/app_haptics.h"
#include "app/ui/device_pixel_ratio.h"
#include "app/ui/press_accessibility.h"
#include "app/ui/tap.h"
#include "app/ui/tr.h"
#include "app/widgets/editor_panel_ui.h"
#include "app/widgets/editor_track_ui.h"
#include "app/widgets/halo.h"
#include "embedding/async/run_detached.h"
#include "embedding/common/gain_scale.h"
#include "embedding/common/required_services.h"

#include <algorithm>
#include <cmath>

namespace tramelo
{
namespace
{
// Turns layout arithmetic into a component's bounds. A negative width or height becomes 0, so a
// column narrower than its fixed margins gives empty boxes, not inverted ones.
juce::Rectangle<int> columnBox(double x, double y, double w, double h)
{
    // The not-finite test comes first because a clamp does not remove NaN. The limit keeps the
    // rounded values within an int, and an edge sum too: 1e9 + 1e9 is still below 2147483647.
    const auto bounded = [](double v) { return std::isfinite(v) ? std::clamp(v, -1.0e9, 1.0e9) : 0.0; };
    return juce::Rectangle<double>(bounded(x), bounded(y), std::max(0.0, bounded(w)), std::max(0.0, bounded(h))).toNearestInt();
}

// Names are stored as UTF-8, which the plain String constructor for char pointers does not decode.
// The text ends at the first zero byte, because it goes through c_str.
juce::String utf8Text(const std::string& s)
{
    return juce::String::fromUTF8(s.c_str());
}
} // namespace

// ---- Footer

// A footer button: drawn dimmed and inert while the project may not change.
class TimelineHeaderFooter::Button : public juce::Component
{
public:
    Button(const juce::String& key, std::function<bool()> gate, std::function<void()> tap) : allow(std::move(gate)), onTap(std::move(tap))
    {
        setComponentID(key);
        // A click on a footer button does not make the button itself the keyboard focus.
        setWantsKeyboardFocus(false);
    }

    // Applies one state of the button. The badge component is kept while there is a count and
    // removed when there is none; its presence also decides how much room paint leaves for the
    // label.
    void show(const juce::String& visible, const juce::String& semantic, std::optional<int> badgeCount, bool enabled)
    {
        label = visible;
        setTitle(semantic);
        setEnabled(enabled);
        if (badgeCount.has_value())
        {
            widgets::EditorGroupingCountBadge::Options o;
            o.label = juce::String(*badgeCount);
            badgeLabel = o.label;
            o.highlighted = true;
            o.minWidth = 18.0f;
            o.height = 18.0f;
            o.horizontalPadding = 5.0f;
            o.fontSize = 10.0f;
            if (badge == nullptr)
            {
                badge = std::make_unique<widgets::EditorGroupingCountBadge>(o);
                badge->setComponentID("tablet_footer_group_rows_badge");
                // Lets a tap on the count fall through to the button beneath it.
                badge->setInterceptsMouseClicks(false, false);
                addAndMakeVisible(*badge);
            }
            else
                badge->update(o);
        }
        else
            badge.reset();
        // Called directly because a new count can change the badge's preferred width while the
        // button's own bounds stay the same, and then JUCE would not call it.
        resized();
        repaint();
    }

    const juce::String& getLabel() const noexcept { return label; }
    const juce::String& badgeText() const noexcept { return badgeLabel; }
    const widgets::EditorGroupingCountBadge* getBadge() const noexcept { return badge.get(); }

    void paint(juce::Graphics& g) override
    {
        const float opacity = isEnabled() ? 1.0f : 0.5f;
        const auto b = getLocalBounds().toFloat();
        g.setColour(juce::Colours::white.withAlpha(0.1f * opacity));
        g.fillRoundedRectangle(b, 12.0f);
        g.setColour(juce::Colours::white.withAlpha(0.16f * opacity));
        g.drawRoundedRectangle(b.reduced(0.5f), 12.0f, 1.0f);
        g.setColour(juce::Colour(0xFFF4F4F4).withAlpha(opacity));
        g.setFont(juce::Font(12.0f, juce::Font::bold));
        // With a badge the text box ends 24 px before the right edge instead of 8, so the label is
        // centred in the space left of the count and shortened if it does not fit.
        g.drawText(label, b.withTrimmedLeft(8.0f).withTrimmedRight(badge != nullptr ? 24.0f : 8.0f), juce::Justification::centred, true);
    }

    void resized() override
    {
        if (badge != nullptr)
        {
            // The badge is anchored to the right edge and grows leftwards. In a button 187 px
            // wide, a 20 px badge starts at 187 - 5 - 20 = 162.
            const auto w = badge->getPreferredWidth();
            badge->setBounds(columnBox(getWidth() - 5.0 - w, 5.0, w, 18.0));
        }
    }

    void mouseUp(const juce::MouseEvent& e) override
    {
        // A still press is a tap however long it was held; a right or middle click is none.
        if (! isEnabled() || ! ui::isPrimaryTapOn(*this, e))
            return;
        // The gate is asked again: the project may have been locked since the build.
        if (allow())
            onTap();
    }

    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override
    {
        // A press from a screen reader does not pass through mouseUp, so it repeats both checks
        // here: the enabled state from the last build and the live gate.
        return ui::pressAccessibilityHandler(*this, [this] {
            if (isEnabled() && allow())
                onTap();
        });
    }

private:
    std::function<bool()> allow;
    std::function<void()> onTap;
    juce::String label, badgeLabel;
    std::unique_ptr<widgets::EditorGroupingCountBadge> badge;
};

// Checks the actions before any button copies them. A missing action is reported here by name, not
// met later as a call to an empty function on the first tap.
TimelineHeaderFooter::TimelineHeaderFooter(Actions a) : actions(std::move(a))
{
    // Which buttons show is the model's; each button's action is always here.
    requireServices("The header footer", { { static_cast<bool>(actions.allowMutation), "allowMutation" },
                                           { static_cast<bool>(actions.onAddRow), "onAddRow" },
                                           { static_cast<bool>(actions.onAddInstrumentLane), "onAddInstrumentLane" },
                                           { static_cast<bool>(actions.onGroupRows), "onGroupRows" },
                                           { static_cast<bool>(actions.onCancelRowGrouping), "onCancelRowGrouping" } });
    setComponentID("timeline_tablet_header_footer");
    addAudio = std::make_unique<Button>("tablet_footer_add_audio_row_button", actions.allowMutation, actions.onAddRow);
    addMidi = std::make_unique<Button>("tablet_footer_add_midi_row_button", actions.allowMutation, actions.onAddInstrumentLane);
    group = std::make_unique<Button>("tablet_footer_group_rows_button", actions.allowMutation, actions.onGroupRows);
    cancel = std::make_unique<Button>("tablet_footer_cancel_group_rows_button", actions.allowMutation, actions.onCancelRowGrouping);
    for (auto* b : { addAudio.get(), addMidi.get(), group.get() })
        addAndMakeVisible(*b);
    // Cancel starts hidden and appears when show receives a model with grouping active.
    addChildComponent(*cancel);
}

TimelineHeaderFooter::~TimelineHeaderFooter() = default;

// Brings the four buttons in line with the model. An equal model returns early, so calling this
// from each build is cheap; whatever affects the footer's look must therefore be a field of the
// model, as the language is for the translated labels.
void TimelineHeaderFooter::show(const Model& model)
{
    // The built flag lets the first call through even when the model equals a default one; without
    // it the buttons would have no labels.
    if (built && model == shown)
        return;
    built = true;
    shown = model;
    const bool on = model.mutationAllowed;
    addAudio->show(ui::tr("+ Audio Row"), ui::tr("+ Audio Row"), std::nullopt, on);
    addMidi->show(ui::tr("+ MIDI Row"), ui::tr("+ MIDI Row"), std::nullopt, on);
    if (! model.grouping)
        group->show(ui::tr("Group Rows"), ui::tr("Group Rows"), std::nullopt, on);
    else
    {
        const int n = model.validPicks;
        // The label and badge follow the number of picks. With 0 the button reads Select Rows
        // without a badge, with 1 it still reads Select Rows but shows 1, and from 2 on it reads
        // Group Rows with the count.
        group->show(ui::tr(n > 1 ? "Group Rows" : "Select Rows"), ui::tr(n < 2 ? "Select rows to group" : "Group selected rows"),
                    n > 0 ? std::optional(n) : std::nullopt, on);
        cancel->show(ui::tr("Cancel"), ui::tr("Cancel row grouping selection"), std::nullopt, on);
    }
    // A button whose operation the editor does not offer yet stays hidden.
    addAudio->setVisible(model.offersAddRow);
    addMidi->setVisible(model.offersAddInstrumentLane);
    group->setVisible(model.offersGrouping);
    cancel->setVisible(model.grouping && model.offersGrouping);
    // The footer's size has not changed, but the split of the second line depends on the grouping
    // flag just stored in shown.
    resized();
}

juce::String TimelineHeaderFooter::groupLabel() const
{
    return group->getLabel();
}

const juce::Component* TimelineHeaderFooter::groupBadge() const
{
    return group->getBadge();
}

// The button keeps its last badge text after the badge is gone, so the badge itself is tested
// first and an old count is not returned.
juce::String TimelineHeaderFooter::groupBadgeText() const
{
    return group->getBadge() == nullptr ? juce::String() : group->badgeText();
}

// Places two lines of buttons. At a width of 300 the usable span is 23 to 290: the first line has
// two halves of (267 - 8) / 2 = 129.5, and the second line starts at 1 + 38 + 6 = 45.
void TimelineHeaderFooter::resized()
{
    const double left = 23.0, right = getWidth() - 10.0, top = 1.0;
    const double lineHeight = 38.0;
    const double half = (right - left - 8.0) / 2.0;
    addAudio->setBounds(columnBox(left, top, half, lineHeight));
    addMidi->setBounds(columnBox(left + half + 8.0, top, half, lineHeight));
    const double second = top + lineHeight + 6.0;
    // While grouping, the group button gives up 72 px for Cancel and 8 px for the gap. At a width
    // of 300 it is 187 wide and Cancel runs from 218 to 290. Otherwise it takes the whole 267, and
    // Cancel's box falls outside but is hidden.
    const double groupWidth = shown.grouping ? right - left - 8.0 - 72.0 : right - left;
    group->setBounds(columnBox(left, second, groupWidth, lineHeight));
    cancel->setBounds(columnBox(left + groupWidth + 8.0, second, 72.0, lineHeight));
}

// ---- Column

namespace
{
// What the header drag lifts: the header, faded while it is being dragged.
// The header of the row being dragged fades to 22 % and back over 100 ms.
class DragSourceFade : public juce::Component
{
public:
    DragSourceFade(int row, std::unique_ptr<juce::Component> c, bool lifted) : child(std::move(c))
    {
        setComponentID("timeline_row_drag_source_" + juce::String(row));
        // The wrapper takes no clicks itself, but the header inside it still does.
        setInterceptsMouseClicks(false, true);
        addAndMakeVisible(*child);
        // Maps the animation value to opacity: 0 gives 1.0, 0.5 gives 0.61 and 1 gives 0.22.
        fade.onValue = [this](float v) { setAlpha(1.0f - v * (1.0f - liftedAlpha)); };
        target = lifted ? 1.0f : 0.0f;
        // The start value is set directly and not animated, so a header built anew in the middle
        // of a drag does not begin another fade from full opacity.
        fade.setValue(target);
    }
    void resized() override { child->setBounds(getLocalBounds()); }
    void setLifted(bool lifted)
    {
        const float next = lifted ? 1.0f : 0.0f;
        // Each build calls this for the blocks it shows. Without the early return, a build during
        // the 100 ms fade would start the animation again.
        if (next == target)
            return;
        target = next;
        fade.animateTo(target, fadeMs);
    }

private:
    static constexpr float liftedAlpha = 0.22f;
    static constexpr int fadeMs = 100;
    std::unique_ptr<juce::Component> child;
    ui::AnimationController fade;
    float target = 0.0f;
};
} // namespace

// The header takes a fixed height at the top and the tab panel the rest: in a block 200 high with
// a header of 64 the panel gets 136. The holder must exist before the block is first given a size.
void TimelineHeaderColumn::Block::resized()
{
    headerHolder->setBounds(columnBox(0.0, 0.0, getWidth(), headerHeight));
    if (tabs != nullptr)
        tabs->setBounds(columnBox(0.0, headerHeight, getWidth(), getHeight() - headerHeight));
}

TimelineHeaderColumn::TimelineHeaderColumn(AudioCanvasTimelineState& s)
    : state(s), footerView([&s] {
          TimelineHeaderFooter::Actions a;
          // Wraps a member of the callbacks so that it is looked up at the moment of the press. A
          // description replaced since construction is thus used at once, and a missing
          // description or callback makes the press do nothing. The wrapper itself is never empty,
          // which the footer's constructor relies on.
          const auto callback = [&s](auto member) {
              return [&s, member] {
                  if (const auto* d = s.description(); d != nullptr && d->callbacks.*member)
                      (d->callbacks.*member)();
              };
          };
          a.allowMutation = [&s] { return s.allowProjectMutation(); };
          a.onAddRow = callback(&TimelineCallbacks::onAddRow);
          a.onAddInstrumentLane = callback(&TimelineCallbacks::onAddInstrumentLane);
          a.onGroupRows = callback(&TimelineCallbacks::onGroupRows);
          a.onCancelRowGrouping = callback(&TimelineCallbacks::onCancelRowGrouping);
          return a;
      }())
{
    setComponentID("timeline_header_column");
    setInterceptsMouseClicks(false, true);
    masterLaneSlot.setComponentID("timeline_master_automation_lane_header");
    masterLaneSlot.setInterceptsMouseClicks(false, false);
    addChildComponent(masterLaneSlot);
    addAndMakeVisible(footerView);
    // The footer repaints apart from the headers.
    footerView.setOpaque(false);
    // These views capture this column, so the destructor has to take them back.
    state.headerPress().setViews(pressViews());
}

// The views are cleared before the press is cancelled, so the cancel no longer finds callbacks
// that reach into a column being destroyed.
TimelineHeaderColumn::~TimelineHeaderColumn()
{
    state.headerPress().setViews({});
    state.headerPress().cancelAndReset();
}

// The lifted header's picture under the pointer: faded, rounded, with a shadow.
class TimelineHeaderColumn::DragPreview : public juce::Component
{
public:
    DragPreview()
    {
        setComponentID("timeline_row_drag_preview");
        setInterceptsMouseClicks(false, false);
        setAccessible(false);
    }
    // The component covers the whole slot and the picture is drawn at a place inside it, which
    // leaves room for the shadow around the picture. The place is in this component's own
    // coordinates.
    void show(const juce::Image& picture, juce::Rectangle<double> at)
    {
        image = picture;
        place = at.toFloat();
        repaint();
    }
    void paint(juce::Graphics& g) override
    {
        if (! image.isValid())
            return;
        juce::Path shape;
        shape.addRoundedRectangle(place, 8.0f);
        // Drawn before the clip is set, since the shadow lies mostly outside the rounded shape and
        // would be cut off by it.
        juce::DropShadow(juce::Colour(0x55000000), 16, { 0, 6 }).drawForPath(g, shape);
        g.saveState();
        g.reduceClipRegion(shape);
        g.setOpacity(0.82f);
        g.drawImage(image, place, juce::RectanglePlacement::stretchToFit);
        g.restoreState();
    }

private:
    juce::Image image;
    juce::Rectangle<float> place;
};

namespace
{
// Where a dragged row will land.
class DropLine : public juce::Component
{
public:
    DropLine()
    {
        setComponentID("timeline_row_drop_indicator");
        setInterceptsMouseClicks(false, false);
    }
    void paint(juce::Graphics& g) override
    {
        g.setColour(juce::Colour(0xFF0095FF));
        g.fillRoundedRectangle(getLocalBounds().toFloat(), 1.0f);
    }
};
} // namespace

// Puts the cursor of the earlier target back before switching to the new one. In the other order,
// the new component would be given the cursor saved from the old one.
void TimelineHeaderColumn::DragCursor::pressedOn(juce::Component* view)
{
    show(false);
    target = view;
}

void TimelineHeaderColumn::DragCursor::show(bool lifted)
{
    if (lifted == shown || target == nullptr)
        return;
    shown = lifted;
    // The cursor is saved at the moment of lifting, so the component gets back what it had just
    // before the drag.
    if (lifted)
        before = target->getMouseCursor();
    target->setMouseCursor(lifted ? juce::MouseCursor::DraggingHandCursor : before);
    // Without this the new cursor might not show until the mouse moves again.
    juce::Desktop::getInstance().getMainMouseSource().forceMouseCursorUpdate();
}

// Brings the cursor, the floating picture and the drop line in line with the press state. The
// pictures live in slots of the enclosing timeline body, not in this column, so they can extend
// beyond it; outside such a body only the cursor is updated.
void TimelineHeaderColumn::showDragOverlays()
{
    const auto& press = state.headerPress();
    dragCursor.show(press.isLifted());
    auto* stack = findParentComponentOfClass<TimelineBody>();
    if (stack == nullptr)
        return;
    const auto bounds = press.previewBounds();
    auto& previewSlot = stack->headerDragPreview();
    if (bounds.has_value() && press.dragImage().has_value())
    {
        if (preview == nullptr)
        {
            preview = std::make_unique<DragPreview>();
            previewSlot.addAndMakeVisible(*preview);
        }
        preview->setBounds(previewSlot.getLocalBounds());
        preview->show(press.dragImage()->image, *bounds);
    }
    else
        preview.reset();
    previewSlot.setVisible(preview != nullptr);

    auto& lineSlot = stack->headerDropLine();
    const auto lineY = press.dropIndicatorY();
    if (lineY.has_value())
    {
        if (dropLine == nullptr)
        {
            dropLine = std::make_unique<DropLine>();
            lineSlot.addAndMakeVisible(*dropLine);
        }
        lineSlot.setBounds(stack->getLocalBounds());
        // Kept in view: a target past either edge still shows where it lands.
        const double bodyHeight = stack->getHeight();
        // Converts the line from content to view coordinates, less 1 so that its 2 px straddle the
        // row edge. In a body 400 high scrolled by 300, a line at 900 gives 599 and is held at
        // 398. The inner max keeps the upper limit from falling below 0 in a body under 2 px high.
        const auto y = std::clamp(*lineY - state.viewport().verticalOffset() - 1.0, 0.0, std::max(bodyHeight - 2.0, 0.0));
        dropLine->setBounds(columnBox(0.0, y, stack->getWidth(), 2.0));
    }
    else
        dropLine.reset();
    lineSlot.setVisible(dropLine != nullptr);
}

// The pointer belongs to the block and is null for a row that has no block at present. A later
// build may replace the header, so it should not be stored.
TimelineRowHeader* TimelineHeaderColumn::headerFor(int row) const
{
    const auto found = blocks.find(row);
    return found == blocks.end() ? nullptr : found->second->header;
}

TimelineRowTabPanel* TimelineHeaderColumn::tabPanelFor(int row) const
{
    const auto found = blocks.find(row);
    return found == blocks.end() ? nullptr : found->second->tabs.get();
}

juce::StringArray TimelineHeaderColumn::headerNames() const
{
    juce::StringArray names;
    for (const auto& [row, block] : blocks)
        names.add(block->header->model().displayName);
    return names;
}

// Collects what a header displays into one comparable value; build replaces or updates a header
// according to whether this differs. It needs a description and an index within its rows, both of
// which build checks first.
TimelineRowHeaderModel TimelineHeaderColumn::headerModel(int r, double height) const
{
    const auto& view = *state.description();
    const auto& row = view.rows[static_cast<std::size_t>(r)];
    const auto& ui = state.rowUi();
    TimelineRowHeaderModel m;
    m.row = r;
    m.rowId = row.rowId;
    m.height = height;
    m.textScale = state.rowGeometry().textScale();
    m.compact = height < TimelineRowHeaderModel::compactBelow;
    m.isSelected = ui.isRowSelected(r);
    m.isExpanded = ui.isExpanded(r);
    m.isInstrument = state.isInstrumentLane(r);
    m.iconId = row.iconId;
    // The instrument button and the frozen badge are buttons: without the
    // description's action for their press they stay hidden, never dead.
    if (m.isInstrument && view.callbacks.canOpenInstrumentUiForRow && view.callbacks.onOpenInstrumentUiForRow)
        m.canOpenInstrumentUi = view.callbacks.canOpenInstrumentUiForRow(r);
    m.grouping = view.rowGroupingSelectionActive;
    m.picked = view.rowGroupingSelection.contains(r);
    const auto* group = state.groupForRow(r);
    const auto* entry = state.rowVisibility().visibilityEntryForSourceRow(r);
    m.isGroupLead = group != nullptr && entry != nullptr && entry->isGroupLead;
    // Lead and member exclude each other: a grouped row that is not the lead, or has no visibility
    // entry, counts as a member.
    m.isGroupMember = group != nullptr && ! m.isGroupLead;
    m.groupCollapsed = m.isGroupLead && group->collapsed;
    m.hiddenCount = entry == nullptr ? 0 : static_cast<int>(entry->hiddenSourceIndices.size());
    if (view.callbacks.frozenRowDescription && view.callbacks.onShowFrozenRowInfo)
        if (const auto frozen = view.callbacks.frozenRowDescription(r))
            m.frozenText = utf8Text(*frozen);
    const auto groupColour = group == nullptr ? std::optional<std::uint32_t>() : std::optional<std::uint32_t>(static_cast<std::uint32_t>(group->color));
    m.accent = TimelineRowHeaderModel::groupAccent(groupColour);
    // A lead row takes the group's accent for its dot unless the group's colour is 0, which counts
    // as no colour here; then, as for other rows, the row's own colour is used.
    m.dotColour = m.isGroupLead && group->color != 0 ? m.accent : TimelineRowHeaderModel::rowColour(static_cast<std::uint32_t>(row.color));
    m.cardColour = widgets::EditorTrackStyle::cardColor(m.isGroupLead, m.picked, m.isInstrument, m.isSelected);
    m.allMuted = state.mixGesture().allActionRowsMuted(r);
    m.allSoloed = state.mixGesture().allActionRowsSoloed(r);
    m.mixEditable = state.allowProjectMutation();
    const double gain = state.mixGesture().headerGainForRows(state.mixGesture().mixControlRows(r), r);
    // The slider covers gains from 0 to 3: a gain of 1 sits at one third, 1.5 at the middle, and 4
    // is held at the right end. A gain that is not finite sits at 0. The decibel value below is
    // taken from the unclamped gain.
    m.gainPosition = std::isfinite(gain) ? std::clamp(gain / 3.0, 0.0, 1.0) : 0.0;
    m.gainDb = gainUiToDecibels(gain);
    m.recording = state.headerShowsLiveRecording(r);
    // The default names of a blank group or row are never translated.
    if (m.isGroupLead)
    {
        const auto name = trimmed(group->name);
        m.displayName = name.empty() ? juce::String("Group") : utf8Text(name);
    }
    else
    {
        const auto name = trimmed(row.name);
        // The number is the row's position counted from 1, so an unnamed row 0 reads Track 1 and
        // changes its name when it is moved.
        m.displayName = name.empty() ? "Track " + juce::String(r + 1) : utf8Text(name);
    }
    m.kindLabel = ui::tr(m.isGroupLead ? "Group" : m.isInstrument ? "MIDI" : "Audio");
    const auto instrument = trimmed(row.instrumentName);
    m.instrumentTooltip = instrument.empty() ? ui::tr("Instrument") : utf8Text(instrument);
    m.openInstrumentLabel = ui::tr("Open instrument UI");
    // The row menu's words for the same fold.
    m.foldLabel = ui::tr(m.groupCollapsed ? "Expand Group" : "Collapse Group");
    m.semanticsLabel = TimelineRowHeaderModel::semanticsLabelFor(m.displayName, m.isGroupLead, m.recording);
    return m;
}

// Builds the callbacks given to a new header. They capture this column and the state's mix gesture
// object by reference, so both must outlive the headers. The row comes in as an argument on each
// call.
TimelineRowHeaderActions TimelineHeaderColumn::headerActions()
{
    TimelineRowHeaderActions a;
    // Presses reach the header gestures through the pointer layer, with the row pressed.
    a.onPointerDown = [this](int row, const juce::MouseEvent& e) {
        // Row and modifiers are stored before the event is passed on, because the gesture handlers
        // read them from these fields when they build the press state's pointer.
        pointerRow = row;
        pointerMods = e.mods;
        dragCursor.pressedOn(e.originalComponent);
        headerGestures.mouseDown(e);
    };
    a.onPointerMove = [this](int, const juce::MouseEvent& e) {
        pointerMods = e.mods;
        headerGestures.mouseDrag(e);
    };
    a.onPointerUp = [this](int, const juce::MouseEvent& e) {
        pointerMods = e.mods;
        headerGestures.mouseUp(e);
    };
    a.onTap = [this](int row) {
        // A tap arrives without a mouse event, so the modifier keys are read from the keyboard's
        // current state.
        const auto held = ui::heldModifiers();
        state.headerPress().tapHeader(row, held.shift, held.control);
    };
    auto& mix = state.mixGesture();
    a.onMute = [&mix](int r) {
        ui::AppHaptics::impact(ui::AppHapticImpact::light);
        mix.toggleHeaderMute(r);
    };
    a.onSolo = [&mix](int r) {
        ui::AppHaptics::impact(ui::AppHapticImpact::light);
        mix.toggleHeaderSolo(r);
    };
    a.onGainReadoutTap = [this, &mix](int r) { mix.promptHeaderGainDb(r, *this); };
    // Ends the header press that began under the readout, so that it does not go on to become a
    // row drag or menu while the gain prompt is wanted.
    a.onGainReadoutPointerDown = [this](int) { state.headerPress().cancelAndReset(); };
    a.onGroupFoldPointerDown = [this](int r, const juce::MouseEvent& e) { state.headerPress().markGroupFoldPointer(e.source.getIndex(), r); };
    a.onGroupFold = [this](int r) { state.headerPress().pressGroupFold(r); };
    a.onInstrumentButtonPointerDown = [this](int, const juce::MouseEvent& e) { state.headerPress().markInstrumentUiPointer(e.source.getIndex()); };
    a.onGainPress = [&mix](int r, double x, double w) { mix.headerGainPress(r, x, w); };
    a.onGainDoubleTap = [&mix](int r) { mix.headerGainDoubleTap(r); };
    a.onGainDragStart = [&mix](int r) { mix.headerGainDragStart(r); };
    a.onGainDragUpdate = [&mix](int r, double x, double w) { mix.headerGainDragUpdate(r, x, w); };
    a.onGainDragEnd = [&mix](int r) { mix.headerGainDragEnd(r); };
    a.onGainDragCancel = [&mix](int) { mix.headerGainDragCancel(); };
    a.onGainWheel = [&mix](int r, double dy, const DesktopWheelModifiers& held) { mix.applyWheelGain(r, dy, held); };
    a.onGainSet = [&mix](int r, double gain) { mix.headerGainSet(r, gain); };
    a.onOpenInstrumentUi = [this](int r) {
        ui::AppHaptics::impact(ui::AppHapticImpact::light);
        if (const auto* d = state.description(); d != nullptr && d->callbacks.onOpenInstrumentUiForRow)
            d->callbacks.onOpenInstrumentUiForRow(r);
    };
    a.onFrozenInfo = [this](int r) {
        if (const auto* d = state.description(); d != nullptr && d->callbacks.onShowFrozenRowInfo)
            d->callbacks.onShowFrozenRowInfo(r);
    };
    return a;
}

// Adds the stored modifiers to a pointer event. Control and Command are merged into one flag, so
// the press state need not know the platform.
TimelineHeaderPointer TimelineHeaderColumn::headerPointer(const ui::PointerEvent& e) const
{
    return { e.pointer, e.kind, e.buttons, e.localPosition, e.position, pointerMods.isShiftDown(), pointerMods.isCtrlDown() || pointerMods.isCommandDown() };
}

// The receiving end of the gesture layer. The pressed row is needed on pointer down alone; later
// events are matched by their pointer.
ui::CanvasGestureHandlers TimelineHeaderColumn::headerPointerHandlers()
{
    ui::CanvasGestureHandlers h;
    h.onPointerDown = [this](const ui::PointerEvent& e) { state.headerPress().handlePointerDown(pointerRow, headerPointer(e)); };
    h.onPointerMove = [this](const ui::PointerEvent& e) { state.headerPress().onPointerMove(headerPointer(e)); };
    h.onPointerUp = [this](const ui::PointerEvent& e) { state.headerPress().onPointerUp(headerPointer(e)); };
    h.onPointerCancel = [this](const ui::PointerEvent& e) { state.headerPress().onPointerCancel(e.pointer); };
    return h;
}

TimelineHeaderPress::Views TimelineHeaderColumn::pressViews()
{
    TimelineHeaderPress::Views v;
    // Takes the picture at the screen's pixel ratio so that it stays sharp, and returns it with
    // the header's size in logical units. A row without a built header, or one with no area, has
    // no picture.
    v.snapshotHeader = [this](int row) -> std::optional<TimelineHeaderPress::Picture> {
        auto* header = headerFor(row);
        if (header == nullptr || header->getWidth() <= 0 || header->getHeight() <= 0)
            return std::nullopt;
        return TimelineHeaderPress::Picture { header->createComponentSnapshot(header->getLocalBounds(), true, ui::devicePixelRatio(*header)),
                                              header->getLocalBounds().toDouble() };
    };
    v.stackBounds = [this]() -> std::optional<juce::Rectangle<double>> {
        auto* stack = findParentComponentOfClass<TimelineBody>();
        if (stack == nullptr || stack->getWidth() <= 0 || stack->getHeight() <= 0)
            return std::nullopt;
        // Screen coordinates, unlike the header bounds above, which are local to the header.
        return stack->getScreenBounds().toDouble();
    };
    // The menu runs as a detached task, so the press handler does not wait for the user's choice.
    v.showRowMenu = [this](int row) { async::runDetached(state.rowMenu().showRowMenu(row)); };
    v.requestFocus = [this] { state.requestTimelineFocus(); };
    return v;
}

// Reconciles the blocks with the rows to show. Blocks are moved one by one from the old map into a
// new one, reusing what still matches; those left behind are destroyed when the new map replaces
// the old. Without a description nothing changes and the old blocks stay.
void TimelineHeaderColumn::build(const std::vector<TimelineVisibleRowLayout>& layouts, double width)
{
    const auto* view = state.description();
    if (view == nullptr)
        return;
    listenToMeters();
    const auto& geometry = state.rowGeometry();
    const int rowCount = static_cast<int>(view->rows.size());
    const double rowHeight = geometry.rowHeight();

    TimelineHeaderFooter::Model footer;
    footer.grouping = view->rowGroupingSelectionActive;
    // Picks may name rows that are no longer there: with 4 rows, picks of 1, 3 and 7 count as 2.
    footer.validPicks = static_cast<int>(std::count_if(view->rowGroupingSelection.begin(), view->rowGroupingSelection.end(),
                                                       [rowCount](std::int64_t r) { return r >= 0 && r < rowCount; }));
    footer.mutationAllowed = state.allowProjectMutation();
    footer.language = ui::Translation::languageCode();
    footer.offersAddRow = view->callbacks.onAddRow != nullptr;
    footer.offersAddInstrumentLane = view->callbacks.onAddInstrumentLane != nullptr;
    footer.offersGrouping = view->callbacks.onGroupRows != nullptr && view->callbacks.onCancelRowGrouping != nullptr;
    footerView.show(footer);
    // The footer follows the last row but starts no higher than one row height, or at the top when
    // there are no rows.
    footerView.setBounds(columnBox(0.0, rowCount == 0 ? 0.0 : std::max(geometry.totalHeight(), rowHeight), width, TimelineHeaderFooter::height));
    // During a sample drag neither the footer nor its buttons catch the mouse, so what lies behind
    // them can.
    footerView.setInterceptsMouseClicks(! view->sampleDragActive, ! view->sampleDragActive);
    const double masterHeight = state.masterAutomationLanePaintHeight();
    masterLaneSlot.setVisible(rowCount > 0 && masterHeight > 0.0);
    masterLaneSlot.setBounds(columnBox(0.0, 10.0, width, masterHeight));

    // A pressed header stays built while the rows scroll it out of view: its
    // component holds the pointer, and the drag it may carry ends with it.
    const std::vector<TimelineVisibleRowLayout>* shown = &layouts;
    std::vector<TimelineVisibleRowLayout> withPressed;
    if (const auto pressed = state.headerPress().pressRow();
        pressed.has_value() && *pressed < rowCount && geometry.isRowVisible(*pressed)
        && std::none_of(layouts.begin(), layouts.end(), [&](const TimelineVisibleRowLayout& l) { return l.rowIndex == *pressed; }))
    {
        withPressed = layouts;
        withPressed.push_back({ *pressed, geometry.rowTopForIndex(*pressed), geometry.rowBlockHeightForIndex(*pressed) });
        shown = &withPressed;
    }

    // A reader's place in a header built anew, kept by row: a new row list
    // may put the row at another index.
    struct ReaderPlace
    {
        std::int64_t rowId;
        juce::String control;
    };
    std::optional<ReaderPlace> readerPlace;
    std::map<int, std::unique_ptr<Block>> kept;
    for (const auto& layout : *shown)
    {
        const int r = layout.rowIndex;
        if (r < 0 || r >= rowCount)
            continue;
        auto found = blocks.find(r);
        // Moving the block out leaves a null entry in the old map, which tells the later loop that
        // this row was reused.
        std::unique_ptr<Block> block = found != blocks.end() ? std::move(found->second) : std::make_unique<Block>();
        if (found == blocks.end())
        {
            block->setComponentID("timeline_row_header_block_" + juce::String(r));
            addAndMakeVisible(*block);
        }
        const auto model = headerModel(r, rowHeight);
        // A header that differs is first asked to take over the new gain in place; showGainOf
        // changes the header when it succeeds. That keeps the component alive under a gain drag.
        // If it refuses, the next branch builds the header anew.
        if (block->header != nullptr && ! (block->header->model() == model) && block->header->showGainOf(model))
            ++gainUpdates;
        else if (block->header == nullptr || ! (block->header->model() == model))
        {
            // JUCE has no pointer cancel: a pressed header that goes ends its press.
            if (block->header != nullptr && state.headerPress().pressRow() == r)
                headerGestures.cancelAll();
            // The check state and the reader's control are read from the old header now, because
            // it is destroyed when its holder is replaced below.
            const auto checkShown = block->header != nullptr ? block->header->groupingCheckShown() : std::nullopt;
            // A fold or a press of M or S builds the header anew under a reader's focus.
            if (block->header != nullptr)
                if (auto control = block->header->readerFocusedControl())
                    readerPlace = ReaderPlace { block->header->model().rowId, std::move(*control) };
            auto header = std::make_unique<TimelineRowHeader>(model, headerActions(), frameFor(r));
            if (checkShown.has_value())
                header->continueGroupingCheckFrom(*checkShown);
            // A plain pointer for quick access; ownership passes through the optional halo to the
            // fade holder. Replacing the holder therefore destroys the header, and this pointer
            // must be replaced along with it.
            block->header = header.get();
            std::unique_ptr<juce::Component> halo = std::move(header);
            if (view->mixHighlighter != nullptr)
                halo = std::make_unique<widgets::Halo>(*view->mixHighlighter, widgets::HaloKey("row:" + juce::String(r) + ":header"), std::move(halo), 12.0f);
            block->headerHolder = std::make_unique<DragSourceFade>(r, std::move(halo), state.headerPress().liftedRow() == r);
            block->addAndMakeVisible(*block->headerHolder);
            ++builds;
        }
        // The cast holds because the line above is where the holder is created, always as this
        // type. For a header just built this changes nothing; for a reused one it starts the fade
        // when the lift begins or ends.
        static_cast<DragSourceFade&>(*block->headerHolder).setLifted(state.headerPress().liftedRow() == r);
        if (model.isExpanded)
        {
            // The tab falls back to 0 when the list of tabs is shorter than the list of rows.
            // Language and the automation offer are part of the model, so a change in either
            // builds the panel anew.
            const TimelineRowTabPanel::Model tabs { r, r < static_cast<int>(state.rowUi().tabs.size()) ? state.rowUi().tabs[static_cast<std::size_t>(r)] : 0,
                                                    ui::Translation::languageCode(), state.rowPanels().automationPanelOffered() };
            if (block->tabs == nullptr || ! (block->tabs->model() == tabs))
            {
                block->tabs = std::make_unique<TimelineRowTabPanel>(tabs, view->mixHighlighter,
                                                                    [this](int row, int tab) { state.setExpandedTabForRow(row, tab); });
                block->addAndMakeVisible(*block->tabs);
                // A new panel gets the current levels at once and does not stay empty until the
                // next meter change.
                showMeters(r, *block);
            }
        }
        else
            block->tabs.reset();
        block->headerHeight = rowHeight;
        block->setBounds(columnBox(0.0, layout.top, width, layout.height));
        // The header height is set before the bounds because the layout uses it. The extra call is
        // needed when the block keeps its size but has a new header or panel, as setBounds would
        // then not lay them out.
        block->resized();
        kept[r] = std::move(block);
    }
    // What remains non-null here are blocks whose rows are not shown any more. Their press is
    // ended and the reader's place noted before the assignment below destroys them.
    for (const auto& [row, block] : blocks)
    {
        if (block == nullptr)
            continue;
        if (state.headerPress().pressRow() == row)
            headerGestures.cancelAll();
        // A header at an index the new rows no longer reach may hold the
        // reader too: its row may only have moved up.
        if (! readerPlace.has_value() && block->header != nullptr)
            if (auto control = block->header->readerFocusedControl())
                readerPlace = ReaderPlace { block->header->model().rowId, std::move(*control) };
    }
    blocks = std::move(kept);
    // Focus is given back after the swap, when the new headers are in place. The row is found by
    // its id: if row 5 became row 4, the header at 4 takes the focus. If the row has no block now,
    // nothing takes it.
    if (readerPlace.has_value())
        for (const auto& [row, block] : blocks)
            if (block->header->model().rowId == readerPlace->rowId)
            {
                block->header->takeReaderFocus(readerPlace->control);
                break;
            }
    // Runs last because the build may have cancelled the press or scrolled the rows, and the
    // overlays must show the state after that.
    showDragOverlays();
}

// Never leaves a row without a frame for want of a bus: with no description, no bus, or a row
// beyond the bus's list, it returns the shared zero frame. The list may be shorter than the rows
// for a time.
std::shared_ptr<const MeterFrame> TimelineHeaderColumn::frameFor(int row) const
{
    const auto* view = state.description();
    if (view == nullptr || view->meters == nullptr)
        return MeterBus::zeroFrame();
    const auto& frames = view->meters->rows();
    return row >= 0 && row < static_cast<int>(frames.size()) ? frames[static_cast<std::size_t>(row)] : MeterBus::zeroFrame();
}

void TimelineHeaderColumn::showMeters(int row, Block& block)
{
    if (block.tabs == nullptr)
        return;
    auto frame = frameFor(row);
    // The held peak is worked out before the next line moves the frame away.
    const double held = state.heldPeakDbForHeaderRow(row, *frame);
    block.tabs->meterColumn().show(std::move(frame), held);
}

// Keeps one subscription to the current bus. Buses are compared by instance number, not by
// address, since a new bus may be allocated where an old one was; 0 stands for no bus. The caller
// must make sure there is a description.
void TimelineHeaderColumn::listenToMeters()
{
    auto* bus = state.description()->meters.get();
    const std::uint64_t instance = bus != nullptr ? bus->instance() : 0;
    if (instance == listenedBus)
        return;
    // The old subscription is dropped before the new one is made, so a replaced bus no longer
    // calls this column.
    meterChanges.reset();
    listenedBus = instance;
    if (bus != nullptr)
        meterChanges = bus->listen([this] { metersChanged(); });
}

// Passes new levels straight to the existing headers and open panels. No model is compared and no
// component built, which keeps frequent meter changes cheap.
void TimelineHeaderColumn::metersChanged()
{
    if (state.description() == nullptr)
        return;
    for (auto& [row, block] : blocks)
    {
        block->header->setMeterFrame(frameFor(row));
        showMeters(row, *block);
    }
}

} // namespace tramelo

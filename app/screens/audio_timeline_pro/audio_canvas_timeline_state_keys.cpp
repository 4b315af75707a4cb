// The timeline's keys: its focus node's key handler turns key events into
// clip commands, tool changes, comment placement and the Escape chain, which
// closes one layer of what is open per press. Whatever it does not handle it
// reports as ignored, so the editor's own key handling gets the event.
#include "app/screens/audio_timeline_pro/audio_canvas_timeline_state.h"

#include "app/core/start_without_waiting.h"
#include "app/helpers/timeline/editor_text_entry.h"
#include "app/screens/audio_editor/shortcuts/desktop_shortcut_keys.h"
#include "app/screens/audio_timeline_pro/timeline_description_calls.h"
#include "app/ui/navigator.h"

#include <array>
#include <cmath>

namespace tramelo
{
namespace
{
using namespace timeline_calls;
using Phase = TimelineKeyEvent::Phase;

// The tools the editor's tool bindings select, in binding order.
constexpr std::array<TimelineTool, 6> shortcutTools { TimelineTool::pencil, TimelineTool::stretch, TimelineTool::paint,
                                                      TimelineTool::cut,    TimelineTool::erase,   TimelineTool::comment };

} // namespace

bool AudioCanvasTimelineState::matchesTimelineShortcut(const TimelineKeyEvent& e, const DesktopShortcutBinding& b)
{
    if (! desktop_keys::isKnown(b.keyId) || desktop_keys::fromJuceKeyCode(e.keyCode, e.shift) != b.keyId)
        return false;
    if (e.shift != b.shift || e.alt != b.alt)
        return false;
    // Both stand for the Control key here.
    const bool wantsControl = b.control || b.meta;
    if (e.control != wantsControl)
        return false;
    return wantsControl || ! e.meta;
}

bool AudioCanvasTimelineState::matchesDefaultToolNumpadShortcut(const TimelineKeyEvent& e, const DesktopShortcutBinding& b, std::size_t position)
{
    static const std::array<int, 5> numpad { juce::KeyPress::numberPad1, juce::KeyPress::numberPad2, juce::KeyPress::numberPad3,
                                             juce::KeyPress::numberPad4, juce::KeyPress::numberPad5 };
    if (position >= numpad.size() || e.anyModifier())
        return false;
    return b.plain() && b.keyId == static_cast<std::int64_t>('1' + position) && e.keyCode == numpad[position];
}

std::optional<TimelineTool> AudioCanvasTimelineState::timelineToolForShortcutEvent(const TimelineKeyEvent& e) const
{
    if (current == nullptr)
        return std::nullopt;
    const auto& bindings = current->toolShortcuts;
    for (std::size_t i = 0; i < std::min(bindings.size(), shortcutTools.size()); ++i)
        if (matchesTimelineShortcut(e, bindings[i]) || matchesDefaultToolNumpadShortcut(e, bindings[i], i))
            return shortcutTools[i];
    return std::nullopt;
}

bool AudioCanvasTimelineState::timelinePageIsCurrentRoute() const
{
    // A dialog or another page on top of any navigator around the timeline
    // takes the keys; a navigator showing only its home page leaves them.
    auto* node = host.focusNode();
    if (node == nullptr)
        return true;
    for (auto* navigator = ui::Navigator::of(*node); navigator != nullptr;
         navigator = navigator->getParentComponent() == nullptr ? nullptr : ui::Navigator::of(*navigator->getParentComponent()))
        if (auto* top = navigator->currentRoute(); top != nullptr && ! top->isParentOf(node))
            return false;
    return true;
}

void AudioCanvasTimelineState::requestTimelineFocus()
{
    host.requestTimelineFocus();
}

void AudioCanvasTimelineState::createFocusNode()
{
    textEntryFocused = [] { return isEditorTextEntryFocused(); };
}

bool AudioCanvasTimelineState::handleTimelineKeyEvent(const TimelineKeyEvent& e)
{
    if (current == nullptr || ! mounted)
        return false;
    // 1. The field's keys are the field's.
    if (e.phase != Phase::up && textEntryFocused && textEntryFocused())
        return false;
    // 2. Escape ends a header press.
    if (e.phase == Phase::down && e.is(juce::KeyPress::escapeKey) && headerPressState.pressPointer().has_value())
    {
        headerPressState.cancelAndReset();
        host.rebuildTimeline();
        return true;
    }
    // 3. Releases only end a held step duplicate.
    if (e.phase == Phase::up)
    {
        // A release does not tell whether Shift made the character: either reading may be the key.
        const auto isStepDuplicateKey = [&](bool shift) {
            const auto id = desktop_keys::fromJuceKeyCode(e.keyCode, shift);
            return id.has_value() && clipGestureState.isStepDuplicateShortcutKey(*id);
        };
        if (e.controlOrMetaKey || isStepDuplicateKey(false) || isStepDuplicateKey(true))
            clipGestureState.resetStepDuplicateShortcutRepeat();
        return false;
    }
    // 5. A dialog or another page on top.
    if (! timelinePageIsCurrentRoute())
        return false;
    const bool press = e.phase == Phase::down;
    const bool commentTool = commentToolActive();
    // 6. The comment tool's own keys.
    if (commentTool && press && ! e.control && ! e.meta)
    {
        if (e.is(juce::KeyPress::returnKey))
        {
            placeCommentAtPlayhead();
            return true;
        }
        if (e.isDeleteOrBackspace())
            return true;
    }
    // 7-9. Clipboard and step duplicate.
    if (press && matchesTimelineShortcut(e, current->copyClipsShortcut))
    {
        if (clipGestureState.activeSelectedClipIndices().empty())
            return false;
        clipGestureState.copySelectedClips();
        return true;
    }
    if (press && matchesTimelineShortcut(e, current->pasteClipsShortcut))
        return commentTool || clipGestureState.pasteClipboardFromTimelineShortcut();
    if (matchesTimelineShortcut(e, current->stepDuplicateShortcut))
        return commentTool || clipGestureState.stepDuplicateSelectedClipsFromShortcut(! press);
    // 10. Delete: the selected clips, else the focused row's rows after a confirmation.
    if (press && e.isDeleteOrBackspace() && ! e.anyModifier())
    {
        if (! clipGestureState.activeSelectedClipIndices().empty())
        {
            startWithoutWaiting(clipGestureState.deleteSelectedClips(), "[AudioCanvasTimeline] delete selected clips");
            return true;
        }
        // A focused row that a collapsed group hides is out of sight: Delete
        // reaches no such row, as it reaches no clip on one.
        const auto focused = rowUiState.focusedRow;
        const auto rows = visibility.isSourceRowVisible(static_cast<int>(focused)) ? rowMenuState.selectedRowsForDelete(focused)
                                                                                    : std::vector<std::int64_t> {};
        if (rows.empty())
            return false;
        // The key is handled at once; a failed deletion is reported here.
        startWithoutWaiting(rowMenuState.confirmKeyboardRowDeletion(rows), "[AudioCanvasTimeline] keyboard row deletion");
        return true;
    }
    // 11. Tools. A tool's binding names its own modifiers, as the shortcut
    // settings record them: Shift + 1 picks its tool, plain 1 does not.
    if (press)
        if (const auto tool = timelineToolForShortcutEvent(e))
        {
            selectTimelineTool(*tool);
            return true;
        }
    // 12-13.
    if (! press || ! e.is(juce::KeyPress::escapeKey))
        return false;
    // 14.
    return handleTimelineEscape();
}

bool AudioCanvasTimelineState::handleTimelineEscape()
{
    if (auto* comments = enabledCommentsController(); comments != nullptr && (comments->surface() != CommentSurface::none || comments->isDraftShown()))
    {
        const auto surface = comments->surface();
        if (surface == CommentSurface::thread || surface == CommentSurface::listAndThread)
            comments->closeThread();
        else
            comments->closeSurface();
        return true;
    }
    if (dismissTimelineEscapeOverlay())
        return true;
    if (collapseExpandedTimelineState())
        return true;
    // The selected-clip popup waits for a held press to end; the key stays
    // with the timeline, so no panel of the editor's closes instead.
    return selectedClipPopupShown();
}

void AudioCanvasTimelineState::placeCommentAtPlayhead()
{
    const double ms = currentPlayheadMs();
    // Microseconds of a long project overflow 32 bits.
    const std::int64_t timeUs = std::isfinite(ms) ? std::max<std::int64_t>(0, std::llround(ms * 1000.0)) : 0;
    const auto focused = rowUiState.focusedRow;
    const std::optional<std::int64_t> row = validRow(view(), focused) ? std::optional(focused) : std::nullopt;
    callTimelineDescription("onPlaceComment", view().callbacks.onPlaceComment, timeUs, std::nullopt, row, true);
}

bool AudioCanvasTimelineState::selectedClipPopupShown() const noexcept
{
    const auto& g = clipGestureState;
    // The popup shows while any clip is selected, anchored or not, but never
    // while a clip gesture or a box runs.
    return (g.selectedClipPopupMs.has_value() || ! g.activeSelectedClipIndices().empty()) && ! g.gestureActive && ! g.selectionBoxActive;
}

bool AudioCanvasTimelineState::escapeOverlayBesideTheClipPopupShown() const noexcept
{
    const auto& g = clipGestureState;
    return rowUiState.automationParameterMenuRow.has_value() || g.pastePopupVisible || g.pasteTargetRow.has_value() || g.regionPopupVisible;
}

bool AudioCanvasTimelineState::hasTimelineEscapeDismissibleOverlay() const noexcept
{
    return selectedClipPopupShown() || escapeOverlayBesideTheClipPopupShown();
}

bool AudioCanvasTimelineState::dismissTimelineEscapeOverlay()
{
    auto& g = clipGestureState;
    // A press held on a selected clip is about to drag the whole selection:
    // the popup over it stays until the press is done.
    const bool clipPopup = selectedClipPopupShown() && ! g.canvasGestureHeld();
    if (! clipPopup && ! escapeOverlayBesideTheClipPopupShown())
        return false;
    rowUiState.automationParameterMenuRow.reset();
    g.clearAutomationClipMenu();
    if (clipPopup)
    {
        // Dropping only the anchor would leave the popup standing over the selection.
        if (! g.activeSelectedClipIndices().empty())
            g.clearClipSelection();
        g.selectedClipPopupMs.reset();
    }
    g.clearPastePopup();
    g.clearInstrumentLaneRegionPopupState();
    host.rebuildTimeline();
    return true;
}

bool AudioCanvasTimelineState::collapseExpandedTimelineState()
{
    if (current == nullptr || (! rowUiState.anyExpanded() && ! rowUiState.masterAutomationLaneTargetId.has_value()))
        return false;
    const auto previous = rowUiState.expanded;
    // Every row, a recording one too; the automation editor and its menu close with them.
    rowUiState.collapseAll();
    rowUiState.masterAutomationLaneTargetId.reset();
    // A gesture held on the canvas goes on under the closed rows: clearing
    // its selection and pending drag would drop a dragged group, or end a
    // trim, halfway through. A box is no such gesture: its next move
    // selects again from its base what it covers under the closed rows.
    if (clipGestureState.selectionBoxActive || ! clipGestureState.canvasGestureHeld())
        clearTimelineSelectionFeedback();
    host.rebuildTimeline();
    reportCollapsed(previous);
    return true;
}

} // namespace tramelo

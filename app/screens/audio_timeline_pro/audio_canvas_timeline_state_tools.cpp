// The tool, quantize and magnet operations of the timeline's state: choosing
// a tool, the two menus the editor's top bar opens, the magnet, and the
// announcements of the snap settings.
#include "app/screens/audio_timeline_pro/audio_canvas_timeline_state.h"

#include "app/screens/audio_timeline_pro/timeline_comments_control.h"
#include "app/screens/audio_timeline_pro/timeline_tool_menus.h"
#include "app/l10n/l10n.h"
#include "app/ui/navigator.h"

#include <cmath>

namespace tramelo
{

// The early returns leave the current tool and its gestures untouched. Only a real change of tool
// reaches the resets, the rebuild and the publish at the end.
void AudioCanvasTimelineState::selectTimelineTool(TimelineTool tool)
{
    if (current == nullptr)
        return;
    auto* comments = current->commentsController;
    if (tool == TimelineTool::comment && comments == nullptr)
        return;
    if (tool == TimelineTool::paint && ! current->callbacks.paintStrokesBracketed())
        return;
    // When the project may not be changed, only the comment and pencil tools can be chosen, and
    // only with a comments controller present.
    if (! allowProjectMutation() && (comments == nullptr || (tool != TimelineTool::comment && tool != TimelineTool::pencil)))
        return;
    if (tool == TimelineTool::comment)
    {
        // Done ahead of the same-tool return below, so choosing the comment tool again still turns
        // comments on if they were off.
        if (! comments->isEnabled())
            comments->setEnabled(true);
        // Remembers the tool to go back to. From the pencil, the first choice of comment stores
        // the pencil; without this test a second one would store comment itself.
        if (toolState.tool != TimelineTool::comment)
            toolState.toolBeforeComment = toolState.tool;
    }
    if (tool == toolState.tool)
        return;
    // Leaving the comment tool closes its composer and takes the keys back.
    if (toolState.tool == TimelineTool::comment && comments != nullptr)
    {
        comments->dismissDraft();
        requestTimelineFocus();
    }
    toolState.tool = tool;
    auto& gestures = clipGestureState;
    // Selection box, strokes, paste popup and cut preview belong to the tool being left. Any of
    // them kept would carry on under the new tool.
    gestures.clearPendingSelectionBox();
    gestures.clearSelectionBoxGestureState();
    gestures.resetPaintStrokeState();
    gestures.resetDeleteStrokeState();
    gestures.pastePopupVisible = false;
    gestures.pastePopupRow.reset();
    gestures.pastePopupMs.reset();
    gestures.pasteTargetRow.reset();
    gestures.pasteTargetStartMs.reset();
    gestures.pasteTargetEndMs.reset();
    gestures.cutPreviewClipIndex.reset();
    gestures.cutPreviewPointerMs.reset();
    gestures.cutPreviewCutMs.reset();
    host.rebuildTimeline();
    publishTopControlsState();
}

namespace
{
// Returns nothing when there is no menu context, overlay or usable rectangle; both menus then stay
// closed.
std::optional<widgets::EditorMenuPosition> menuPosition(const TimelineStateHost& host, std::optional<juce::Rectangle<float>> anchorRect)
{
    // Without the trigger's own rectangle there is no anchor: the top bar's
    // buttons always pass theirs.
    auto* context = host.menuContext();
    auto* overlay = context == nullptr ? nullptr : ui::Navigator::of(*context);
    if (! anchorRect.has_value() || overlay == nullptr || ! anchorRect->isFinite())
        return std::nullopt;
    // A null source component makes JUCE read the rectangle as screen coordinates, so callers must
    // pass the anchor in those, not relative to the button's parent.
    const auto local = overlay->getLocalArea(nullptr, *anchorRect);
    return timeline_menus::positionBelow(local, { static_cast<float>(overlay->getWidth()), static_cast<float>(overlay->getHeight()) });
}
} // namespace

async::Task<> AudioCanvasTimelineState::showToolMenu(std::optional<juce::Rectangle<float>> anchorRect)
{
    // With the project locked, the menu is still offered if there is a comments controller,
    // matching what selectTimelineTool accepts.
    if (current == nullptr || (! allowProjectMutation() && current->commentsController == nullptr))
        co_return;
    const auto position = menuPosition(host, anchorRect);
    if (! position.has_value())
        co_return;
    widgets::EditorMenuConstraints width;
    // Equal minimum and maximum fix the menu's width.
    width.minWidth = width.maxWidth
        = timeline_menus::toolMenuWidth(anchorRect.has_value() ? std::optional(anchorRect->getWidth()) : std::nullopt);
    const auto items = timeline_menus::toolMenuItems(toolState, allowProjectMutation(), current->commentsController != nullptr,
                                                     current->callbacks.paintStrokesBracketed(), current->l10n);
    // Taken before the wait: the menu can stay open longer than this state lives, and the weak
    // pointer can be asked without touching the state.
    const std::weak_ptr<bool> weak = alive;
    const auto choice = co_await widgets::showEditorGlassMenu(*host.menuContext(), items, *position, width).task();
    // The order matters. The token is tested first, because once it is gone members such as
    // mounted may no longer be read.
    if (const auto token = weak.lock(); token == nullptr || ! *token || ! mounted)
        co_return;
    applyToolMenuChoice(choice);
}

// An empty value means nothing was chosen.
void AudioCanvasTimelineState::applyToolMenuChoice(const std::optional<std::string>& value)
{
    if (! value.has_value())
        return;
    // The grid entry shares the menu with the tools but is no tool: it flips a flag and leaves the
    // tool and running gestures alone.
    if (*value == timeline_menus::toggleForegroundGrid)
    {
        toolState.foregroundGridEnabled = ! toolState.foregroundGridEnabled;
        host.rebuildTimeline();
        return;
    }
    for (const auto tool : TimelineTools::allTools)
        if (*value == TimelineTools::valueName(tool) && tool != toolState.tool)
            selectTimelineTool(tool);
}

async::Task<> AudioCanvasTimelineState::showQuantizeMenu(std::optional<juce::Rectangle<float>> anchorRect)
{
    // Unlike the tool menu, this one does not ask whether the project may be changed.
    if (current == nullptr)
        co_return;
    const auto position = menuPosition(host, anchorRect);
    if (! position.has_value())
        co_return;
    widgets::EditorMenuConstraints width;
    width.minWidth = width.maxWidth = timeline_menus::quantizeMenuWidth(juce::String::fromUTF8(L10n::translate(current->l10n, "Auto").c_str()));
    const auto items = timeline_menus::quantizeMenuItems(toolState, current->l10n);
    const std::weak_ptr<bool> weak = alive;
    const auto choice = co_await widgets::showEditorGlassMenu(*host.menuContext(), items, *position, width).task();
    // The same check as after the tool menu, needed before any member is used again.
    if (const auto token = weak.lock(); token == nullptr || ! *token || ! mounted)
        co_return;
    applyQuantizeMenuChoice(choice);
}

// Turns the menu's single number into a grid mode and a division count. With a fixed grid of 16,
// "Auto" gives adaptive with 16 still stored; choosing 16 afterwards differs in mode only and is
// still applied.
void AudioCanvasTimelineState::applyQuantizeMenuChoice(std::optional<std::int64_t> value)
{
    if (! value.has_value())
        return;
    const bool autoGrid = *value == timeline_menus::quantizeAuto;
    const auto mode = autoGrid ? TimelineGridMode::adaptive : TimelineGridMode::fixed;
    // "Auto" keeps the fixed divisions for a later return to the fixed grid.
    const auto divisions = autoGrid ? toolState.quantizeDivisionsPerBar : *value;
    // Choosing what is already set causes no rebuild and no announcement.
    if (mode == toolState.gridMode && divisions == toolState.quantizeDivisionsPerBar)
        return;
    toolState.gridMode = mode;
    toolState.quantizeDivisionsPerBar = divisions;
    // Comes before the rebuild so that the build draws previews that fit the new grid.
    refreshQuantizedPreviews();
    host.rebuildTimeline();
    notifySnapSettingsChanged();
}

void AudioCanvasTimelineState::toggleMagnetFromRuler()
{
    if (current == nullptr)
        return;
    auto& gestures = clipGestureState;
    toolState.snapEnabled = ! toolState.snapEnabled;
    // The paste target is a grid segment, so it goes when snapping does. The popup itself stays
    // open where it is.
    if (! toolState.snapEnabled)
    {
        gestures.pasteTargetRow.reset();
        gestures.pasteTargetStartMs.reset();
        gestures.pasteTargetEndMs.reset();
    }
    else if (gestures.pastePopupVisible && gestures.pastePopupRow.has_value() && gestures.pastePopupMs.has_value())
    {
        // Switching the magnet on with the popup open snaps the popup's time and rebuilds the
        // target from it. If the tapped segment starts at 1000 ms and the interval is 500 ms, the
        // target runs from 1000 to 1500 ms.
        const double start = gestures.segmentStartMsForTap(*gestures.pastePopupMs);
        gestures.pastePopupMs = start;
        gestures.pasteTargetRow = gestures.pastePopupRow;
        gestures.pasteTargetStartMs = start;
        gestures.pasteTargetEndMs = start + gestures.quantizeIntervalMs();
    }
    // Runs for both directions of the switch, after snapEnabled has changed, so the cut preview
    // follows the new setting.
    gestures.refreshCutPreviewFromCurrentRaw();
    host.rebuildTimeline();
    notifySnapSettingsChanged();
}

} // namespace tramelo

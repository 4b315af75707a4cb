/*
 * Passes timeline commands and questions on to whichever view has bound its hooks, so callers need
 * no reference to that view. There are two independent sets, each with its own owner: the
 * operations set by bind and the outside-dismiss hooks set by bindRowOutsideDismiss. While a hook
 * is not set, commands do nothing, questions answer false or none, and menu calls return a
 * finished task. The owner pointers are only compared, never followed.
 */
#include "app/screens/audio_timeline_pro/audio_canvas_timeline_controller.h"

#include "embedding/async/frame_scheduler.h"

namespace tramelo
{
namespace
{
// Calls the hook if one is set and otherwise drops the call, so commands may arrive before bind or
// after unbind.
template <typename F, typename... Args>
void forward(const F& hook, Args&&... args)
{
    if (hook)
        hook(std::forward<Args>(args)...);
}
} // namespace

AudioCanvasTimelineController::AudioCanvasTimelineController() = default;

// Callbacks still queued by bind hold only a weak pointer to this flag. They stop when it is gone
// or false, before reading any member.
AudioCanvasTimelineController::~AudioCanvasTimelineController()
{
    *alive = false;
}

// Replaces the earlier hooks as a whole, whoever owned them; a hook left empty in the new set is
// not filled from the old one.
void AudioCanvasTimelineController::bind(const void* owner, Hooks hooks)
{
    operations = std::move(hooks);
    operationsOwner = owner;
    // Reads the hooks when it runs, not when it is queued: after bind by A and then by B within
    // one frame, it reaches B's hook, and after an unbind it finds none.
    async::FrameScheduler::current().callAfterNextFrame([this, weak = std::weak_ptr<bool>(alive)] {
        const auto token = weak.lock();
        if (token == nullptr || ! *token)
            return;
        // A copy: publishing may rebind.
        if (auto publish = operations.publishTopControlsState)
            publish();
    });
}

// Only the current owner can clear the hooks. If B binds before A unbinds, A's late unbind changes
// nothing and B stays connected.
void AudioCanvasTimelineController::unbind(const void* owner)
{
    if (owner == nullptr || operationsOwner != owner)
        return;
    operations = {};
    operationsOwner = nullptr;
}

// Kept apart from bind, with its own owner, so the rows can connect and disconnect without
// disturbing the timeline's operations.
void AudioCanvasTimelineController::bindRowOutsideDismiss(const void* owner, OutsideDismissHooks hooks)
{
    dismiss = std::move(hooks);
    dismissOwner = owner;
}

// Same owner check as unbind: a null or replaced owner leaves the present hooks alone.
void AudioCanvasTimelineController::unbindRowOutsideDismiss(const void* owner)
{
    if (owner == nullptr || dismissOwner != owner)
        return;
    dismiss = {};
    dismissOwner = nullptr;
}

void AudioCanvasTimelineController::ensureRowExpanded(std::int64_t row, std::int64_t tab) { forward(operations.ensureRowExpanded, row, tab); }
void AudioCanvasTimelineController::ensureRowVisible(std::int64_t row) { forward(operations.ensureRowVisible, row); }
void AudioCanvasTimelineController::ensurePlayheadVisible() { forward(operations.ensurePlayheadVisible); }
void AudioCanvasTimelineController::snapFollowPlayhead() { forward(operations.snapFollowPlayhead); }
void AudioCanvasTimelineController::panByMs(double deltaMs) { forward(operations.panByMs, deltaMs); }
void AudioCanvasTimelineController::beginHorizontalScrollbarDrag(double x) { forward(operations.beginHorizontalScrollbarDrag, x); }
void AudioCanvasTimelineController::dragHorizontalScrollbarBy(double dx) { forward(operations.dragHorizontalScrollbarBy, dx); }
void AudioCanvasTimelineController::endHorizontalScrollbarDrag() { forward(operations.endHorizontalScrollbarDrag); }
void AudioCanvasTimelineController::jumpHorizontalScrollbarTo(double localX) { forward(operations.jumpHorizontalScrollbarTo, localX); }

// With no hook set the task is already complete, so a caller that awaits it carries on at once.
async::Task<> AudioCanvasTimelineController::showToolMenu(std::optional<Rect> anchor)
{
    if (! operations.showToolMenu)
        return async::Task<>::completed();
    return operations.showToolMenu(anchor);
}

async::Task<> AudioCanvasTimelineController::showQuantizeMenu(std::optional<Rect> anchor)
{
    if (! operations.showQuantizeMenu)
        return async::Task<>::completed();
    return operations.showQuantizeMenu(anchor);
}

void AudioCanvasTimelineController::toggleMagnet() { forward(operations.toggleMagnet); }
void AudioCanvasTimelineController::collapseExpandedRows() { forward(operations.collapseExpandedRows); }
void AudioCanvasTimelineController::closeExpandedRowsForOutsideTap() { forward(dismiss.closeExpandedRowsForOutsideTap); }

// False when no hook is set, so with no rows bound there is nothing to close.
bool AudioCanvasTimelineController::hasClosableExpandedRows() const
{
    return dismiss.hasClosableExpandedRows && dismiss.hasClosableExpandedRows();
}

bool AudioCanvasTimelineController::hasRowDismissibleOverlay() const
{
    return dismiss.hasRowDismissibleOverlay && dismiss.hasRowDismissibleOverlay();
}

// With no hook set the answer is false: the pointer is not reported as keeping the open row
// chrome.
bool AudioCanvasTimelineController::pointerKeepsOpenRowChrome(Point global, std::int64_t viewId) const
{
    return dismiss.pointerKeepsOpenRowChrome && dismiss.pointerKeepsOpenRowChrome(global, viewId);
}

void AudioCanvasTimelineController::showMasterAutomationLane(const std::string& targetId) { forward(operations.showMasterAutomationLane, targetId); }
void AudioCanvasTimelineController::closeMasterAutomationLane() { forward(operations.closeMasterAutomationLane); }
void AudioCanvasTimelineController::copySelectedClips() { forward(operations.copySelectedClips); }
void AudioCanvasTimelineController::pasteCopiedClips() { forward(operations.pasteCopiedClips); }

// The hook takes a third argument that callers of the controller cannot choose; it is fixed to
// true here, and to false in placementForExternalSampleDrop.
void AudioCanvasTimelineController::updateExternalSampleDropPreview(Point global, const SampleDragData& data)
{
    forward(operations.updateExternalSampleDropPreview, global, data, true);
}

void AudioCanvasTimelineController::clearExternalSampleDropPreview()
{
    forward(operations.clearExternalSampleDropPreview, false);
}

// None can mean that no hook is bound as well as that the hook itself found no placement; a caller
// cannot tell the two apart.
std::optional<SampleDropPlacement> AudioCanvasTimelineController::placementForExternalSampleDrop(Point global, const SampleDragData& data) const
{
    if (! operations.placementForExternalSampleDrop)
        return std::nullopt;
    return operations.placementForExternalSampleDrop(global, data, false);
}

void AudioCanvasTimelineController::leaveCommentTool() { forward(operations.leaveCommentTool); }
// The row is passed on as it is, even when empty, so the bound hook has to handle a comment
// without a row.
void AudioCanvasTimelineController::revealComment(std::optional<std::int64_t> row, double timeMs) { forward(operations.revealComment, row, timeMs); }
void AudioCanvasTimelineController::finishHeaderGainBurst() { forward(operations.finishHeaderGainBurst); }
void AudioCanvasTimelineController::finishHeldGestures() { forward(operations.finishHeldGestures); }
void AudioCanvasTimelineController::finishHeldTrimOrStretch() { forward(operations.finishHeldTrimOrStretch); }

} // namespace tramelo

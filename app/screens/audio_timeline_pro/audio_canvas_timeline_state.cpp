/*
 * Keeps a shown timeline in step with the description it is given. initState attaches the
 * listeners and the controller, update compares a new description with the last one, and dispose
 * ends held gestures before it detaches. In between, the playhead, the row scroller, the wheel and
 * the controller's hooks change the viewport, geometry or gesture parts, and the host is then
 * asked to rebuild or to refresh the playback layers. Work that must wait for the end of a frame
 * goes through afterNextFrame, which drops it once the state is gone. The description is held by
 * pointer, so it must stay valid until it is replaced or cleared.
 */
#include "app/screens/audio_timeline_pro/audio_canvas_timeline_state.h"

#include "app/screens/audio_editor/waveform_detail_provider.h"
#include "app/screens/audio_timeline_pro/audio_canvas_timeline_controller.h"
#include "app/screens/audio_timeline_pro/timeline_description_calls.h"
#include "app/ui/media_settings.h"
#include "app/ui/memory_pressure.h"
#include "app/widgets/desktop_scrollable_slider.h"
#include "embedding/async/frame_scheduler.h"
#include "embedding/async/run_detached.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <string>

namespace tramelo
{
namespace
{
using namespace timeline_calls;

// Empty parts are kept: "3||x" gives "3", "" and "x". An empty text gives one empty part, so the
// caller may read the first part without checking the size.
std::vector<std::string> splitAtBars(const std::string& text)
{
    std::vector<std::string> parts(1);
    for (const char c : text)
        if (c == '|')
            parts.emplace_back();
        else
            parts.back() += c;
    return parts;
}

} // namespace

AudioCanvasTimelineState::AudioCanvasTimelineState(TimelineStateHost& viewHost)
    : host(viewHost),
      detailViewport([this] { return mounted; },
                     [this](const WaveformDetailViewport& viewport) {
                         callTimelineDescription("onWaveformDetailViewport", view().callbacks.onWaveformDetailViewport, viewport);
                     })
{
}

// The token is lowered even for a state that was never mounted, for which dispose does not run.
// Post-frame steps and the row refreshers look at it before they touch the state.
AudioCanvasTimelineState::~AudioCanvasTimelineState()
{
    if (mounted)
        dispose();
    *alive = false;
}

// Answers from the current description, so inside update it already names the new controller, and
// after dispose it is null. That is why update passes the old controller to unbindController
// itself.
AudioCanvasTimelineController* AudioCanvasTimelineState::controller() const noexcept
{
    return current == nullptr ? nullptr : current->controller;
}

void AudioCanvasTimelineState::initState(const AudioCanvasTimeline& v)
{
    // The description and the mounted flag come first: the steps below call view(), and the
    // listeners they attach ignore events while the state is not mounted.
    current = &v;
    clipGestureState.setView(&v);
    sampleDropState.setView(&v);
    mounted = true;
    observeApplicationEvents();
    listenToDetailProvider(v.waveformDetailProvider);
    createFocusNode();
    ensureTrackpadListening();
    loopState.syncFromWidget(v.loopEnabled, v.loopStartMs, v.loopEndMs);
    bindController(v.controller);
    sizeRowUiToRows();
    followEditorSelectedRow();
    listenToSampleDrag(v.sampleDragNotifier);
    listenToPlayhead(v.playhead);
    listenToVerticalScroll();
    registerRowFxRefreshers();
    clipGestureState.syncSelectionFromWidgetConfig();
    visibility.update(v.trackGroups, v.rows);
    geometry.setRowCount(static_cast<int>(v.rows.size()));
    reportInitialSettingsAfterFrame();
}

// The new description becomes current before anything is compared, so helpers called from here see
// the new rows, clips and callbacks. What a step needs from the former one is handed to it as old.
void AudioCanvasTimelineState::update(const AudioCanvasTimeline& old, const AudioCanvasTimeline& next)
{
    current = &next;
    clipGestureState.setView(&next);
    sampleDropState.setView(&next);
    // 1. Detail provider
    if (old.waveformDetailProvider != next.waveformDetailProvider)
    {
        // The new provider's listener clears the tiles only when that provider reports something,
        // so tiles of the former one are dropped here at once.
        stopListeningToDetailProvider();
        waveforms.clear();
        listenToDetailProvider(next.waveformDetailProvider);
    }
    // 2. Comments: pin moves belong to the controller they began with.
    commentGeometries.reset();
    // A comments controller that is present but disabled counts as no comments: held pin moves are
    // dropped and the comment tool is left, as if the controller were null.
    const bool commentsOn = next.commentsController != nullptr && next.commentsController->isEnabled();
    if (old.commentsController != next.commentsController || ! commentsOn)
        pinState.dropAll();
    // 3. The comment tool needs comments.
    if (! commentsOn && toolState.tool == TimelineTool::comment)
    {
        // With no canMutateProject callback the project counts as changeable, and the tool used
        // before the comment tool comes back. When the callback refuses, the pencil is taken
        // whatever the earlier tool was.
        const bool mutable_ = ! next.callbacks.canMutateProject || next.callbacks.canMutateProject();
        toolState.tool = mutable_ ? toolState.toolBeforeComment : TimelineTool::pencil;
        afterNextFrame([this] { publishTopControlsState(); });
    }
    // 4-5. Notifiers
    if (old.sampleDragNotifier != next.sampleDragNotifier)
        listenToSampleDrag(next.sampleDragNotifier);
    if (old.playhead != next.playhead)
        listenToPlayhead(next.playhead);
    // 6. Follow inputs
    if (old.followPlayhead != next.followPlayhead || old.followPlayheadContinuous != next.followPlayheadContinuous
        || old.isPlaying != next.isPlaying || old.isRecording != next.isRecording)
    {
        // Follow starts afresh on any of these four changes. The snap is asked for whenever page
        // follow is on, so also when only isPlaying changed. Continuous follow needs none here, as
        // the playhead ticks move the viewport.
        viewportState.resetFollow();
        if (next.followPlayhead && ! next.followPlayheadContinuous)
            afterNextFrame([this] { snapToPlayheadAfterFrame(); });
    }
    // 7. Loop: the editor's, also when it is unchanged. An editor that
    // refused the strip's change describes its loop again, and the strip must
    // not keep showing a region that neither plays nor is saved.
    if (old.tempoBpm != next.tempoBpm)
        loopState.followTempoChange(next.loopEnabled, next.loopStartMs, next.loopEndMs);
    loopState.syncFromWidget(next.loopEnabled, next.loopStartMs, next.loopEndMs);
    // 8. Tempo and metre
    const bool metreChanged = old.timeSignatureNumerator != next.timeSignatureNumerator
                              || old.timeSignatureDenominator != next.timeSignatureDenominator;
    // The step is a share of the bar in either grid mode; only the adaptive
    // grid's divisions, which the top bar shows, follow the tempo as well.
    if (! metreChanged && old.tempoBpm != next.tempoBpm)
    {
        // Left to syncQuantizeToTimeSignature when the metre changed too, since that refreshes the
        // previews in both grid modes; this branch would only do it twice.
        refreshQuantizedPreviews();
        if (toolState.gridMode == TimelineGridMode::adaptive)
            publishTopControlsState();
    }
    if (metreChanged)
        syncQuantizeToTimeSignature();
    // 9. Controller
    if (old.controller != next.controller)
    {
        // The old controller lets go before the new one is bound. Either may be null, which both
        // calls accept by doing nothing.
        unbindController(old.controller);
        bindController(next.controller);
    }
    // 10. Clip topology. A selection handed with the change names the new
    // list, unless it is this state's own last report coming back, which
    // names the old one: that is followed, never adopted. One the editor
    // says it made on the new list (a paste's clips where a deleted clip
    // was) is adopted even when it looks like that report.
    const bool topologyChanged = old.clips.size() != next.clips.size()
                                 || (next.clipTopologyRevision >= 0 && next.clipTopologyRevision != old.clipTopologyRevision);
    // A negative revision names no list. With the clip list at revision 7, a selection marked 7 is
    // about the new list, while one marked 6 or -1 is not.
    const bool namesNewList = next.selectedClipsListRevision >= 0 && next.selectedClipsListRevision == next.clipTopologyRevision;
    // The last clause catches a selection whose indices look the same but mean other clips: index
    // 2 before and after, yet marked for the new list, still counts as handed.
    const bool selectionHanded = old.primarySelectedClipIndex != next.primarySelectedClipIndex
                                 || old.selectedClipIndices != next.selectedClipIndices
                                 || (namesNewList && old.selectedClipsListRevision != next.selectedClipsListRevision);
    const bool handedBack = selectionHanded && ! namesNewList
                            && clipGestureState.echoesLastReport(next.selectedClipIndices, next.primarySelectedClipIndex);
    if (topologyChanged)
    {
        cancelClipGestureAfterTopologyChange();
        // The second argument is true when the state's own selection should be carried over to the
        // new list: nothing was handed, or only its own report came back. A selection truly handed
        // is adopted further down, after this call.
        clipGestureState.syncSelectionAfterClipTopologyChange(old, ! selectionHanded || handedBack);
        clipGestureState.followClipPreviewsAfterClipTopologyChange(old);
        if (! clipGestureState.pendingPaintPastes.empty())
            resolvePendingPaintPastes();
    }
    else if (next.clipLayoutRevision >= 0 && next.clipLayoutRevision != old.clipLayoutRevision)
    {
        // A clip moved in place (an undo pressed during a held cut): the
        // line is kept inside it, or goes when it left the pointer, as after
        // a change of the list.
        clipGestureState.followCutPreviewAfterClipChange(old);
    }
    // 11. Selection
    if (selectionHanded && ! (topologyChanged && handedBack))
        clipGestureState.syncSelectionFromWidgetConfig();
    // 12. Rows
    bool rowsChanged = old.rows.size() != next.rows.size();
    // Ids are compared position by position, so a reorder counts as a change: ids 1, 2 becoming 2,
    // 1 differ at the first place. A row that changes anything but its id does not.
    for (std::size_t i = 0; ! rowsChanged && i < next.rows.size(); ++i)
        rowsChanged = old.rows[i].rowId != next.rows[i].rowId;
    if (rowsChanged)
    {
        // The old rows go along because current already points at the new ones, and these parts
        // hold state from before the change that has to find its row again.
        reconcileRowUiStateByRowId(old.rows);
        mixState.rowsChanged(old.rows);
        headerPressState.rowsChanged(old.rows);
        clipGestureState.popupRowsChanged(old.rows);
    }
    // The selected row is a position in the list, so the same number may mean another row once the
    // rows have changed; it is followed again then too.
    if (rowsChanged || old.selectedRowIndex != next.selectedRowIndex)
        followEditorSelectedRow();
    // Visibility must be brought up to date before dropHiddenRows reads it, or rows hidden by this
    // very change would keep their state.
    visibility.update(next.trackGroups, next.rows);
    geometry.setRowCount(static_cast<int>(next.rows.size()));
    rowUiState.dropHiddenRows(visibility);
    clipGestureState.dropSelectedClipsOnHiddenRows();
    // 13-16. Row rules and row-keyed state
    enforceSingleExpandedRowIfNeeded(old.allowMultipleExpandedRows != next.allowMultipleExpandedRows);
    closeAutomationEditorIfRowGone();
    pruneRowKeyedCaches();
    pruneAutomationClipSelection();
    mixState.descriptionChanged();
    rowPanelsState.descriptionChanged();
    // 17. External drop preview
    if ((next.sampleDragNotifier == nullptr || ! next.sampleDragNotifier->value()) && sampleDropState.targetShown())
        clearExternalDropPreview(false);
}

// The order matters. Gestures and a running stroke end while the description and its callbacks can
// still be reached, and current is cleared only near the end because the steps before it may read
// it. A second call returns at once.
void AudioCanvasTimelineState::dispose()
{
    if (! mounted)
        return;
    // A press still down when the timeline goes never gets its release: its
    // gesture ends here as the release would, or a trim's live values would
    // stay in the editor's clips with no step to take them back.
    finishHeldGestures();
    // Fetched while the description is still set, since controller() answers null once current is
    // cleared.
    auto* bound = controller();
    memoryPressure.reset();
    stopListeningToDetailProvider();
    waveforms.dispose();
    sprites.clear();
    cancelHeaderHoldTimer();
    mixState.dispose();
    rowMenuState.dispose();
    rowPanelsState.dispose();
    // A stroke still running ends while the editor can still hear it: its
    // copies are recorded as one step, and later pastes join nothing.
    clipGestureState.resetPaintStrokeState();
    clipGestureState.stopClipDragScroll();
    cancelHeaderDragTimer();
    disposeHeaderDragImage();
    cancelDeadZoneHoldTimer();
    cancelDetailViewportTimer();
    cancelMagnifyTimer();
    sampleDrag.reset();
    unbindController(bound);
    if (bound != nullptr)
        bound->setHorizontalScrollbarState({});
    playheadFollow.reset();
    disposeVerticalScrollAndFocus();
    // Both flags fall before current is cleared. A post-frame step that comes later therefore
    // returns before it could ask for a description that is no longer there.
    mounted = false;
    *alive = false;
    current = nullptr;
    clipGestureState.setView(nullptr);
    sampleDropState.setView(nullptr);
}

// Reached from dispose and from the controller's hook. It does nothing once unmounted, when no
// description is left for a finished gesture to report to.
void AudioCanvasTimelineState::finishHeldGestures()
{
    if (! mounted)
        return;
    clipGestureState.finishHeldGesture();
    mixState.finishHeldGestures();
    rowPanelsState.finishHeldPan();
}

// Inside a frame the publication waits until the frame is over, and the pending flag folds
// repeated requests into one: three calls in a frame give one publication. It reads the tool state
// when it runs, so the last change is the one shown.
void AudioCanvasTimelineState::publishTopControlsState()
{
    if (insideFrame)
    {
        if (toolState.topControlsPublishPending)
            return;
        toolState.topControlsPublishPending = true;
        afterNextFrame([this] {
            // Lowered before publishing. If this call should again fall inside a frame, a flag
            // still set would make it return without scheduling anything, and later requests
            // inside a frame would be swallowed too.
            toolState.topControlsPublishPending = false;
            publishTopControlsState();
        });
        return;
    }
    if (auto* to = controller())
        to->setTopControlsState(toolState.topControls(effectiveQuantizeDivisionsPerBar()));
}

// A live value held by the mix state wins over the description, so a gain being changed shows at
// once.
double AudioCanvasTimelineState::shownRowGain(std::int64_t row) const
{
    if (const auto live = mixState.liveGain(row))
        return *live;
    // The list of gains may be shorter than the list of rows, so its size is checked as well: with
    // three rows and two gains, row 2 gives 2.0, as an invalid row does.
    return current != nullptr && validRow(*current, row) && static_cast<std::size_t>(row) < current->rowGains.size()
               ? current->rowGains[static_cast<std::size_t>(row)]
               : 2.0;
}

// Takes the same steps as shownRowGain, a live value before the description, and gives 0.5 where
// rowPans has no entry for the row.
double AudioCanvasTimelineState::shownRowPan(std::int64_t row) const
{
    if (const auto live = mixState.livePan(row))
        return *live;
    return current != nullptr && validRow(*current, row) && static_cast<std::size_t>(row) < current->rowPans.size()
               ? current->rowPans[static_cast<std::size_t>(row)]
               : 0.5;
}

void AudioCanvasTimelineState::observeApplicationEvents()
{
    memoryPressure = ui::MemoryPressure::notices().listen([this] { handleMemoryPressure(); });
}

void AudioCanvasTimelineState::handleMemoryPressure()
{
    waveforms.clear();
    sprites.clear();
}

void AudioCanvasTimelineState::scheduleWaveformDetailViewport(const std::vector<int>& visibleClipIndices, double canvasWidth)
{
    if (current != nullptr)
        detailViewport.schedule(*current, visibleClipIndices, canvasWidth, viewportState.scrollOffsetMs(), viewportState.pixelsPerMs());
}

void AudioCanvasTimelineState::listenToDetailProvider(WaveformDetailProvider* provider)
{
    detailProvider = provider;
    // The former subscription ends before a new one starts, so at most one provider is heard. A
    // null provider leaves none.
    detailChanges.reset();
    if (provider != nullptr)
        detailChanges = provider->listen([this] {
            // A tile arrived or all went: the drawn tiles are stale and the canvas repaints.
            waveforms.clear();
            ++waveformDetailRevision;
            // False says that the scroll offset did not move. onTransportClockForFollow passes
            // true when it did.
            if (mounted)
                host.playbackLayersChanged(false);
        });
}

void AudioCanvasTimelineState::stopListeningToDetailProvider()
{
    detailChanges.reset();
    detailProvider = nullptr;
}

// The hooks hold a bare pointer to this state, so the controller has to be unbound before the
// state goes; dispose does that. A null controller is accepted and binds nothing.
void AudioCanvasTimelineState::bindController(AudioCanvasTimelineController* to)
{
    if (to == nullptr)
        return;
    AudioCanvasTimelineController::Hooks hooks;
    // The operations of later work stay unset until it arrives; unset
    // operations give the controller's empty results.
    hooks.clearExternalSampleDropPreview = [this](bool preserve) { clearExternalDropPreview(preserve); };
    // The hook's last argument, whether the drag has just entered, is not used: entering and
    // moving are handled alike.
    hooks.updateExternalSampleDropPreview = [this](juce::Point<float> global, const SampleDragData& data, bool) {
        sampleDropState.updateExternalSampleDropPreviewForOsDrag(global, data);
    };
    hooks.placementForExternalSampleDrop = [this](juce::Point<float> global, const SampleDragData& data, bool allowNewRow) {
        return sampleDropState.placementFor(global, data, allowNewRow);
    };
    hooks.publishTopControlsState = [this] { publishTopControlsState(); };
    hooks.ensureRowVisible = [this](std::int64_t row) { ensureRowVisibleInViewport(row); };
    hooks.ensurePlayheadVisible = [this] { ensurePlayheadVisibleInViewport(); };
    hooks.snapFollowPlayhead = [this] { snapDesktopFollowPlayhead(); };
    hooks.panByMs = [this](double deltaMs) { panTimelineByMs(deltaMs); };
    hooks.ensureRowExpanded = [this](std::int64_t row, std::int64_t tab) { ensureRowExpanded(row, tab); };
    hooks.collapseExpandedRows = [this] { collapseExpandedRows(); };
    // The menu's task is returned to the controller's caller, who can wait until it has finished.
    hooks.showToolMenu = [this](std::optional<juce::Rectangle<float>> anchor) { return showToolMenu(anchor); };
    hooks.showQuantizeMenu = [this](std::optional<juce::Rectangle<float>> anchor) { return showQuantizeMenu(anchor); };
    hooks.toggleMagnet = [this] { toggleMagnetFromRuler(); };
    hooks.beginHorizontalScrollbarDrag = [this](double x) { beginHorizontalScrollbarDrag(x); };
    hooks.dragHorizontalScrollbarBy = [this](double dx) { dragHorizontalScrollbarByDelta(dx); };
    hooks.endHorizontalScrollbarDrag = [this] { endHorizontalScrollbarDrag(); };
    hooks.jumpHorizontalScrollbarTo = [this](double localX) { jumpHorizontalScrollbarToLocalX(localX); };
    hooks.leaveCommentTool = [this] { leaveCommentTool(); };
    hooks.copySelectedClips = [this] { clipGestureState.copySelectedClips(); };
    hooks.pasteCopiedClips = [this] { clipGestureState.pasteCopiedClipsFromEditorKey(); };
    hooks.revealComment = [this](std::optional<std::int64_t> row, double timeMs) { revealComment(row, timeMs); };
    hooks.finishHeaderGainBurst = [this] { mixState.finishWheelBurst(); };
    hooks.finishHeldGestures = [this] { finishHeldGestures(); };
    hooks.finishHeldTrimOrStretch = [this] {
        if (mounted)
            clipGestureState.finishHeldTrimOrStretch();
    };
    // This state's address is the owner's name for both bindings. unbindController must pass the
    // same pointer, or the controller would not recognise the hooks as this state's.
    to->bind(this, std::move(hooks));
    AudioCanvasTimelineController::OutsideDismissHooks dismiss;
    dismiss.closeExpandedRowsForOutsideTap = [this] { closeExpandedRowsForOutsideTap(); };
    dismiss.hasClosableExpandedRows = [this] { return hasClosableExpandedRows(); };
    dismiss.hasRowDismissibleOverlay = [this] { return hasRowDismissibleOverlay(); };
    dismiss.pointerKeepsOpenRowChrome = [this](juce::Point<float> global, std::int64_t viewId) {
        return pointerKeepsOpenRowChrome(global, viewId);
    };
    to->bindRowOutsideDismiss(this, std::move(dismiss));
}

void AudioCanvasTimelineState::unbindController(AudioCanvasTimelineController* from)
{
    if (from == nullptr)
        return;
    from->unbindRowOutsideDismiss(this);
    from->unbind(this);
}

void AudioCanvasTimelineState::listenToSampleDrag(const ui::ValueNotifier<bool>* notifier)
{
    sampleDrag.reset();
    if (notifier == nullptr)
        return;
    // Listening changes nothing the description's const promises.
    sampleDrag = const_cast<ui::ValueNotifier<bool>*>(notifier)->listen([this, notifier] {
        // Only a drag that ends matters here, so a change to true is ignored. The notifier itself
        // is captured, so it must live until this subscription is reset, by another call or by
        // dispose.
        if (mounted && ! notifier->value())
            handleSampleDragChanged();
    });
}

void AudioCanvasTimelineState::handleSampleDragChanged()
{
    clearExternalDropPreview(false);
}

void AudioCanvasTimelineState::listenToPlayhead(const ui::ValueNotifier<std::chrono::microseconds>* notifier)
{
    playheadFollow.reset();
    if (notifier != nullptr)
        playheadFollow = const_cast<ui::ValueNotifier<std::chrono::microseconds>*>(notifier)->listen([this] { onTransportClockForFollow(); });
}

void AudioCanvasTimelineState::registerRowFxRefreshers()
{
    // The editor may keep these functions longer than the state lives. Each checks the token
    // before it touches the state: after dispose the token reads false, and after destruction it
    // can no longer be locked.
    const std::weak_ptr<bool> weak = alive;
    callTimelineDescription("registerRowFxRefresh", view().callbacks.registerRowFxRefresh, [this, weak](std::int64_t row) {
        if (const auto token = weak.lock(); token != nullptr && *token)
            refreshRowFx(row);
    });
    callTimelineDescription("registerRowFxPlaybackRefresh", view().callbacks.registerRowFxPlaybackRefresh, [this, weak](std::int64_t row) {
        if (const auto token = weak.lock(); token != nullptr && *token)
            refreshRowFxPlayback(row);
    });
}

void AudioCanvasTimelineState::reportInitialSettingsAfterFrame()
{
    // These reports call into the editor, so they wait until the frame that first shows the
    // timeline is over. The first of them also publishes the top controls.
    afterNextFrame([this] {
        notifySnapSettingsChanged();
        clipGestureState.emitSelectionChanged(TimelineSelectionChangeOrigin::reconciliation);
    });
}

void AudioCanvasTimelineState::snapToPlayheadAfterFrame()
{
    // Asked again because the description may have changed between update and this step; follow
    // switched off in the meantime must not scroll the view.
    if (view().followPlayhead)
        snapDesktopFollowPlayhead();
}

void AudioCanvasTimelineState::listenToVerticalScroll()
{
    // Every scroll of the rows is copied and shown; the region popup of an
    // instrument lane does not ride along.
    verticalScrolled = verticalScroll.changes().listen([this] {
        if (! mounted)
            return;
        // The offset is copied before the rebuild is asked for, so the viewport already holds the
        // position that the new build is to show.
        syncVerticalScrollOffsetFromController();
        host.rebuildTimeline();
        clipGestureState.dismissInstrumentLaneRegionPopup();
    });
}

void AudioCanvasTimelineState::disposeVerticalScrollAndFocus()
{
    verticalScrolled.reset();
}

// Run this before the rows are laid out. The order counts: text scale and row count go into the
// geometry before the row positions are calculated from them.
void AudioCanvasTimelineState::prepareBuild()
{
    // Text is scaled linearly, so the 14 px and 12 px ratios are the factor itself.
    geometry.setTextScale(static_cast<double>(ui::MediaSettings::current().textScaleFactor));
    syncVerticalScrollOffsetFromController();
    viewportState.clampWhenBoundsChange(viewportInputs());
    geometry.setRowCount(current == nullptr ? 0 : static_cast<int>(current->rows.size()));
    geometry.recalculateRowYPositions(visibility.rowVisibilityMap().get(), masterAutomationLanePaintHeight());
}

double AudioCanvasTimelineState::headerWidth() const noexcept
{
    // Without a description the widest header is used.
    return TimelineRowGeometry::headerWidth(current == nullptr ? TimelineRowGeometry::maximumHeaderWidth : current->headerWidth);
}

void AudioCanvasTimelineState::setLayoutSpecFromWindowWidth(double windowWidth) noexcept
{
    // The limits belong to the wider step: 1360 gives 116, 1359 gives 104 and 1700 gives 128.
    snackClearance = windowWidth >= 1700.0 ? 128.0 : windowWidth >= 1360.0 ? 116.0 : 104.0;
}

// Takes a snapshot of what the viewport calculates with. It does not follow later changes, so
// callers take a new one after the description, width or playhead has changed. Without a
// description only the widths and the playhead are set.
TimelineViewportInputs AudioCanvasTimelineState::viewportInputs() const
{
    TimelineViewportInputs in;
    in.timelineWidth = host.timelineWidgetWidth();
    in.headerWidth = headerWidth();
    in.playheadMs = currentPlayheadMs();
    if (current == nullptr)
        return in;
    in.tempoBpm = current->tempoBpm;
    in.numerator = current->timeSignatureNumerator;
    in.denominator = current->timeSignatureDenominator;
    in.maxDurationMs = static_cast<double>(std::chrono::duration_cast<std::chrono::milliseconds>(current->projectDuration).count());
    in.isRecording = current->isRecording;
    in.followPlayhead = current->followPlayhead;
    in.followPlayheadContinuous = current->followPlayheadContinuous;
    // Both conditions are needed: the mode text alone does not show that a pan is still going on.
    in.panGestureActive = clipGestureState.gestureActive && clipGestureState.gestureMode == "pan";
    return in;
}

double AudioCanvasTimelineState::currentPlayheadMs() const noexcept
{
    if (current == nullptr || current->playhead == nullptr)
        return 0.0;
    // The division is done in whole numbers before the conversion, so a part of a millisecond is
    // cut off: 1999 microseconds give 1.0, not 1.999.
    return static_cast<double>(current->playhead->value().count() / 1000);
}

// The shared end of pans and of bringing the playhead into view. The offset is set first, so the
// rebuild, the scrollbar and the editor's callback all see the new position. A page turn by
// applyDesktopFollowPlayhead does not make the onTimelineScrolled report.
void AudioCanvasTimelineState::setScrollOffsetFromHorizontalScrollbar(double ms, double viewportWidth)
{
    viewportState.setScrollOffsetMs(ms, viewportInputs());
    host.rebuildTimeline();
    publishHorizontalScrollbarState(viewportWidth);
    if (current != nullptr)
        callTimelineDescription("onTimelineScrolled", current->callbacks.onTimelineScrolled);
}

void AudioCanvasTimelineState::panTimelineByMs(double deltaMs)
{
    // A NaN or infinite step would spoil the scroll offset it is added to, and a step of zero
    // would cause a rebuild and a report for nothing.
    if (deltaMs == 0.0 || ! std::isfinite(deltaMs))
        return;
    const auto in = viewportInputs();
    setScrollOffsetFromHorizontalScrollbar(viewportState.scrollOffsetMs() + deltaMs, TimelineViewport::viewportWidth(in));
}

void AudioCanvasTimelineState::ensurePlayheadVisibleInViewport()
{
    const auto in = viewportInputs();
    // With no target there is nothing to scroll, and neither a rebuild nor a report follows.
    if (const auto target = viewportState.playheadVisibleTarget(in))
        setScrollOffsetFromHorizontalScrollbar(*target, TimelineViewport::viewportWidth(in));
}

void AudioCanvasTimelineState::snapDesktopFollowPlayhead()
{
    if (! mounted)
        return;
    // Follow is reset first, so what it remembered of earlier movement does not hold back this
    // snap. Continuous follow is asked before page follow, and with neither active the view stays
    // where it is.
    viewportState.resetFollow();
    const auto in = viewportInputs();
    if (TimelineViewport::continuousFollowActive(in))
        applyDesktopContinuousFollow(true);
    else if (TimelineViewport::pageFollowActive(in))
        ensurePlayheadVisibleInViewport();
}

void AudioCanvasTimelineState::onTransportClockForFollow()
{
    if (! mounted)
        return;
    if (TimelineViewport::pageFollowActive(viewportInputs()))
    {
        // A page turn notifies other views, so never inside a frame.
        if (insideFrame)
            afterNextFrame([this] { applyDesktopFollowPlayhead(); });
        else
            applyDesktopFollowPlayhead();
    }
    // The playback-driven layers: continuous follow first, then what they show.
    const auto before = viewportState.scrollOffsetMs();
    // The offset was noted after the page turn above, so the comparison below sees only what this
    // call moves. A page turn has already asked for its own rebuild.
    syncPlaybackViewport(viewportState.playheadPx(viewportInputs()));
    host.playbackLayersChanged(viewportState.scrollOffsetMs() != before);
    // The selected clip's "Split at playhead" follows the playhead, which
    // moves without a build: one build when the offer changes.
    const bool offered = clipGestureState.splitAtPlayheadOffered();
    // The exchange stores the new answer and yields the last one. While the playhead runs through
    // a clip the answer stays true tick after tick, and no rebuild is asked for.
    if (std::exchange(splitOfferedAtLastTick, offered) != offered)
        host.rebuildTimeline();
}

void AudioCanvasTimelineState::applyDesktopFollowPlayhead()
{
    if (! mounted)
        return;
    const auto in = viewportInputs();
    // Most ticks turn no page; the rebuild and the scrollbar update are kept for those that do.
    if (viewportState.applyPageFollow(in))
    {
        host.rebuildTimeline();
        publishHorizontalScrollbarState(TimelineViewport::viewportWidth(in));
    }
}

void AudioCanvasTimelineState::applyDesktopContinuousFollow(bool forceSetState)
{
    if (! mounted)
        return;
    const auto in = viewportInputs();
    // The viewport is moved whatever forceSetState says, since it is asked first. The flag only
    // decides whether a move also brings a rebuild and a scrollbar update.
    if (viewportState.applyContinuousFollow(in) && forceSetState)
    {
        host.rebuildTimeline();
        publishHorizontalScrollbarState(TimelineViewport::viewportWidth(in));
    }
}

double AudioCanvasTimelineState::syncPlaybackViewport(double playheadPx)
{
    if (! mounted)
        return playheadPx;
    return viewportState.syncPlaybackViewport(viewportInputs(), playheadPx);
}

void AudioCanvasTimelineState::syncVerticalScrollOffsetFromController(bool clampToExtent)
{
    if (! verticalScroll.isAttached())
        return;
    double offset = verticalScroll.offset();
    if (clampToExtent)
    {
        // An extent below zero counts as zero, because std::clamp needs a lower bound that is not
        // above the upper one. If the content shrinks so that the extent is 320, an offset of 500
        // jumps to 320. Differences up to 0.01 cause no jump.
        const double clamped = std::clamp(offset, 0.0, std::max(verticalScroll.maxScrollExtent(), 0.0));
        if (std::abs(clamped - offset) > 0.01)
            verticalScroll.jumpTo(clamped);
        offset = clamped;
    }
    viewportState.setVerticalOffset(offset);
}

void AudioCanvasTimelineState::syncVerticalScrollOffsetAfterGeometryChange()
{
    // Clamped twice: now against the extent the scroller knows, and again after the next frame,
    // when layout may have given it another. The second pass asks for a rebuild only if it moved
    // the offset by more than 0.01.
    syncVerticalScrollOffsetFromController(true);
    afterNextFrame([this] {
        if (! verticalScroll.isAttached())
            return;
        const double before = viewportState.verticalOffset();
        syncVerticalScrollOffsetFromController(true);
        if (std::abs(viewportState.verticalOffset() - before) > 0.01)
            host.rebuildTimeline();
    });
}

// Scrolls as little as needed to show the row's block with a margin of 8. With offset 0, a
// viewport of 320 and a block of 80 at 300, the bottom edge at 380 lies beyond 312, so the target
// is 380 + 8 - 320 = 68.
void AudioCanvasTimelineState::ensureRowVisibleInViewport(std::int64_t rowIndex)
{
    if (current == nullptr || ! validRow(*current, rowIndex) || ! verticalScroll.isAttached())
        return;
    const int row = static_cast<int>(rowIndex);
    const double viewportHeight = verticalScroll.viewportDimension();
    if (! visibility.isSourceRowVisible(row) || ! (viewportHeight > 0.0))
        return;
    constexpr double margin = 8.0;
    const double top = geometry.rowTopForIndex(row);
    const double block = std::max(geometry.rowBlockHeightForIndex(row), 1.0);
    const double offset = verticalScroll.offset();
    double target = offset;
    if (top < offset + margin)
        target = top - margin;
    else if (top + block > offset + viewportHeight - margin)
        target = top + block + margin - viewportHeight;
    else
        return;
    // The margin can push the target out of range: the first row, with its top at 0, asks for -8.
    // At offset 0 that becomes 0 again, and the check below then leaves the scroller alone.
    target = std::clamp(target, 0.0, verticalScroll.maxScrollExtent());
    if (std::abs(target - offset) <= 0.5)
        return;
    verticalScroll.jumpTo(target);
    syncVerticalScrollOffsetFromController();
}

void AudioCanvasTimelineState::deliverSampleDropAfterFrame(const SampleDropPlacement& placement, const SampleDragData& data)
{
    // Placement and data are copied into the step, as the drag may be over when it runs. The
    // callbacks are read from the description of that moment, not from the one at the drop.
    afterNextFrame([this, placement, data] {
        const auto& callbacks = view().callbacks;
        if (placement.kind == SampleDropTargetKind::appendNewAudioRow)
        {
            if (callbacks.onDropSampleOnNewRow)
                guardedTimelineCall("onDropSampleOnNewRow", [&] { async::runDetached(callbacks.onDropSampleOnNewRow(data, placement.startMs)); });
            return;
        }
        if (! placement.rowIndex.has_value() || ! validRow(view(), *placement.rowIndex))
            return;
        // The rows may have changed since the drop, so the row's number and kind are checked
        // against the current description. An instrument lane takes no sample, whatever the
        // placement said.
        if (view().rows[static_cast<std::size_t>(*placement.rowIndex)].isInstrumentLane())
            return;
        if (callbacks.onDropSampleOnRow)
            guardedTimelineCall("onDropSampleOnRow", [&] { async::runDetached(callbacks.onDropSampleOnRow(data, *placement.rowIndex, placement.startMs)); });
    });
}

bool AudioCanvasTimelineState::handleVerticalTimelineWheel(const juce::MouseWheelDetails& wheel)
{
    auto sideways = wheel;
    // The wheel helper converts deltaY, so the sideways movement is put there in a copy to measure
    // both directions in the same pixels.
    sideways.deltaY = wheel.deltaX;
    const double dy = widgets::desktopWheelPixelDelta(wheel);
    const double dx = widgets::desktopWheelPixelDelta(sideways);
    // Left to others when the movement is under half a pixel or mostly sideways: 30 down with 40
    // across is refused, while 30 and 30 is taken as vertical.
    if (dy == 0.0 || std::abs(dy) < 0.5 || std::abs(dy) < std::abs(dx) || ! verticalScroll.isAttached())
        return false;
    const double offset = verticalScroll.offset();
    const double target = std::clamp(offset + dy, 0.0, verticalScroll.maxScrollExtent());
    if (std::abs(target - offset) > 0.01)
        verticalScroll.jumpTo(target);
    // Also true at the end of the rows, where nothing moves: the event was vertical and counts as
    // handled.
    return true;
}

TimelineRailGeometry AudioCanvasTimelineState::railGeometry(double height) const
{
    const double bottomInset = current == nullptr ? 0.0 : current->bottomInset;
    return TimelineRailGeometry::compute(height, geometry.scrollContentHeight(bottomInset), bottomInset, viewportState.verticalOffset());
}

void AudioCanvasTimelineState::setTabletRowHeightScale(double scale)
{
    if (! geometry.setRowHeightScale(scale))
        return;
    // Smaller rows can leave the offset beyond the new end, so it is clamped before the rebuild
    // and checked once more after the frame.
    syncVerticalScrollOffsetFromController(true);
    host.rebuildTimeline();
    syncVerticalScrollOffsetAfterGeometryChange();
}

void AudioCanvasTimelineState::jumpTabletVerticalScroll(double offset, double height)
{
    // std::clamp lets a NaN through, so it is refused here. Infinite values are fine and end at
    // one of the limits.
    if (! verticalScroll.isAttached() || std::isnan(offset))
        return;
    verticalScroll.jumpTo(std::clamp(offset, 0.0, railGeometry(height).maxScroll));
    // The offset is read back from the scroller instead of reusing the argument, so the viewport
    // holds the position that was actually taken.
    viewportState.setVerticalOffset(verticalScroll.offset());
}

void AudioCanvasTimelineState::handleTabletRailDragStart(double localY, double globalY, double height)
{
    const auto step = geometry.beginRailDrag(railGeometry(height), localY, globalY, viewportState.verticalOffset());
    if (step.jumpTo.has_value())
        jumpTabletVerticalScroll(*step.jumpTo, height);
    host.rebuildTimeline();
}

void AudioCanvasTimelineState::handleTabletRailDragUpdate(double globalY, double height)
{
    // The rail is calculated anew at every move, because a row height set by the previous move has
    // changed the height of the content.
    const auto step = geometry.updateRailDrag(railGeometry(height), globalY);
    if (step.jumpTo.has_value())
        jumpTabletVerticalScroll(*step.jumpTo, height);
    if (step.scale.has_value())
        setTabletRowHeightScale(*step.scale);
}

void AudioCanvasTimelineState::handleTabletRailDragEnd()
{
    // The drag ends in the geometry even when the state is no longer mounted; only the rebuild
    // needs a mounted state.
    geometry.endRailDrag();
    if (mounted)
        host.rebuildTimeline();
}

void AudioCanvasTimelineState::syncQuantizeToTimeSignature()
{
    if (toolState.gridMode == TimelineGridMode::adaptive)
    {
        refreshQuantizedPreviews();
        publishTopControlsState();
        return;
    }
    // Only the numerator decides, and the result replaces whatever division was set. Going from
    // 4/4 to 4/8 with the division already matching therefore changes no setting: the previews are
    // refreshed, and the editor gets no report.
    const auto divisions = TimelineTools::matchingQuantizeDivisionsForMeter(view().timeSignatureNumerator);
    const bool divisionsChanged = divisions != toolState.quantizeDivisionsPerBar;
    toolState.quantizeDivisionsPerBar = divisions;
    // A new note value alone keeps the divisions but still resizes the bar.
    refreshQuantizedPreviews();
    if (divisionsChanged)
        notifySnapSettingsChanged();
}

void AudioCanvasTimelineState::notifySnapSettingsChanged()
{
    callTimelineDescription("onSnapSettingsChanged", view().callbacks.onSnapSettingsChanged, toolState.snapEnabled, toolState.gridMode,
                    toolState.quantizeDivisionsPerBar);
    publishTopControlsState();
}

void AudioCanvasTimelineState::closeAutomationEditorIfRowGone()
{
    // Row and target go together, since a target without its row would name nothing.
    if (rowUiState.automationTabRow.has_value() && ! validRow(view(), *rowUiState.automationTabRow))
    {
        rowUiState.automationTabRow.reset();
        rowUiState.automationTabTargetId.reset();
    }
}

void AudioCanvasTimelineState::pruneAutomationClipSelection()
{
    auto& selection = rowUiState.automationClipSelection;
    if (selection.empty())
        return;
    const auto& listClips = view().callbacks.automationClipsForTarget;
    // Work is done on a copy that replaces the selection only at the end, so the early return for
    // a failing list leaves every entry in place, including those already judged.
    auto kept = selection;
    for (auto it = kept.begin(); it != kept.end();)
    {
        // A key is a row number followed by a target that may itself contain bars: "2|a|b|c" means
        // row 2 and target "a|b|c". At least four parts are required. The row must be digits only,
        // at most nine of them, so that std::stoll cannot throw.
        const auto parts = splitAtBars(it->first);
        bool keep = parts.size() >= 4 && ! parts[0].empty()
                    && parts[0].find_first_not_of("0123456789") == std::string::npos && parts[0].size() < 10;
        const auto row = keep ? std::stoll(parts[0]) : -1;
        std::string target;
        for (std::size_t i = 1; keep && i < parts.size(); ++i)
            target += (i > 1 ? "|" : "") + parts[i];
        // An entry also goes when the row is no longer valid or when the description offers no
        // callback to list clips. The callback below is therefore called only with a valid row and
        // a target.
        keep = keep && validRow(view(), row) && ! target.empty() && listClips;
        if (keep)
        {
            std::vector<Json> clips;
            // A list that fails leaves the selection as it was.
            if (! guardedTimelineCall("automationClipsForTarget", [&] { clips = listClips(row, target); }))
                return;
            // The entry stays only if the list still has a clip with the selected id. Items that
            // are no objects, or whose id is missing or no text, are passed over instead of
            // raising an error.
            keep = std::any_of(clips.begin(), clips.end(), [&](const Json& clip) {
                return clip.is_object() && clip.contains("id") && clip["id"].is_string() && clip["id"].get<std::string>() == it->second;
            });
        }
        it = keep ? std::next(it) : kept.erase(it);
    }
    selection = std::move(kept);
}

void AudioCanvasTimelineState::clearExternalDropPreview(bool preserveDragContext)
{
    sampleDropState.clearExternalSampleDropPreview(preserveDragContext);
}

// Lets a step capture the bare state pointer: it runs only if the state still exists and is
// mounted when the frame is over.
void AudioCanvasTimelineState::afterNextFrame(std::function<void()> step)
{
    async::FrameScheduler::current().callAfterNextFrame([weak = std::weak_ptr<bool>(alive), this, step = std::move(step)] {
        const auto token = weak.lock();
        // The order of the tests matters: mounted is a member and may be read only after the token
        // has shown that the state still exists.
        if (token == nullptr || ! *token || ! mounted)
            return;
        step();
    });
}

} // namespace tramelo

/*
 * Works out where a dragged sample would land, previews it and hands a finished drop to the
 * timeline state. TimelineSampleDropTarget receives the drag events and asks a placement object
 * for the answer; TimelineSampleDropPreview is that logic for the arrangement, and its
 * placementFor() changes no state, so preview and drop can share it. The preview's fields hold the
 * shown target and persist between moves, until a clear resets them. TimelineSampleDropGhostRow
 * draws the offered new row from values passed to build().
 */
#include "app/screens/audio_timeline_pro/timeline_sample_drop.h"

#include "app/screens/audio_timeline_pro/audio_canvas_timeline_state.h"
#include "app/screens/audio_timeline_pro/timeline_clip_gestures.h"
#include "app/screens/audio_timeline_pro/timeline_description_calls.h"
#include "app/screens/audio_timeline_pro/timeline_row_geometry.h"
#include "app/screens/audio_timeline_pro/timeline_state_host.h"
#include "app/screens/audio_timeline_pro/timeline_tools.h"
#include "app/screens/audio_timeline_pro/timeline_viewport.h"

#include <algorithm>
#include <cmath>

namespace tramelo
{

bool TimelineSampleDropTarget::sampleDragEntered(juce::Point<float> global, const SampleDragData& data)
{
    placement.updatePreview(global, data, true, true);
    return true;
}

void TimelineSampleDropTarget::sampleDragMoved(juce::Point<float> global, const SampleDragData& data)
{
    placement.updatePreview(global, data, true, false);
}

void TimelineSampleDropTarget::sampleDragExited()
{
    state.clearExternalSampleDropPreview(false);
}

void TimelineSampleDropTarget::sampleDropped(juce::Point<float> global, const SampleDragData& data)
{
    // Resolved afresh from the release point and before the clear, so the drop depends on neither
    // the last previewed target nor anything the clear resets.
    const auto placed = placement.placementFor(global, data, true);
    state.clearExternalSampleDropPreview(false);
    if (placed.has_value())
        state.deliverSampleDropAfterFrame(*placed, data);
}

double TimelineSampleDropPreview::sampleDropDurationMs(const SampleDragData& data) const
{
    // Fractions are dropped and a non-finite length counts as 0. A length of 1234.9 gives 1234,
    // while 1.5 truncates to 1, is not above 1, and takes the fallback: one quantize interval with
    // snapping on, else 900 ms.
    const double whole = std::isfinite(data.durationMs) ? std::trunc(data.durationMs) : 0.0;
    if (whole > 1.0)
        return whole;
    return with.tools.snapEnabled ? with.gestures.quantizeIntervalMs() : unknownDurationMs;
}

std::optional<SampleDropPlacement> TimelineSampleDropPreview::placementFor(juce::Point<float> global, const SampleDragData& data, bool allowNewRow)
{
    if (current == nullptr || canvasBox == nullptr || canvasBox->getWidth() <= 0 || canvasBox->getHeight() <= 0)
        return std::nullopt;
    // A null source makes JUCE read the point as screen coordinates.
    const auto local = canvasBox->getLocalPoint(nullptr, global).toDouble();
    if (local.x < 0.0 || local.y < 0.0 || local.x > canvasBox->getWidth() || local.y > canvasBox->getHeight())
        return std::nullopt;
    const double t = std::max(with.viewport.timeForX(local.x), 0.0);
    // Only the start is snapped; the end follows from the length. With snapping off, a drop at
    // 1500 ms of a sample of unknown length spans 1500 to 2400.
    const double start = with.tools.snapEnabled ? with.gestures.segmentStartMsForTap(t) : t;
    const double end = start + sampleDropDurationMs(data);
    const double y = local.y + with.viewport.verticalOffset();
    // Existing rows are tried before the new-row band. An instrument lane still yields a
    // placement, but with acceptsAudio false, so callers must check that flag.
    if (const auto row = with.gestures.rowForLocalY(y))
        return SampleDropPlacement { SampleDropTargetKind::existingRow, *row, start, end, ! with.gestures.isInstrumentLane(*row) };
    const double below = with.geometry.paintHeight();
    // The band is one row high, directly under the last row: with a paint height of 480 and rows
    // of 80, y from 480 to 560 offers a new row. The point must also have passed the canvas bounds
    // check above.
    if (allowNewRow && below <= y && y <= below + with.geometry.rowHeight())
        return SampleDropPlacement { SampleDropTargetKind::appendNewAudioRow, std::nullopt, start, end, true };
    return std::nullopt;
}

bool TimelineSampleDropPreview::updateExternalSampleDropPreview(juce::Point<float> global, const SampleDragData& data, bool allowNewRow,
                                                                bool notifyEntered)
{
    if (notifyEntered && ! externalSampleDragEntered)
    {
        // Set before the hook is called, so a nested update cannot announce the same drag twice.
        externalSampleDragEntered = true;
        if (current != nullptr)
            callTimelineDescription("externalDropHook", current->callbacks.externalDropHook);
    }
    sampleDropAllowNewRow = allowNewRow;
    const auto placement = placementFor(global, data, allowNewRow);
    if (! placement.has_value())
    {
        // Keeps the drag announced, so moving off a valid target and back does not call the hook
        // again.
        clearExternalSampleDropPreview(true);
        return false;
    }
    // An unchanged target returns before the rebuild, which matters because moves arrive far more
    // often than the target changes.
    if (sampleDropTargetKind == placement->kind && sampleDropRow == placement->rowIndex && sampleDropStartMs == placement->startMs
        && sampleDropEndMs == placement->endMs && sampleDropAcceptsAudio == placement->acceptsAudio)
        return true;
    sampleDropTargetKind = placement->kind;
    sampleDropRow = placement->rowIndex;
    sampleDropStartMs = placement->startMs;
    sampleDropEndMs = placement->endMs;
    sampleDropAcceptsAudio = placement->acceptsAudio;
    with.host.rebuildTimeline();
    return true;
}

void TimelineSampleDropPreview::updateExternalSampleDropPreviewForOsDrag(juce::Point<float> global, const SampleDragData& data)
{
    // Passes the entered flag on each call; externalSampleDragEntered limits the hook to once,
    // until a clear that does not preserve the context.
    updateExternalSampleDropPreview(global, data, false, true);
}

void TimelineSampleDropPreview::clearExternalSampleDropPreview(bool preserveDragContext)
{
    // With no drag announced and no target shown there is nothing to undo, so repeated clears cost
    // no rebuild.
    if (! externalSampleDragEntered && ! targetShown())
        return;
    if (! preserveDragContext)
    {
        externalSampleDragEntered = false;
        sampleDropAllowNewRow = false;
    }
    sampleDropTargetKind.reset();
    sampleDropRow.reset();
    sampleDropStartMs.reset();
    sampleDropEndMs.reset();
    sampleDropAcceptsAudio = true;
    with.host.rebuildTimeline();
}

TimelineSampleDropGhostRow::TimelineSampleDropGhostRow()
{
    setComponentID("timeline_sample_new_row_drop_target");
    setInterceptsMouseClicks(false, false);
    canvas.setComponentID("timeline_sample_new_row_ghost_canvas");
    box.setComponentID("timeline_sample_new_row_drop_preview");
    // The row is announced as one element; its drawing is not.
    canvas.setAccessible(false);
    box.setAccessible(false);
    addAndMakeVisible(canvas);
    addChildComponent(box);
}

void TimelineSampleDropGhostRow::build(const juce::String& label, const SampleDropGhostGridPainter& grid, double spanStartX, double spanEndX)
{
    setTitle(label);
    setDescription(label);
    if (! (canvas.grid == grid))
    {
        canvas.grid = grid;
        canvas.repaint();
    }
    x0 = spanStartX;
    x1 = spanEndX;
    // Called directly because the span can change while the bounds do not, and JUCE would then not
    // call it.
    resized();
}

void TimelineSampleDropGhostRow::resized()
{
    canvas.setBounds(getLocalBounds());
    const double width = getWidth();
    // Clamping trims the span to the row: 450 to 620 in a row 500 wide shows 450 to 500. A span
    // wholly outside collapses to zero width and hides the box.
    const double left = std::clamp(x0, 0.0, width);
    const double right = std::clamp(x1, 0.0, width);
    box.setVisible(right - left > 0.0);
    box.setBounds(juce::Rectangle<double>(left, 3.0, right - left, std::max(getHeight() - 6.0, 0.0)).toNearestInt());
}

void TimelineSampleDropGhostRow::Canvas::paint(juce::Graphics& g)
{
    const auto area = getLocalBounds().toFloat();
    g.setColour(juce::Colour(0x8C0B0D12));
    g.fillRect(area);
    g.setColour(juce::Colours::white.withAlpha(0.08f));
    g.fillRect(area.withHeight(1.0f));
    g.fillRect(area.withTop(area.getBottom() - 1.0f));
    grid.paint(g, area);
}

void TimelineSampleDropGhostRow::Box::paint(juce::Graphics& g)
{
    // Half the 1.15 px stroke is kept free so the border is not clipped at the component's edge.
    const auto area = getLocalBounds().toFloat().reduced(0.575f);
    g.setColour(juce::Colour(0x2E3DDC84));
    g.fillRoundedRectangle(area, 6.0f);
    g.setColour(juce::Colour(0xFF3DDC84));
    g.drawRoundedRectangle(area, 6.0f, 1.15f);
}

} // namespace tramelo

#pragma once

// The header mix controls' work: which rows a gesture acts on, the snapshot
// taken when a gain gesture starts, live changes (absolute, or relative in dB
// for several rows), the commit into one undo step per row, pan, mute and
// solo, the header gain slider's press, double tap, drag and wheel, and the
// typed dB prompt. Live values never go into the description: they are an
// overlay the headers and panels show until a new description brings the
// committed value.

#include "app/helpers/desktop_slider_wheel_sensitivity.h"
#include "embedding/async/scheduler.h"

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <vector>

namespace juce
{
class Component;
}

namespace tramelo
{

class AudioCanvasTimelineState;
struct TimelineRow;

class TimelineMixGesture
{
public:
    using Rows = std::vector<std::int64_t>;

    // A wheel burst ends this long after its last notch.
    static constexpr std::chrono::milliseconds wheelBurstEnd { 400 };

    explicit TimelineMixGesture(AudioCanvasTimelineState& state);
    ~TimelineMixGesture();
    TimelineMixGesture(const TimelineMixGesture&) = delete;
    TimelineMixGesture& operator=(const TimelineMixGesture&) = delete;

    // ---- Rows of an action
    // The row alone when it is a valid index, else nothing.
    Rows mixControlRows(std::int64_t row) const;
    // The multi-row selection holding the row, else the row's own control rows.
    Rows mixGestureRows(std::int64_t row) const;
    // The selection (two or more, holding the row) or the row.
    Rows selectedRowsForHeaderAction(std::int64_t row) const;
    // The selection or the row, each group lead with its whole group; ascending.
    Rows actionRowsForHeader(std::int64_t row) const;
    // The mean shown gain of the valid rows; else the row's; else unity.
    double headerGainForRows(const Rows& rows, std::int64_t row) const;

    // ---- Gain: snapshot, live, commit
    void snapshotGain(const Rows& rows);
    void setGainLive(const Rows& rows, double gain);
    void setGainRelativeLive(std::int64_t row, const Rows& rows, double gain);
    void commitGainFromSnapshot(const Rows& rows);
    // A gesture that ends without a commit: the rows go back to their
    // snapshot gains, live, and nothing is recorded. Once the rights went,
    // the rows changed live send their end instead, which the editor refuses.
    void cancelGain();
    bool gainGestureRunning() const noexcept { return ! snapshot.empty(); }
    // The editor is being left while a gain control is still held (a drag,
    // a wheel burst): the gesture is committed as its release would commit
    // it, and the rest of a drag changes nothing until the next gesture.
    void finishHeldGestures();
    const std::map<std::int64_t, double>& gainSnapshot() const noexcept { return snapshot; }

    // ---- Pan, for the volume panel
    void setPanLive(const Rows& rows, double pan);
    void commitPan(const Rows& rows, double oldPan, double newPan);
    // The rows a pan gesture has changed live and not yet committed.
    const std::set<std::int64_t>& rowsPannedLive() const noexcept { return panRowsLive; }

    // ---- Mute and solo: row by row, each call finished before the next;
    // a failing call ends the request (logged); a group lead that sets the
    // flag goes last. The editor decides whether they are allowed.
    void setRowsMuted(const Rows& rows, bool muted);
    void setRowsSoloed(const Rows& rows, bool soloed);
    // The header's M and S: all action rows on unless all are on already.
    void toggleHeaderMute(std::int64_t row);
    void toggleHeaderSolo(std::int64_t row);
    bool allActionRowsMuted(std::int64_t row) const;
    bool allActionRowsSoloed(std::int64_t row) const;

    // ---- The header gain slider (x along a slider of the width)
    void updateGainFromLocalDx(std::int64_t row, const Rows& rows, double localX, double width);
    void headerGainPress(std::int64_t row, double localX, double width);
    void headerGainDoubleTap(std::int64_t row);
    void headerGainDragStart(std::int64_t row);
    void headerGainDragUpdate(std::int64_t row, double localX, double width);
    void headerGainDragEnd(std::int64_t row);
    void headerGainDragCancel();
    // A reader's set of the slider to a gain (clamped to the scale): one
    // gesture of its own, committed at once, as a press is.
    void headerGainSet(std::int64_t row, double gain);
    // One wheel event of vertical movement dy (pixels, positive towards the
    // user); whether the slider took it. Notches in a row are one gesture,
    // committed wheelBurstEnd after the last or at the next other gesture.
    bool applyWheelGain(std::int64_t row, double dy, const DesktopWheelModifiers& held);
    // Commits a wheel burst still open.
    void finishWheelBurst();

    // ---- The typed prompt, opened over the context
    void promptHeaderGainDb(std::int64_t row, const juce::Component& context);
    // The prompt's answer: the row found again by its id.
    void applyPromptedGainDb(std::int64_t rowId, std::optional<double> db);

    // ---- The overlay the headers show
    std::optional<double> liveGain(std::int64_t row) const;
    std::optional<double> livePan(std::int64_t row) const;
    // A new description: values no gesture holds any more give way to it.
    void descriptionChanged();
    // The row list changed (rows deleted, inserted or moved): an open wheel
    // burst follows its rows by id, and a row that went leaves it.
    void rowsChanged(const std::vector<TimelineRow>& previous);
    void dispose();

    // Test access to the overlay.
    std::map<std::int64_t, double> liveGains, livePans;

private:
    Rows inFlagStepOrder(Rows rows, bool setting) const;
    bool validGainRow(std::int64_t row) const;
    bool validPanRow(std::int64_t row) const;
    double currentGain(std::int64_t row) const;
    void publishGains(const std::vector<std::pair<std::int64_t, double>>& values);
    void cancelWheelTimer();

    AudioCanvasTimelineState& state;
    std::map<std::int64_t, double> snapshot;
    // finishHeldGestures ended the drag still held; the next snapshot clears it.
    bool heldGainEnded = false;
    std::set<std::int64_t> panRowsLive;
    // The open wheel burst: its rows and its end timer.
    std::optional<Rows> wheelRows;
    std::optional<async::Scheduler::TimerId> wheelTimer;
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);
};

} // namespace tramelo

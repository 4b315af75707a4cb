#pragma once

// The editor's meters: the meter bus of the project's rows, the engine poll
// that fills it every 33 ms while the transport plays, the fall to zero
// after polling stops and the held peaks of the dBFS readouts (kept in the
// row table's maps), and the master meter's halos and automation entry. At
// most one meter request is out at a time; a tick that finds one out is
// skipped. Message thread only.

#include "app/screens/audio_editor/meters/meter_bus.h"
#include "app/screens/audio_editor/meters/meter_peak_holds.h"
#include "embedding/async/cancellation_source.h"
#include "embedding/async/scheduler.h"
#include "embedding/async/task.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace tramelo
{

class MixChangeHighlighter;

class EditorMeters
{
public:
    static constexpr std::chrono::milliseconds pollInterval { 33 };

    // Every service is required: a missing one throws std::invalid_argument.
    struct Services
    {
        // The flags of the meter visibility rule.
        std::function<bool()> isPlaying;
        std::function<bool()> pianoRollMaximised;
        std::function<bool()> pitchEditorMaximised;
        // The clock of the held peaks.
        MeterPeakHolds::Clock holdClock;
        // The timeline controller's master automation lane.
        std::function<void()> closeMasterAutomationLane;
        // The editor's highlighter, the master automation's checks and its notice.
        std::function<MixChangeHighlighter&()> highlighter;
        std::function<bool()> allowProjectMutation;
        std::function<std::size_t()> rowCount;
        std::function<void(const std::string& message)> showSmallNotice;
    };

    EditorMeters(MeterPeakHolds::Store holdStore, Services services);
    ~EditorMeters();

    EditorMeters(const EditorMeters&) = delete;
    EditorMeters& operator=(const EditorMeters&) = delete;

    // The current bus; replaced when the row count changes, so a listener
    // re-subscribes to the bus it is handed.
    MeterBus& meters() noexcept { return *bus; }
    // The current bus for a view that keeps it: a bus replaced since stays
    // whole while such a view still reads it.
    std::shared_ptr<MeterBus> sharedMeters() const noexcept { return bus; }

    // A new bus when the project's row count differs from the bus's (the row
    // table drops the holds of rows past the count).
    void syncToRowCount(std::size_t rowCount);
    // The rows took new places: each keeps its own frame (MeterBus::placeRows).
    void placeRows(std::span<const std::optional<std::size_t>> previousIndexOf) { bus->placeRows(previousIndexOf); }

    // Playing, and neither the piano roll nor the pitch editor fills the screen.
    bool metersWanted() const;
    void startMeterPolling();
    void stopMeterPolling(bool decayToZero = true);
    void syncMeterPollingForVisibility();
    void startMeterDecayToZero();
    // The master meter, then the row meters; failures are ignored.
    async::Task<> setNativeMeteringEnabled(bool enabled);

    double heldPeakDbForRow(int key, const MeterFrame& frame) const { return holds.heldPeakDbForRow(key, frame); }

    bool masterMeterExpanded() const noexcept { return masterExpanded; }
    void setMasterMeterExpandedState(bool expanded);

    // The master controls' halos: the keys trimmed, empty ones dropped, lit for 800 ms.
    void triggerMasterHalos(const std::vector<std::string>& keys);
    // A medium tap, the halos, then the automation request of the parameter.
    async::Task<> showMasterMixAutomationSheet(std::vector<std::string> keys, std::string parameterName);
    // Nothing while the project may not be changed; without rows a notice.
    // Creating the clip comes with the automation editor; until then the
    // request ends after the row check.
    async::Task<> requestMasterMixAutomationClip(std::string parameterName);

    bool pollingActive() const noexcept { return polling; }
    bool decaying() const noexcept { return decayTimer.has_value(); }

private:
    void armPollTick();
    void pollTick();
    void armDecayTick();
    void decayTick();
    void cancel(std::optional<async::Scheduler::TimerId>& timer);
    void switchNativeMetering(bool enabled);

    Services services;
    MeterPeakHolds holds;
    std::shared_ptr<MeterBus> bus;
    std::optional<async::Scheduler::TimerId> pollTimer;
    std::optional<async::Scheduler::TimerId> decayTimer;
    bool polling = false;
    bool pollInFlight = false;
    // Tells a reply of an earlier polling run from one of the current run.
    std::uint64_t pollRun = 0;
    bool masterExpanded = false;
    async::CancellationSource lifetime;
};

} // namespace tramelo

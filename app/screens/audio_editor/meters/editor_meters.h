#pragma once

// The editor's meters: the meter bus of the project's rows, the engine poll
// that fills it every 33 ms while the transport plays, the fall to zero
// after polling stops and the held peaks of the dBFS readouts. At most one
// meter request is out at a time; a tick that finds one out is skipped.
// Message thread only.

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

namespace tramelo
{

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
        // The clock of the held peaks; monotonic.
        MeterPeakHolds::Clock monotonicNow;
        // The timeline controller's master automation lane.
        std::function<void()> closeMasterAutomationLane;
    };

    explicit EditorMeters(Services services);
    ~EditorMeters();

    EditorMeters(const EditorMeters&) = delete;
    EditorMeters& operator=(const EditorMeters&) = delete;

    // The current bus; replaced when the row count changes, so a listener
    // re-subscribes to the bus it is handed.
    MeterBus& meters() noexcept { return *bus; }
    const MeterPeakHolds& peakHolds() const noexcept { return holds; }

    // A new bus when the project's row count differs from the bus's; the
    // holds of rows past the count go.
    void syncToRowCount(int rowCount);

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
    std::unique_ptr<MeterBus> bus;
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

#include "app/screens/audio_editor/meters/editor_meters.h"

#include "embedding/async/run_detached.h"
#include "tramelo_engine/tramelo_engine.h"

#include <stdexcept>

namespace tramelo
{
namespace
{

template <typename F>
void require(const F& service, const char* name)
{
    if (! service)
        throw std::invalid_argument(std::string("EditorMeters: missing service ") + name);
}

} // namespace

EditorMeters::EditorMeters(Services s) : services(std::move(s)), holds(services.monotonicNow)
{
    require(services.isPlaying, "isPlaying");
    require(services.pianoRollMaximised, "pianoRollMaximised");
    require(services.pitchEditorMaximised, "pitchEditorMaximised");
    require(services.closeMasterAutomationLane, "closeMasterAutomationLane");
    bus = std::make_unique<MeterBus>(0, [this](const MeterBus& b) { return holds.update(b); });
}

EditorMeters::~EditorMeters()
{
    lifetime.cancel();
    cancel(pollTimer);
    cancel(decayTimer);
}

void EditorMeters::syncToRowCount(int rowCount)
{
    if (rowCount == bus->rowCount())
        return;
    bus = std::make_unique<MeterBus>(rowCount, [this](const MeterBus& b) { return holds.update(b); });
    holds.dropRowsFrom(rowCount);
}

bool EditorMeters::metersWanted() const
{
    return services.isPlaying() && ! services.pianoRollMaximised() && ! services.pitchEditorMaximised();
}

void EditorMeters::syncMeterPollingForVisibility()
{
    if (metersWanted())
        startMeterPolling();
    else
        stopMeterPolling();
}

void EditorMeters::startMeterPolling()
{
    if (! metersWanted() || polling)
        return;
    polling = true;
    ++pollRun;
    switchNativeMetering(true);
    cancel(pollTimer);
    cancel(decayTimer);
    armPollTick();
}

void EditorMeters::stopMeterPolling(bool decayToZero)
{
    polling = false;
    cancel(pollTimer);
    pollInFlight = false;
    switchNativeMetering(false);
    if (decayToZero)
    {
        startMeterDecayToZero();
        return;
    }
    cancel(decayTimer);
    bus->zeroAll();
}

void EditorMeters::startMeterDecayToZero()
{
    cancel(decayTimer);
    armDecayTick();
}

async::Task<> EditorMeters::setNativeMeteringEnabled(bool enabled)
{
    try
    {
        co_await TrameloEngine::setMasterMeterEnabled(enabled);
        co_await TrameloEngine::setRowMetersEnabled(enabled);
    }
    catch (const async::Cancelled&)
    {
        throw;
    }
    catch (...)
    {
        // Metering that cannot be switched shows the engine's last readings.
    }
}

void EditorMeters::setMasterMeterExpandedState(bool expanded)
{
    masterExpanded = expanded;
    if (! expanded)
        services.closeMasterAutomationLane();
}

void EditorMeters::armPollTick()
{
    pollTimer = async::Scheduler::current().postAfter(pollInterval, [this, alive = lifetime.token()] {
        if (alive.isCancelled())
            return;
        pollTimer.reset();
        armPollTick();
        pollTick();
    });
}

void EditorMeters::pollTick()
{
    if (! polling || pollInFlight)
        return;
    pollInFlight = true;
    const auto run = pollRun;
    TrameloEngine::getAllMeterValues().onComplete(
        [this, run, alive = lifetime.token()](const async::Outcome<std::vector<double>>& outcome) {
            if (alive.isCancelled() || run != pollRun)
                return;
            pollInFlight = false;
            if (! polling || ! outcome.succeeded() || outcome.value().empty())
                return;
            bus->updateFromPacked(outcome.value());
        });
}

void EditorMeters::armDecayTick()
{
    decayTimer = async::Scheduler::current().postAfter(pollInterval, [this, alive = lifetime.token()] {
        if (alive.isCancelled())
            return;
        decayTimer.reset();
        decayTick();
    });
}

void EditorMeters::decayTick()
{
    if (polling)
        return;
    bus->decayAll();
    if (! bus->isAllZero())
        armDecayTick();
}

void EditorMeters::cancel(std::optional<async::Scheduler::TimerId>& timer)
{
    if (timer)
        async::Scheduler::current().cancelTimer(*timer);
    timer.reset();
}

void EditorMeters::switchNativeMetering(bool enabled)
{
    async::runDetached(setNativeMeteringEnabled(enabled));
}

} // namespace tramelo

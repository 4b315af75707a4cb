/*
 * Runs a repeating timer that asks the engine for meter values and feeds each usable reply to the
 * bus, whose publish hook advances the held peaks. Starting a run switches the engine's metering
 * on and drops a fall in progress; stopping switches it off and either steps the levels down on a
 * second timer or zeroes them at once. Timer and reply callbacks carry a token of lifetime and
 * return early once the destructor has cancelled it.
 */
#include "app/screens/audio_editor/meters/editor_meters.h"

#include "app/core/text_units.h"
#include "app/helpers/mix_change_highlighter.h"
#include "app/ui/app_haptics.h"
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

constexpr std::chrono::milliseconds masterHaloDuration { 800 };

} // namespace

// services is declared before holds, so the clock comes from the filled member and not from the
// moved-from parameter. holdClock has no require below because MeterPeakHolds throws on a missing
// clock itself, before this body runs.
EditorMeters::EditorMeters(MeterPeakHolds::Store holdStore, Services s)
    : services(std::move(s)), holds(services.holdClock, holdStore)
{
    require(services.isPlaying, "isPlaying");
    require(services.pianoRollMaximised, "pianoRollMaximised");
    require(services.pitchEditorMaximised, "pitchEditorMaximised");
    require(services.closeMasterAutomationLane, "closeMasterAutomationLane");
    require(services.highlighter, "highlighter");
    require(services.allowProjectMutation, "allowProjectMutation");
    require(services.rowCount, "rowCount");
    require(services.showSmallNotice, "showSmallNotice");
    bus = std::make_shared<MeterBus>(0, [this](const MeterBus& b) { return holds.update(b); });
}

EditorMeters::~EditorMeters()
{
    // A request already out has no timer id to cancel; its reply is held off by this token alone.
    lifetime.cancel();
    cancel(pollTimer);
    cancel(decayTimer);
}

void EditorMeters::syncToRowCount(std::size_t rowCount)
{
    const auto count = static_cast<int>(rowCount);
    // An equal count keeps the bus with its frames and listeners. Any other count starts all
    // meters, the master included, from the zero frame.
    if (count == bus->rowCount())
        return;
    bus = std::make_shared<MeterBus>(count, [this](const MeterBus& b) { return holds.update(b); });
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
    // The polling test makes a repeated start harmless: the run number, the timer and a request in
    // flight stay as they are.
    if (! metersWanted() || polling)
        return;
    polling = true;
    // If run 1 still has a request out when a stop and a start make this run 2, the late reply
    // carries 1 and is dropped. Otherwise it would clear pollInFlight while run 2's own request is
    // out.
    ++pollRun;
    switchNativeMetering(true);
    cancel(pollTimer);
    cancel(decayTimer);
    // The first request goes out one interval after the start, not at once.
    armPollTick();
}

void EditorMeters::stopMeterPolling(bool decayToZero)
{
    polling = false;
    cancel(pollTimer);
    // Lets the next run ask without waiting for the old reply. If no run follows, that reply still
    // has the current number and is turned away by the polling test instead.
    pollInFlight = false;
    switchNativeMetering(false);
    if (decayToZero)
    {
        startMeterDecayToZero();
        return;
    }
    // The immediate stop also has to end a fall begun earlier, or its timer would step and publish
    // once more after the zeroing.
    cancel(decayTimer);
    bus->zeroAll();
}

void EditorMeters::startMeterDecayToZero()
{
    cancel(decayTimer);
    armDecayTick();
}

// Both switches share one try block, so a failure of the master switch also skips the row switch.
// Cancellation is passed on to the awaiting caller; other exceptions end here.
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

void EditorMeters::triggerMasterHalos(const std::vector<std::string>& keys)
{
    std::vector<widgets::HaloKey> haloKeys;
    for (const auto& key : keys)
        if (const auto text = trimmedView(key); ! text.empty())
            haloKeys.emplace_back(juce::String::fromUTF8(text.data(), static_cast<int>(text.size())));
    if (! haloKeys.empty())
        services.highlighter().trigger(haloKeys, masterHaloDuration);
}

async::Task<> EditorMeters::showMasterMixAutomationSheet(std::vector<std::string> keys, std::string parameterName)
{
    ui::AppHaptics::impact(ui::AppHapticImpact::medium);
    triggerMasterHalos(keys);
    co_await requestMasterMixAutomationClip(std::move(parameterName));
}

async::Task<> EditorMeters::requestMasterMixAutomationClip(std::string)
{
    if (! services.allowProjectMutation())
        return async::Task<>::completed();
    if (services.rowCount() == 0)
        services.showSmallNotice("Add a row before automating parameters.");
    return async::Task<>::completed();
}

void EditorMeters::armPollTick()
{
    pollTimer = async::Scheduler::current().postAfter(pollInterval, [this, alive = lifetime.token()] {
        if (alive.isCancelled())
            return;
        pollTimer.reset();
        // Arming comes before the tick's work, so a stop made during pollTick finds the new timer
        // and cancels it. In the other order the loop would be armed again after the stop.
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
            // Cleared before the outcome is looked at, so a failed or empty reply leaves the
            // levels alone but lets the next tick ask again.
            pollInFlight = false;
            if (! polling || ! outcome.succeeded() || outcome.value().empty())
                return;
            // Uses the bus of the moment the reply arrives, which may be newer than the one in
            // place when the request went out.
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
    // The silence test follows the step, so a fall over meters already at rest still publishes
    // once. When all are silent no timer is armed and decaying() turns false.
    bus->decayAll();
    if (! bus->isAllZero())
        armDecayTick();
}

void EditorMeters::cancel(std::optional<async::Scheduler::TimerId>& timer)
{
    if (timer)
        async::Scheduler::current().cancelTimer(*timer);
    // Emptying the optional makes a second cancel do nothing and keeps decaying() truthful.
    timer.reset();
}

void EditorMeters::switchNativeMetering(bool enabled)
{
    async::runDetached(setNativeMeteringEnabled(enabled));
}

} // namespace tramelo

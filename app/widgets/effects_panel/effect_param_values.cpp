/*
 * Keeps a control on the value the user just set while older engine read-backs are still arriving.
 * A live edit stores an override under slot key and name, extends the hold and then calls the
 * engine; a later read passes through mergePendingOverrides, which lays the stored values over it
 * or drops them. A playback refetch must first pass beginPlaybackRefetch, which during the hold
 * puts it off instead. Commits, put-off refetches and expiring overrides share one deferred timer,
 * and deferredForPlayback says which refetch it will run.
 */
#include "app/widgets/effects_panel/effect_param_values.h"

#include "embedding/common/required_services.h"
#include "app/core/text_units.h"
#include "embedding/async/run_detached.h"
#include "tramelo_engine/reply_values.h"

#include <cmath>
#include <set>
#include <stdexcept>

namespace tramelo::widgets
{
namespace
{
constexpr double paramValueTolerance = 0.000001;

EffectParamValues::Services requiredValueServices(EffectParamValues::Services s)
{
    // onEffectParamsCommitted is left out because it is optional; commitTrackEffectParams checks
    // for it when called.
    requireServices("The effect parameter values", {
        { static_cast<bool>(s.canMutateProject), "canMutateProject" },
        { static_cast<bool>(s.onEffectParamLive), "onEffectParamLive" },
        { static_cast<bool>(s.onEffectParamCommitted), "onEffectParamCommitted" },
        { static_cast<bool>(s.refetchAll), "refetchAll" },
        { static_cast<bool>(s.refetchForPlayback), "refetchForPlayback" },
        { static_cast<bool>(s.historyStepCount), "historyStepCount" },
    });
    return s;
}

std::string trimmedEntry(const ParameterDescription& description, std::string_view key)
{
    const auto& value = parameterEntry(description, key);
    return value.isNull() ? std::string() : trimmed(reply::textForm(value));
}

} // namespace

bool sameParamValue(const EncodableValue& a, const EncodableValue& b) noexcept
{
    // Numbers are compared as reals, so an integer 3 read back confirms a sent 3.0. A NaN equals
    // nothing here, not even itself.
    if (reply::isNumber(a) && reply::isNumber(b))
        return std::abs(reply::realOr(a, 0.0) - reply::realOr(b, 0.0)) < paramValueTolerance;
    return a == b;
}

bool sameDisplayedParams(const std::vector<ParameterDescription>& read, const std::vector<ParameterDescription>& shown)
{
    if (read.size() != shown.size())
        return false;
    // Order counts: the same parameters in another order read as different.
    for (std::size_t i = 0; i < read.size(); ++i)
        if (parameterName(read[i]) != parameterName(shown[i])
            || ! sameParamValue(parameterEntry(read[i], "value"), parameterEntry(shown[i], "value")))
            return false;
    return true;
}

EffectParamValues::EffectParamValues(Services s, async::Scheduler& sched) : services(requiredValueServices(std::move(s))), scheduler(sched) {}

EffectParamValues::~EffectParamValues() { dispose(); }

namespace
{
// The key up to and with the NUL.
std::string overrideKeyPrefix(const std::vector<std::string>& slotKeys, std::int64_t index)
{
    // An index outside the list, such as 5 with three slots, gives "idx:5": the edit still has a
    // key, but one tied to the position.
    auto slot = index >= 0 && index < static_cast<std::int64_t>(slotKeys.size()) ? slotKeys[static_cast<std::size_t>(index)]
                                                                                 : "idx:" + std::to_string(index);
    // Without the NUL, slot "a" with name "bc" and slot "ab" with name "c" would share one key.
    slot.push_back('\0');
    return slot;
}
} // namespace

std::string EffectParamValues::overrideKey(const std::vector<std::string>& slotKeys, std::int64_t index, std::string_view name)
{
    return overrideKeyPrefix(slotKeys, index).append(trimmedView(name));
}

async::Task<> EffectParamValues::setTrackEffectParam(const std::vector<std::string>& slotKeys, Row row, std::int64_t index,
                                                     const std::string& name, EncodableValue value)
{
    if (! services.canMutateProject())
        co_return;
    // Stored before the engine call, so a read that is merged during the await already shows the
    // new value. It is passed as a copy because the call below still needs it.
    rememberPendingOverride(slotKeys, index, name, value);
    extendHold();
    // A copy: this state may be gone by the time the engine answers.
    const auto live = services.onEffectParamLive;
    co_await live(row, index, name, value);
}

void EffectParamValues::commitTrackEffectParam(Row row, std::int64_t index, const std::string& name, const EncodableValue& oldValue,
                                               const EncodableValue& newValue)
{
    // The hold comes first because scheduleDeferredRefresh reads holdUntil: a commit at 5000 ms
    // moves it to 5900, and the refetch is armed for then.
    extendHold();
    async::runDetached(services.onEffectParamCommitted(row, index, name, oldValue, newValue));
    scheduleDeferredRefresh(false);
}

// Not a coroutine: the throw, the hold, the service call and the timer all happen during the call
// itself, whether or not the caller awaits the result. An empty list returns before the service
// check, so it arms nothing.
async::Task<> EffectParamValues::commitTrackEffectParams(Row row, std::int64_t index, std::vector<EffectParamChange> changes,
                                                         std::string description)
{
    if (changes.empty())
        return async::Task<>::completed();
    if (! services.onEffectParamsCommitted)
        throw std::logic_error("the effect parameter values were given no onEffectParamsCommitted");
    extendHold();
    auto recorded = services.onEffectParamsCommitted(row, index, std::move(changes), std::move(description));
    scheduleDeferredRefresh(false);
    return recorded;
}

void EffectParamValues::rememberPendingOverride(const std::vector<std::string>& slotKeys, std::int64_t index, std::string_view name,
                                                EncodableValue value)
{
    if (trimmedView(name).empty())
        return;
    // A later edit of the same parameter replaces the entry and restarts its lifetime: edits at
    // 1000 and 1500 ms leave one override, which lasts through 3500.
    overrides[overrideKey(slotKeys, index, name)] = { std::move(value), scheduler.now(), currentHistoryStep() };
}

std::uint64_t EffectParamValues::currentHistoryStep() const { return services.historyStepCount(); }

void EffectParamValues::extendHold()
{
    holdUntil = std::max(holdUntil, scheduler.now() + holdLength);
}

bool EffectParamValues::isHeld() const
{
    return scheduler.now() < holdUntil;
}

void EffectParamValues::scheduleDeferredRefresh(bool playbackOnly)
{
    if (disposed)
        return;
    // An armed full refetch turns a playback request into a full one. The timer still moves to the
    // current end of the hold.
    if (deferredTimer && ! deferredForPlayback)
        playbackOnly = false;
    deferredForPlayback = playbackOnly;
    if (deferredTimer)
        scheduler.cancelTimer(*deferredTimer);
    armDeferredAt(holdUntil);
}

void EffectParamValues::armDeferredAt(Clock when)
{
    const auto wait = std::max(when - scheduler.now(), Clock { 0 });
    deferredTimer = scheduler.postAfter(wait, [this] { fireDeferred(); });
}

void EffectParamValues::fireDeferred()
{
    // Timer and kind are reset before the refetch runs, since that may arm a new timer; a stale id
    // would look like a refresh still waiting.
    deferredTimer.reset();
    const auto playback = std::exchange(deferredForPlayback, true);
    if (disposed)
        return;
    if (playback)
        services.refetchForPlayback();
    else
        services.refetchAll();
}

std::vector<ParameterDescription> EffectParamValues::mergePendingOverrides(const std::vector<std::string>& slotKeys, std::int64_t index,
                                                                           std::vector<ParameterDescription> params)
{
    if (overrides.empty() || params.empty())
        return params;
    const auto now = scheduler.now();
    const auto historyStep = currentHistoryStep();
    const auto prefix = overrideKeyPrefix(slotKeys, index);
    auto key = prefix;
    std::set<std::string> dropped;
    std::optional<Clock> firstExpiry;
    for (auto& description : params)
    {
        auto found = overrides.end();
        // The override may have been stored under either text, so the id is tried first and the
        // name second.
        for (const auto* field : { "id", "name" })
        {
            const auto candidate = trimmedEntry(description, field);
            if (candidate.empty())
                continue;
            key.resize(prefix.size());
            key += candidate;
            found = overrides.find(key);
            if (found != overrides.end())
                break;
        }
        if (found == overrides.end())
            continue;
        const auto& pending = found->second;
        if (now - pending.recordedAt > overrideLifetime || pending.historyStep != historyStep
            || sameParamValue(parameterEntry(description, "value"), pending.value))
        {
            dropped.insert(found->first);
            continue;
        }
        description[EncodableValue("value")] = pending.value;
        firstExpiry = std::min(firstExpiry.value_or(pending.recordedAt), pending.recordedAt);
    }
    // Erased only after the loop, so two descriptions that resolve to one key are both measured
    // against the same override.
    for (const auto& key : dropped)
        overrides.erase(key);
    // An engine that keeps another value (one snapped to its own step) would
    // otherwise be shown the sent value until something reads it again: a
    // read-back just after the override expires lets the engine's value win.
    if (firstExpiry && ! deferredTimer && ! disposed)
    {
        deferredForPlayback = true;
        // An override still applies at exactly 2000 ms, hence the extra millisecond: one recorded
        // at 5000 is read back at 7001, when the age test above drops it.
        armDeferredAt(*firstExpiry + overrideLifetime + Clock { 1 });
    }
    return params;
}

bool EffectParamValues::beginPlaybackRefetch()
{
    if (playbackInFlight)
        return false;
    if (isHeld())
    {
        scheduleDeferredRefresh(true);
        return false;
    }
    const auto now = scheduler.now();
    // The spacing runs from the start of the last refetch, not its end: after one at 1000 ms, 1089
    // is refused and 1090 passes.
    if (lastPlaybackRefetch && now - *lastPlaybackRefetch < playbackSpacing)
        return false;
    lastPlaybackRefetch = now;
    playbackInFlight = true;
    return true;
}

void EffectParamValues::dispose()
{
    disposed = true;
    // The timer's callback holds a bare this, so it must be cancelled before the object goes; the
    // destructor relies on that. A second call does no harm.
    if (deferredTimer)
        scheduler.cancelTimer(*deferredTimer);
    deferredTimer.reset();
    overrides.clear();
}

} // namespace tramelo::widgets

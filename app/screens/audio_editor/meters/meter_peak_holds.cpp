#include "app/screens/audio_editor/meters/meter_peak_holds.h"

#include "app/screens/audio_editor/meters/meter_bus.h"

#include <algorithm>
#include <optional>
#include <stdexcept>

namespace tramelo
{
namespace
{

using Micros = DbfsMeterVisuals::Time;

double presentPeakDb(const MeterFrame& frame)
{
    return DbfsMeterVisuals::ampToDbfs(std::max(frame.peakLeft(), frame.peakRight()));
}

template <typename Value>
std::optional<Value> entry(const std::map<std::int64_t, Value>& byKey, std::int64_t key)
{
    const auto found = byKey.find(key);
    return found != byKey.end() ? std::optional(found->second) : std::nullopt;
}

Micros sinceEpoch(MeterPeakHolds::TimePoint at)
{
    return std::chrono::duration_cast<Micros>(at.time_since_epoch());
}

} // namespace

MeterPeakHolds::MeterPeakHolds(Clock clock, Store holdStore) : now(std::move(clock)), store(holdStore)
{
    if (! now)
        throw std::invalid_argument("MeterPeakHolds: no clock");
}

bool MeterPeakHolds::update(const MeterBus& bus)
{
    const TimePoint at = now();
    bool changed = advance(masterKey, *bus.master(), at);
    const auto& rows = bus.rows();
    for (std::size_t i = 0; i < rows.size(); ++i)
        changed = advance(static_cast<int>(i), *rows[i], at) || changed;
    return changed;
}

bool MeterPeakHolds::advance(int key, const MeterFrame& frame, TimePoint at)
{
    const double current = presentPeakDb(frame);
    const double held = entry(store.heldDb, key).value_or(current);
    const auto next = DbfsMeterVisuals::advancePeakHold(sinceEpoch(entry(store.freezeUntil, key).value_or(at)),
                                                        sinceEpoch(entry(store.lastUpdate, key).value_or(at)),
                                                        sinceEpoch(at), current, held);
    store.heldDb[key] = next.heldDb;
    store.lastUpdate[key] = at;
    store.freezeUntil[key] = TimePoint(std::chrono::duration_cast<TimePoint::duration>(next.freezeUntil));
    // A NaN compares unequal, so it always counts as a change.
    return ! (next.heldDb == held);
}

double MeterPeakHolds::heldPeakDbForRow(int key, const MeterFrame& frame) const
{
    return entry(store.heldDb, key).value_or(presentPeakDb(frame));
}

} // namespace tramelo

#include "app/screens/audio_editor/meters/meter_peak_holds.h"

#include "app/screens/audio_editor/meters/meter_bus.h"

#include <algorithm>
#include <stdexcept>

namespace tramelo
{
namespace
{

double presentPeakDb(const MeterFrame& frame)
{
    return DbfsMeterVisuals::ampToDbfs(std::max(frame.peakLeft(), frame.peakRight()));
}

} // namespace

MeterPeakHolds::MeterPeakHolds(Clock monotonicNow) : now(std::move(monotonicNow))
{
    if (! now)
        throw std::invalid_argument("MeterPeakHolds: no clock");
}

bool MeterPeakHolds::update(const MeterBus& bus)
{
    const Time at = now();
    bool changed = advance(masterKey, *bus.master(), at);
    const auto& rows = bus.rows();
    for (std::size_t i = 0; i < rows.size(); ++i)
        changed = advance(static_cast<int>(i), *rows[i], at) || changed;
    return changed;
}

bool MeterPeakHolds::advance(int key, const MeterFrame& frame, Time at)
{
    const double current = presentPeakDb(frame);
    const auto found = byKey.find(key);
    const Hold previous = found != byKey.end() ? found->second : Hold { current, at, at };
    const auto next = DbfsMeterVisuals::advancePeakHold(previous.freezeUntil, previous.lastUpdate, at, current,
                                                        previous.heldDb);
    byKey[key] = Hold { next.heldDb, at, next.freezeUntil };
    // A NaN compares unequal, so it always counts as a change.
    return ! (next.heldDb == previous.heldDb);
}

double MeterPeakHolds::heldPeakDbForRow(int key, const MeterFrame& frame) const
{
    const auto found = byKey.find(key);
    return found != byKey.end() ? found->second.heldDb : presentPeakDb(frame);
}

void MeterPeakHolds::dropRowsFrom(int rowCount)
{
    std::erase_if(byKey, [rowCount](const auto& entry) { return entry.first != masterKey && (entry.first < 0 || entry.first >= rowCount); });
}

} // namespace tramelo

/*
 * Advances one held peak per meter across three maps that belong to the caller: the level, the
 * time of the last update and the end of the freeze. update reads the clock once and visits the
 * keys in rising order, with a cursor on each map in place of a search per meter. The maps are
 * held by reference and must outlive this object.
 */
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

// Uses find because operator[] would add an entry on a mere read, and does not compile on a const
// map.
template <typename Value>
std::optional<Value> entry(const std::map<std::int64_t, Value>& byKey, std::int64_t key)
{
    const auto found = byKey.find(key);
    return found != byKey.end() ? std::optional(found->second) : std::nullopt;
}

// Walks a hold map alongside keys that come in ascending order, so a whole
// bus update steps through each map once instead of searching it per meter.
template <typename Value>
class AscendingKeys
{
public:
    explicit AscendingKeys(std::map<std::int64_t, Value>& m) : byKey(m), at(m.begin()) {}

    // Keys must not fall from one call to the next: the iterator only moves forward and would miss
    // a smaller one.
    std::optional<Value> read(std::int64_t key)
    {
        while (at != byKey.end() && at->first < key)
            ++at;
        return at != byKey.end() && at->first == key ? std::optional(at->second) : std::nullopt;
    }

    // After read(key).
    void write(std::int64_t key, Value value)
    {
        // With keys -1, 0 and 2 stored, read(1) stops at 2 and finds nothing. The write then
        // inserts 1 just before that position, which is the right hint, and leaves the cursor on
        // the new entry.
        if (at != byKey.end() && at->first == key)
            at->second = value;
        else
            at = byKey.emplace_hint(at, key, value);
    }

private:
    std::map<std::int64_t, Value>& byKey;
    typename std::map<std::int64_t, Value>::iterator at;
};

Micros sinceEpoch(MeterPeakHolds::TimePoint at)
{
    return std::chrono::duration_cast<Micros>(at.time_since_epoch());
}

// Each map has its own cursor because the three need not hold the same keys.
struct Cursors
{
    AscendingKeys<double> heldDb;
    AscendingKeys<MeterPeakHolds::TimePoint> lastUpdate;
    AscendingKeys<MeterPeakHolds::TimePoint> freezeUntil;
};

bool advance(Cursors& cursors, std::int64_t key, const MeterFrame& frame, MeterPeakHolds::TimePoint at)
{
    const double current = presentPeakDb(frame);
    // A key without a stored hold starts from the present peak, and both its times fall back to
    // the current moment, so no time has passed on its first step.
    const double held = cursors.heldDb.read(key).value_or(current);
    const auto next = DbfsMeterVisuals::advancePeakHold(sinceEpoch(cursors.freezeUntil.read(key).value_or(at)),
                                                        sinceEpoch(cursors.lastUpdate.read(key).value_or(at)),
                                                        sinceEpoch(at), current, held);
    // Each write relies on the read of the same key above having placed that map's cursor.
    cursors.heldDb.write(key, next.heldDb);
    cursors.lastUpdate.write(key, at);
    using TimePoint = MeterPeakHolds::TimePoint;
    cursors.freezeUntil.write(key, TimePoint(std::chrono::duration_cast<TimePoint::duration>(next.freezeUntil)));
    // A NaN compares unequal, so it always counts as a change.
    return ! (next.heldDb == held);
}

} // namespace

MeterPeakHolds::MeterPeakHolds(Clock clock, Store holdStore) : now(std::move(clock)), store(holdStore)
{
    if (! now)
        throw std::invalid_argument("MeterPeakHolds: no clock");
}

bool MeterPeakHolds::update(const MeterBus& bus)
{
    // One reading serves all meters, so their holds advance to the same moment.
    const TimePoint at = now();
    Cursors cursors { AscendingKeys(store.heldDb), AscendingKeys(store.lastUpdate), AscendingKeys(store.freezeUntil) };
    // The master goes first, so its key has to sort below row 0 for the cursors to work.
    static_assert(masterKey < 0);
    bool changed = advance(cursors, masterKey, *bus.master(), at);
    const auto& rows = bus.rows();
    // advance stands left of the || so that it runs for each row even after changed has become
    // true.
    for (std::size_t i = 0; i < rows.size(); ++i)
        changed = advance(cursors, static_cast<std::int64_t>(i), *rows[i], at) || changed;
    return changed;
}

double MeterPeakHolds::heldPeakDbForRow(int key, const MeterFrame& frame) const
{
    return entry(store.heldDb, key).value_or(presentPeakDb(frame));
}

} // namespace tramelo

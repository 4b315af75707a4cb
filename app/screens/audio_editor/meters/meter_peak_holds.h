#pragma once

#include "app/helpers/timeline/dbfs_meter_visuals.h"
#include "tramelo_engine/meter_frame.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>

namespace tramelo
{

class MeterBus;

// The held peak of every meter for the dBFS readouts, keyed -1 for the
// master and by row index for a row. The holds live in the row table's maps,
// so they move with their rows and the row snapshots carry them.
class MeterPeakHolds
{
public:
    using TimePoint = std::chrono::system_clock::time_point;
    // Runs on steadily (a wall clock set back would freeze every hold), on
    // the wall clock's scale, so the snapshots' times read as dates.
    using Clock = std::function<TimePoint()>;

    static constexpr int masterKey = -1;

    struct Store
    {
        std::map<std::int64_t, double>& heldDb;
        std::map<std::int64_t, TimePoint>& lastUpdate;
        std::map<std::int64_t, TimePoint>& freezeUntil;
    };

    // Throws std::invalid_argument without a clock.
    MeterPeakHolds(Clock now, Store store);

    // The bus's publish hook: advances every meter's hold to now; true when
    // a held level changed.
    bool update(const MeterBus& bus);

    // The stored hold of the key (possibly minus infinity), else the frame's
    // present peak in dBFS.
    double heldPeakDbForRow(int key, const MeterFrame& frame) const;

private:
    Clock now;
    Store store;
};

} // namespace tramelo

#pragma once

#include "app/helpers/timeline/dbfs_meter_visuals.h"
#include "tramelo_engine/meter_frame.h"

#include <functional>
#include <map>

namespace tramelo
{

class MeterBus;

// The held peak of every meter for the dBFS readouts, keyed -1 for the
// master and by row index for a row. Times come from a monotonic clock so a
// change of the wall clock cannot freeze or drop a hold.
class MeterPeakHolds
{
public:
    using Time = DbfsMeterVisuals::Time;
    using Clock = std::function<Time()>;

    static constexpr int masterKey = -1;

    struct Hold
    {
        double heldDb = 0.0;
        Time lastUpdate {};
        Time freezeUntil {};
    };

    // Throws std::invalid_argument without a clock.
    explicit MeterPeakHolds(Clock monotonicNow);

    // The bus's publish hook: advances every meter's hold to now; true when
    // a held level changed.
    bool update(const MeterBus& bus);

    // The stored hold of the key (possibly minus infinity), else the frame's
    // present peak in dBFS.
    double heldPeakDbForRow(int key, const MeterFrame& frame) const;

    // Forgets every hold whose key is neither the master's nor a row below the count.
    void dropRowsFrom(int rowCount);

    const std::map<int, Hold>& holds() const noexcept { return byKey; }

private:
    bool advance(int key, const MeterFrame& frame, Time now);

    Clock now;
    std::map<int, Hold> byKey;
};

} // namespace tramelo

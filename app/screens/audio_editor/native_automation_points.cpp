/*
 * Turns automation points into the list of maps the engine reads. Both public functions go through
 * one builder and differ in the key of the value and in whether it is limited.
 */
#include "app/screens/audio_editor/native_automation_points.h"

#include <algorithm>
#include <cmath>

namespace tramelo
{
namespace
{
using embedding::EncodableList;
using embedding::EncodableMap;
using embedding::EncodableValue;

EncodableList enginePointMaps(const AutomationPoints& points, const char* valueKey, bool normalise)
{
    EncodableList list;
    list.reserve(points.size());
    for (const auto& point : points)
    {
        auto value = point.value;
        // NaN is tested first because std::clamp would hand it through, both its comparisons being
        // false. 1.3 becomes 1.0 and -0.2 becomes 0.0.
        if (normalise)
            value = std::isnan(value) ? 0.0 : std::clamp(value, 0.0, 1.0);
        list.emplace_back(EncodableMap { { EncodableValue("x"), EncodableValue(point.x) },
                                         { EncodableValue(valueKey), EncodableValue(value) } });
    }
    return list;
}
} // namespace

EncodableList volumePointsForEngine(const AutomationPoints& points)
{
    return enginePointMaps(points, "volume", false);
}

EncodableList normalizedPointsForEngine(const AutomationPoints& points)
{
    return enginePointMaps(points, "value", true);
}

} // namespace tramelo

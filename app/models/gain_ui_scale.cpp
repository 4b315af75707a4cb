#include "app/models/gain_ui_scale.h"

#include "embedding/common/checked_clamp.h"

#include <cmath>

namespace tramelo
{

double normalizeLoadedGainUi(std::optional<double> value, std::int64_t documentVersion) noexcept
{
    if (! value.has_value() || ! std::isfinite(*value))
        return 2.0;
    const double clamped = clampedGainUi(*value);
    if (documentVersion > 1)
        return clamped;
    constexpr double legacyUnity = 30.0 / 11.0;
    if (std::fabs(clamped - 1.0) < 0.02 || std::fabs(clamped - legacyUnity) < 0.02)
        return 2.0;
    return clamped;
}

} // namespace tramelo

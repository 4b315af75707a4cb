/*
 * Keeps the four wheel multipliers within their ranges and holds the set in force for the process.
 * Values built from JSON, from changes or from plain numbers all pass through sanitized, which
 * does the clamping. The store guards one shared instance with a mutex and hands out copies, so a
 * caller's copy does not follow later changes.
 */
#include "app/helpers/desktop_slider_wheel_sensitivity.h"

#include "app/core/json_fields.h"
#include "embedding/common/checked_clamp.h"

#include <mutex>

namespace tramelo
{

// All four parameters are plain doubles, so swapped arguments still compile; the order is coarse,
// fine, mediumFine, normal.
DesktopSliderWheelSensitivity DesktopSliderWheelSensitivity::sanitized(double coarse, double fine, double mediumFine, double normal)
{
    DesktopSliderWheelSensitivity result;
    // NaN clamps to the lower bound, infinities to the nearer one.
    result.normalValue = checkedClamp(normal, 0.05, 8.0);
    result.fineValue = checkedClamp(fine, 0.01, 2.0);
    result.mediumFineValue = checkedClamp(mediumFine, 0.02, 4.0);
    result.coarseValue = checkedClamp(coarse, 1.0, 20.0);
    return result;
}

DesktopSliderWheelSensitivity DesktopSliderWheelSensitivity::copyWith(const Changes& changes) const
{
    // A field left empty in changes keeps this instance's value. With coarse 50 as the only
    // change, coarse becomes 20 and the others stay.
    return sanitized(changes.coarse.value_or(coarseValue), changes.fine.value_or(fineValue),
                     changes.mediumFine.value_or(mediumFineValue), changes.normal.value_or(normalValue));
}

DesktopSliderWheelSensitivity DesktopSliderWheelSensitivity::fromJson(const Json& object)
{
    return sanitized(numberField(object, "coarse").value_or(defaultCoarse), numberField(object, "fine").value_or(defaultFine),
                     numberField(object, "mediumFine").value_or(defaultMediumFine),
                     numberField(object, "normal").value_or(defaultNormal));
}

Json DesktopSliderWheelSensitivity::toJson() const
{
    Json json = Json::object();
    json["normal"] = normalValue;
    json["fine"] = fineValue;
    json["mediumFine"] = mediumFineValue;
    json["coarse"] = coarseValue;
    return json;
}

double DesktopSliderWheelSensitivity::multiplierForKeyboard(const DesktopWheelModifiers& held) const noexcept
{
    // The first match wins, so Control with Shift gives coarse, and Shift with Alt gives fine.
    if (held.meta || held.control)
        return coarseValue;
    if (held.shift)
        return fineValue;
    if (held.alt)
        return mediumFineValue;
    return normalValue;
}

namespace
{
std::mutex& storeLock()
{
    static std::mutex lock;
    return lock;
}

DesktopSliderWheelSensitivity& storedSensitivity()
{
    // Built on first use with the defaults, so current() answers 1.0 for normal before anything
    // was set.
    static DesktopSliderWheelSensitivity stored;
    return stored;
}
} // namespace

DesktopSliderWheelSensitivity DesktopSliderWheelSensitivityStore::current()
{
    const std::lock_guard<std::mutex> guard(storeLock());
    return storedSensitivity();
}

void DesktopSliderWheelSensitivityStore::setCurrent(const DesktopSliderWheelSensitivity& sensitivity)
{
    // An empty change set alters nothing but runs the clamping again, before the lock is taken.
    const auto clean = sensitivity.copyWith({});
    const std::lock_guard<std::mutex> guard(storeLock());
    storedSensitivity() = clean;
}

double DesktopSliderWheelSensitivityStore::multiplierForKeyboard(const DesktopWheelModifiers& held)
{
    return current().multiplierForKeyboard(held);
}

} // namespace tramelo

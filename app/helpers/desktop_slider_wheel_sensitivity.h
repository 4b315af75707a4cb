#pragma once

#include "app/core/json_text.h"

#include <optional>

namespace tramelo
{

// The modifier keys held while the wheel turns.
struct DesktopWheelModifiers
{
    bool meta = false;
    bool control = false;
    bool shift = false;
    bool alt = false;
};

// The four multipliers of a slider's wheel step, one per modifier. Every
// instance is clamped into the ranges below, so a stored 50 can never make a
// notch sweep the whole slider.
class DesktopSliderWheelSensitivity
{
public:
    static constexpr double defaultNormal = 1.0;
    static constexpr double defaultFine = 0.1;
    static constexpr double defaultMediumFine = 0.25;
    static constexpr double defaultCoarse = 5.0;

    // The defaults.
    DesktopSliderWheelSensitivity() = default;

    // Clamps normal into 0.05..8, fine 0.01..2, mediumFine 0.02..4 and coarse 1..20.
    static DesktopSliderWheelSensitivity sanitized(double coarse, double fine, double mediumFine, double normal);

    struct Changes
    {
        std::optional<double> normal;
        std::optional<double> fine;
        std::optional<double> mediumFine;
        std::optional<double> coarse;
    };
    DesktopSliderWheelSensitivity copyWith(const Changes& changes) const;

    // A missing multiplier takes its default; one that is not a number throws
    // JsonDecodeError.
    static DesktopSliderWheelSensitivity fromJson(const Json& object);
    // {"normal", "fine", "mediumFine", "coarse"}.
    Json toJson() const;

    // Meta or Control: coarse; else Shift: fine; else Alt: mediumFine; else normal.
    double multiplierForKeyboard(const DesktopWheelModifiers& held) const noexcept;

    double normal() const noexcept { return normalValue; }
    double fine() const noexcept { return fineValue; }
    double mediumFine() const noexcept { return mediumFineValue; }
    double coarse() const noexcept { return coarseValue; }

    bool operator==(const DesktopSliderWheelSensitivity&) const = default;

private:
    double normalValue = defaultNormal;
    double fineValue = defaultFine;
    double mediumFineValue = defaultMediumFine;
    double coarseValue = defaultCoarse;
};

// The sensitivity in force for every slider of the process; the editor sets
// it when it loads the user's preferences and when the user changes them.
class DesktopSliderWheelSensitivityStore
{
public:
    DesktopSliderWheelSensitivityStore() = delete;

    static DesktopSliderWheelSensitivity current();
    // Stored sanitised again.
    static void setCurrent(const DesktopSliderWheelSensitivity& sensitivity);
    static double multiplierForKeyboard(const DesktopWheelModifiers& held);
};

} // namespace tramelo

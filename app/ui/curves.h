#pragma once

#include <cmath>

namespace tramelo::ui
{

// An easing curve on 0..1 given by the two inner control points of a cubic
// Bezier, as design tools name them.
struct Curve
{
    float x1, y1, x2, y2;

    float transform(float t) const noexcept
    {
        if (t <= 0.0f)
            return 0.0f;
        if (t >= 1.0f)
            return 1.0f;
        // Bisect for the parameter whose x is t; 24 halvings is far below a pixel.
        float lo = 0.0f, hi = 1.0f, s = t;
        for (int i = 0; i < 24; ++i)
        {
            s = 0.5f * (lo + hi);
            (bezier(x1, x2, s) < t ? lo : hi) = s;
        }
        return bezier(y1, y2, s);
    }

private:
    static float bezier(float a, float b, float s) noexcept
    {
        const float u = 1.0f - s;
        return 3.0f * u * u * s * a + 3.0f * u * s * s * b + s * s * s;
    }
};

namespace Curves
{
inline constexpr Curve linear { 0.0f, 0.0f, 1.0f, 1.0f };
inline constexpr Curve ease { 0.25f, 0.1f, 0.25f, 1.0f };
inline constexpr Curve easeIn { 0.42f, 0.0f, 1.0f, 1.0f };
inline constexpr Curve easeOut { 0.0f, 0.0f, 0.58f, 1.0f };
inline constexpr Curve easeInOut { 0.42f, 0.0f, 0.58f, 1.0f };
inline constexpr Curve easeOutCubic { 0.215f, 0.61f, 0.355f, 1.0f };
inline constexpr Curve easeInCubic { 0.55f, 0.055f, 0.675f, 0.19f };
inline constexpr Curve easeInOutCubic { 0.645f, 0.045f, 0.355f, 1.0f };
} // namespace Curves

} // namespace tramelo::ui

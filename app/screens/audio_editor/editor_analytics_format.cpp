/*
 * Turns raw editor values into compact forms: a JSON property value, a single variant name and a
 * colon-separated time text. The functions keep no state and stand alone, apart from the digit
 * padding that the time text uses.
 */
#include "app/screens/audio_editor/editor_analytics_format.h"

#include "app/core/text_units.h"

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace tramelo
{
namespace
{

std::string twoDigitsOf(std::int64_t value)
{
    char text[24];
    std::snprintf(text, sizeof text, "%02lld", static_cast<long long>(value));
    return text;
}

} // namespace

Json analyticsPropertyValue(const Json& value)
{
    if (value.is_null())
        return Json();
    if (value.is_boolean())
        return value;
    if (value.is_number())
    {
        // Integers come this way too, so 3 returns as the floating-point 3.0, and one beyond 2^53
        // may lose its last digits.
        const auto number = value.get<double>();
        // NaN and the infinities have no JSON text.
        if (! std::isfinite(number))
            return Json();
        // Fixed notation writes every integer digit: the largest finite double
        // needs 309 of them, plus sign, point and decimals.
        char text[DBL_MAX_10_EXP + 16];
        // 0.123456 prints as "0.1235" and is parsed back, so the result is a number and not text.
        std::snprintf(text, sizeof text, "%.4f", number);
        return Json(std::strtod(text, nullptr));
    }
    auto text = trimmed(value.is_string() ? value.get_ref<const std::string&>() : value.dump());
    return text.empty() ? Json() : Json(std::move(text));
}

std::optional<std::string> toolVariantForAnalytics(std::string_view toolName,
                                                   const std::vector<std::string>& distinctActionTypes)
{
    auto tool = lowerAscii(trimmed(toolName));
    if (tool.empty())
        return std::nullopt;
    if (distinctActionTypes.empty())
        return tool;
    // The single type is returned exactly as given, neither trimmed nor lower-cased like the tool
    // name.
    if (distinctActionTypes.size() == 1)
        return distinctActionTypes.front();
    return std::string("multi_action");
}

std::string formatDuration(std::chrono::microseconds duration)
{
    const auto totalMs = std::chrono::duration_cast<std::chrono::milliseconds>(duration).count();
    // Each part is cut, not rounded: 3,725,678 ms gives minutes 62 % 60 = 2, seconds 5 and
    // hundredths 67, so "02:05:67".
    const auto minutes = (totalMs / 60000) % 60;
    const auto seconds = (totalMs / 1000) % 60;
    const auto hundredths = (totalMs % 1000) / 10;
    return twoDigitsOf(minutes) + ":" + twoDigitsOf(seconds) + ":" + twoDigitsOf(hundredths);
}

} // namespace tramelo

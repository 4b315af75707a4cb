/*
 * Turns the setting's printed text into a clamped float and publishes it through MediaSettings. A
 * refresh reads and parses on a worker, then posts the store back through the scheduler. A failed
 * read also arrives as 1 and replaces the stored scale.
 */
#include "app/ui/platform_text_scale.h"

#include "app/ui/media_settings.h"
#include "embedding/async/scheduler.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>
#include <system_error>

namespace tramelo::ui
{

std::optional<double> PlatformTextScale::parseScalingFactor(const juce::String& output)
{
    // from_chars, not the C library: a decimal comma locale must not change the reading.
    const auto text = output.trim().toStdString();
    double value = 0.0;
    const auto* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    // The number must fill the whole text: "1.25" passes, "1.25x" stops early, and "inf" parses
    // but is not finite.
    if (text.empty() || error != std::errc() || stop != end || ! std::isfinite(value))
        return std::nullopt;
    return value;
}

float PlatformTextScale::query(const Runner& run)
{
    const auto output = DesktopInterfaceSetting::read(run, "text-scaling-factor");
    if (! output.has_value())
        return 1.0f;
    const auto factor = parseScalingFactor(*output);
    if (! factor.has_value())
        return 1.0f;
    // Clamped before narrowing, so 5.0 gives 3.0 and a huge double never reaches the float cast.
    return static_cast<float>(std::clamp(*factor, static_cast<double>(minimum), static_cast<double>(maximum)));
}

bool PlatformTextScale::applyToMediaSettings(float scale)
{
    auto& stored = MediaSettings::current().textScaleFactor;
    if (stored == scale)
        return false;
    stored = scale;
    MediaSettings::changes().notifyListeners();
    return true;
}

void PlatformTextScale::refreshInBackground(Runner run)
{
    // Taken on the calling thread and captured by reference, so it must outlive the job.
    auto& scheduler = async::Scheduler::current();
    try
    {
        scheduler.runInBackground("text scale", [&scheduler, run = std::move(run)] {
            const auto scale = query(run);
            scheduler.post([scale] { applyToMediaSettings(scale); });
        });
    }
    catch (const std::system_error&)
    {
        // No worker to read it on (the system gives no thread): the scale stays as it is.
    }
}

} // namespace tramelo::ui

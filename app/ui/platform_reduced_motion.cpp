#include "app/ui/platform_reduced_motion.h"

#include "app/ui/media_settings.h"

namespace tramelo::ui
{

std::optional<bool> PlatformReducedMotion::parseAnimationsEnabled(const juce::String& output)
{
    const auto word = output.trim();
    if (word == "true")
        return true;
    if (word == "false")
        return false;
    return std::nullopt;
}

std::optional<bool> PlatformReducedMotion::query(const Runner& run)
{
    const auto output = DesktopInterfaceSetting::read(run, "enable-animations");
    if (! output.has_value())
        return std::nullopt;
    if (const auto enabled = parseAnimationsEnabled(*output))
        return ! *enabled;
    return std::nullopt;
}

bool PlatformReducedMotion::applyToMediaSettings(const Runner& run)
{
    const auto reduced = query(run);
    if (! reduced.has_value())
        return false;
    MediaSettings::current().disableAnimations = *reduced;
    return true;
}

} // namespace tramelo::ui

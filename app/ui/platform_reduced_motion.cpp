#include "app/ui/platform_reduced_motion.h"

#include "app/ui/media_settings.h"
#include "embedding/async/scheduler.h"
#include "embedding/installed_program.h"

#include <utility>

namespace tramelo::ui
{

std::optional<bool> PlatformReducedMotion::parseAnimationsEnabled(const juce::String& output)
{
    auto word = output.trim();
    if (word.startsWith("enable-animations:"))
        word = word.fromFirstOccurrenceOf(":", false, false).trim();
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
    store(*reduced);
    return true;
}

void PlatformReducedMotion::store(bool reduced)
{
    if (std::exchange(MediaSettings::current().disableAnimations, reduced) != reduced)
        MediaSettings::changes().notifyListeners();
}

std::unique_ptr<WatchedProgram> PlatformReducedMotion::followChanges(const std::vector<std::string>& monitor)
{
#if JUCE_LINUX
    auto& scheduler = async::Scheduler::current();
    auto program = std::make_unique<WatchedProgram>(monitor, [&scheduler](const std::string& line) {
        if (const auto enabled = parseAnimationsEnabled(juce::String::fromUTF8(line.c_str())))
            scheduler.post([reduced = ! *enabled] { store(reduced); });
    });
    if (! program->started())
        return nullptr;
    return program;
#else
    juce::ignoreUnused(monitor);
    return nullptr;
#endif
}

} // namespace tramelo::ui

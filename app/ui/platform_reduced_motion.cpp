#include "app/ui/platform_reduced_motion.h"

#include "app/ui/media_settings.h"
#include "embedding/async/completer.h"
#include "embedding/async/scheduler.h"
#include "embedding/installed_program.h"

#include <system_error>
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

std::unique_ptr<PlatformReducedMotion::Follower> PlatformReducedMotion::follow(Runner run, std::vector<std::string> monitor)
{
    std::unique_ptr<Follower> follower(new Follower());
    const async::Completer<void> answered("reduced motion");
    follower->watch = std::make_shared<Follower::Watch>();
    follower->answered = answered.task();
    auto& scheduler = async::Scheduler::current();
    // Refused a worker (the system gives no thread), the start goes on with
    // the setting as it is: the first answer fails and nothing is followed.
    try
    {
        scheduler.runInBackground("reduced motion", [&scheduler, answered, watch = follower->watch, run = std::move(run), monitor = std::move(monitor)] {
            // The monitor first: a change made while the setting is read is then told after the reading.
            auto program = followChanges(monitor);
            {
                const std::lock_guard lock(watch->mutex);
                if (! watch->ended)
                    watch->monitor = std::move(program);
            }
            // Left here only when the follower ended: stopped before the job ends.
            program.reset();
            try
            {
                const auto reduced = query(run);
                // Posted before the completion, so the reading is stored when a waiter resumes.
                scheduler.post([reduced] {
                    if (reduced.has_value())
                        store(*reduced);
                });
                answered.complete();
            }
            catch (...)
            {
                answered.fail(std::current_exception());
            }
        });
    }
    catch (const std::system_error&)
    {
        answered.fail(std::current_exception());
    }
    return follower;
}

PlatformReducedMotion::Follower::~Follower()
{
    std::unique_ptr<WatchedProgram> monitor;
    {
        const std::lock_guard lock(watch->mutex);
        watch->ended = true;
        monitor = std::move(watch->monitor);
    }
}

} // namespace tramelo::ui

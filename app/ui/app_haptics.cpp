/*
 * Passes each haptic request to one sink shared by the whole process, and drops it silently while
 * none is set.
 */
#include "app/ui/app_haptics.h"

#include <utility>

namespace tramelo::ui
{
namespace
{
AppHaptics::Sink& sink()
{
    static AppHaptics::Sink s;
    return s;
}
} // namespace

void AppHaptics::request(HapticRequest r)
{
    if (sink() != nullptr)
        sink()(r);
}

void AppHaptics::impact(AppHapticImpact impact, std::function<void()> done)
{
    request(impact == AppHapticImpact::medium ? HapticRequest::mediumImpact : HapticRequest::lightImpact);
    // Called before impact returns, whether or not a sink took the request.
    if (done != nullptr)
        done();
}

void AppHaptics::selectionClick() { request(HapticRequest::selectionClick); }

AppHaptics::Sink AppHaptics::setSink(Sink s) { return std::exchange(sink(), std::move(s)); }

} // namespace tramelo::ui

/*
 * Keeps one process-wide capability record that starts as the desktop constant and is replaced on
 * refresh. References from current() refer to that record, so they see later refreshes.
 */
#include "tramelo_engine/platform_capabilities.h"

#include "tramelo_engine/tramelo_engine.h"

namespace tramelo
{
namespace
{
PlatformCapabilities& cached()
{
    static PlatformCapabilities instance = PlatformCapabilities::desktop();
    return instance;
}
} // namespace

const PlatformCapabilities& PlatformCapabilities::current()
{
    return cached();
}

async::Task<PlatformCapabilities> PlatformCapabilities::refresh()
{
    const auto engine = co_await TrameloEngine::getEngineCapabilities();
    // Starts from desktop() and not from the cached record, so nothing carries over from an
    // earlier refresh. If the awaited call throws, this is not reached and the old record stays.
    cached() = desktop().copyWith(engine.externalPluginHosting, engine.nativePluginEditor, engine.supportedPluginFormats);
    co_return cached();
}

PlatformCapabilities PlatformCapabilities::copyWith(bool externalHosting, bool nativeEditor, std::vector<std::string> formats) const
{
    auto copy = *this;
    copy.externalPluginHosting = externalHosting;
    copy.nativePluginEditor = nativeEditor;
    copy.supportedPluginFormats = std::move(formats);
    return copy;
}

} // namespace tramelo

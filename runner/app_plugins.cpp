#include "runner/app_plugins.h"

#include <algorithm>

// The engine plug-in library's only export; bound at load time, so the runner
// does not start without the library.
extern "C" void TrameloEnginePluginCApiRegisterWithRegistrar(TrameloDesktopPluginRegistrarRef registrar);

namespace tramelo
{
namespace
{
// Keep sorted by name: plug-ins register in alphabetical order of their names.
constexpr PluginRegistration registrations[] = {
    { "TrameloEnginePluginCApi", &TrameloEnginePluginCApiRegisterWithRegistrar },
};

static_assert(std::is_sorted(std::begin(registrations), std::end(registrations),
                             [](const PluginRegistration& a, const PluginRegistration& b) { return a.name < b.name; }),
              "plug-in registrations must stay in alphabetical order of their names");
} // namespace

std::span<const PluginRegistration> appPluginRegistrations()
{
    return registrations;
}

void registerPlugins(PluginRegistry& registry, std::span<const PluginRegistration> toRegister)
{
    for (const auto& registration : toRegister)
    {
        const auto registrar = registry.getRegistrarForPlugin(registration.name);
        if (registration.registerWithRegistrar != nullptr)
            registration.registerWithRegistrar(registrar);
    }
}

void registerAppPlugins(PluginRegistry& registry)
{
    registerPlugins(registry, appPluginRegistrations());
}

} // namespace tramelo

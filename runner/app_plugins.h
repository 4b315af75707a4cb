#pragma once

#include "embedding/plugin_registrar_ref.h"
#include "runner/plugin_registry.h"

#include <span>
#include <string_view>

namespace tramelo
{

// One native plug-in library the runner links: its registration name and its
// registration function.
struct PluginRegistration
{
    std::string_view name;
    void (*registerWithRegistrar)(TrameloDesktopPluginRegistrarRef registrar);
};

// The plug-ins this build has, sorted by registration name. The engine plug-in
// is among them; the platform plug-ins join as their libraries are built.
std::span<const PluginRegistration> appPluginRegistrations();

// Gives each plug-in the registrar of its name, one after another in the
// given order.
void registerPlugins(PluginRegistry& registry, std::span<const PluginRegistration> registrations);

// Registers appPluginRegistrations(). The engine plug-in's channels exist once
// this returns, before the application makes its first engine call.
void registerAppPlugins(PluginRegistry& registry);

} // namespace tramelo

/*
 * Keeps one registrar handle for each plug-in name, created on the first request with the shared
 * messenger and released when the registry is destroyed.
 */
#include "runner/plugin_registry.h"

#include "embedding/plugin_registrar_manager.h"

namespace tramelo
{

PluginRegistry::PluginRegistry(embedding::BinaryMessenger platformMessenger)
    : messenger(std::move(platformMessenger))
{
}

PluginRegistry::~PluginRegistry()
{
    auto& manager = embedding::PluginRegistrarManager::getInstance();
    // Newest first, so a plug-in registered later loses its handle before the earlier ones.
    for (auto it = registrars.rbegin(); it != registrars.rend(); ++it)
        manager.releaseHandle(it->second);
}

TrameloDesktopPluginRegistrarRef PluginRegistry::getRegistrarForPlugin(std::string_view registrationName)
{
    // A repeated name gets its existing handle, which keeps the release above to once per name.
    for (const auto& [name, handle] : registrars)
        if (name == registrationName)
            return handle;

    auto handle = embedding::PluginRegistrarManager::getInstance().createHandle(messenger);
    registrars.emplace_back(std::string(registrationName), handle);
    return handle;
}

std::vector<std::string> PluginRegistry::registrationNames() const
{
    std::vector<std::string> names;
    for (const auto& entry : registrars)
        names.push_back(entry.first);
    return names;
}

} // namespace tramelo

/*
 * Maps opaque handles to plug-in registrars under one lock. A handle starts with an empty entry,
 * its first request fills that entry, and its release takes the entry out before destroying
 * anything.
 */
#include "embedding/plugin_registrar_manager.h"

// The handle's definition stays here: to plug-ins it is an opaque pointer.
struct TrameloDesktopPluginRegistrar
{
    tramelo::embedding::BinaryMessenger messenger;
};

namespace tramelo::embedding
{

PluginRegistrarManager& PluginRegistrarManager::getInstance()
{
    static PluginRegistrarManager instance;
    return instance;
}

TrameloDesktopPluginRegistrarRef PluginRegistrarManager::createHandle(const BinaryMessenger& platformMessenger)
{
    auto* handle = new TrameloDesktopPluginRegistrar { platformMessenger };
    const std::scoped_lock guard(lock);
    registrars.emplace(handle, nullptr);
    return handle;
}

void PluginRegistrarManager::releaseHandle(TrameloDesktopPluginRegistrarRef handle)
{
    std::unique_ptr<PluginRegistrar> registrar;
    {
        const std::scoped_lock guard(lock);
        // The handle is only compared as a key until it is found, so a null or unknown one is
        // never dereferenced.
        const auto found = registrars.find(handle);
        if (found == registrars.end())
            return;
        registrar = std::move(found->second);
        registrars.erase(found);
    }
    // Plug-in destructors run outside the lock: they may use the manager.
    registrar.reset();
    delete handle;
}

PluginRegistrar* PluginRegistrarManager::getRegistrar(TrameloDesktopPluginRegistrarRef handle)
{
    const std::scoped_lock guard(lock);
    const auto found = registrars.find(handle);
    if (found == registrars.end())
        return nullptr;
    if (found->second == nullptr)
        found->second = std::make_unique<PluginRegistrar>(handle->messenger);
    // The table keeps ownership: the pointer outlasts the lock but is valid only until
    // releaseHandle runs for this handle.
    return found->second.get();
}

} // namespace tramelo::embedding

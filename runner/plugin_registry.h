#pragma once

#include "embedding/binary_messenger.h"
#include "embedding/plugin_registrar_ref.h"

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tramelo
{

// The host's side of plug-in registration: one registrar per registration
// name, all on the platform side of the engine's messenger. Registrars (and
// the plug-ins they own) are released newest first when the registry goes;
// destroy it on the message thread before the messenger's link.
class PluginRegistry
{
public:
    explicit PluginRegistry(embedding::BinaryMessenger platformMessenger);
    ~PluginRegistry();

    PluginRegistry(const PluginRegistry&) = delete;
    PluginRegistry& operator=(const PluginRegistry&) = delete;

    // The registrar for that name, created on the first request.
    TrameloDesktopPluginRegistrarRef getRegistrarForPlugin(std::string_view registrationName);

    // Registration names in the order their registrars were requested.
    std::vector<std::string> registrationNames() const;

private:
    embedding::BinaryMessenger messenger;
    std::vector<std::pair<std::string, TrameloDesktopPluginRegistrarRef>> registrars;
};

} // namespace tramelo

#pragma once

#include "embedding/binary_messenger.h"
#include "embedding/plugin.h"

#include <memory>
#include <vector>

namespace tramelo::embedding
{

// What a plug-in registers with: the platform side's messenger, and ownership
// of the plug-ins added to it. Plug-ins are destroyed newest first.
class PluginRegistrar
{
public:
    explicit PluginRegistrar(BinaryMessenger platformMessenger) : channelMessenger(std::move(platformMessenger)) {}
    ~PluginRegistrar();
    PluginRegistrar(const PluginRegistrar&) = delete;
    PluginRegistrar& operator=(const PluginRegistrar&) = delete;

    const BinaryMessenger& messenger() const noexcept { return channelMessenger; }

    void addPlugin(std::unique_ptr<Plugin> plugin);

private:
    BinaryMessenger channelMessenger;
    std::vector<std::unique_ptr<Plugin>> plugins;
};

} // namespace tramelo::embedding

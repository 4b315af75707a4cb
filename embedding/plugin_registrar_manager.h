#pragma once

#include "embedding/binary_messenger.h"
#include "embedding/plugin_registrar.h"
#include "embedding/plugin_registrar_ref.h"

#include <map>
#include <memory>
#include <mutex>

namespace tramelo::embedding
{

// Process-wide (it lives in libembedding.so, so the host and every plug-in
// library reach the same one). The host makes one handle per plug-in it
// registers; a plug-in asks for the registrar behind its handle, which is
// created on the first request and reused afterwards.
class PluginRegistrarManager
{
public:
    static PluginRegistrarManager& getInstance();

    // Host side: a handle whose registrar will give this messenger.
    TrameloDesktopPluginRegistrarRef createHandle(const BinaryMessenger& platformMessenger);

    // Host side: destroys the handle's registrar with its plug-ins, then the
    // handle. Call on the message thread before the messenger's link goes.
    void releaseHandle(TrameloDesktopPluginRegistrarRef handle);

    // Plug-in side: null for a handle this manager did not make.
    PluginRegistrar* getRegistrar(TrameloDesktopPluginRegistrarRef handle);

private:
    PluginRegistrarManager() = default;

    std::mutex lock;
    std::map<TrameloDesktopPluginRegistrarRef, std::unique_ptr<PluginRegistrar>> registrars;
};

} // namespace tramelo::embedding

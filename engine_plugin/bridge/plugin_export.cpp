/*
 * Exports the C entry point that resolves a registrar handle and registers the engine plugin on
 * it; a null registrar registers nothing.
 */
#include "embedding/plugin_registrar_manager.h"
#include "engine_plugin/bridge/tramelo_engine_plugin.h"

using namespace tramelo::embedding;

// C linkage and default visibility keep the symbol exported under its plain name.
extern "C" __attribute__((visibility("default"))) void
TrameloEnginePluginCApiRegisterWithRegistrar(TrameloDesktopPluginRegistrarRef registrarRef)
{
    PluginRegistrar* registrar = PluginRegistrarManager::getInstance().getRegistrar(registrarRef);
    if (registrar == nullptr)
        return;
    tramelo_engine::TrameloEnginePlugin::registerWithRegistrar(*registrar);
}

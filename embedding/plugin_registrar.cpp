#include "embedding/plugin_registrar.h"

namespace tramelo::embedding
{

PluginRegistrar::~PluginRegistrar()
{
    // Newest first: a later plug-in may rely on an earlier one.
    while (! plugins.empty())
        plugins.pop_back();
}

void PluginRegistrar::addPlugin(std::unique_ptr<Plugin> plugin)
{
    if (plugin != nullptr)
        plugins.push_back(std::move(plugin));
}

} // namespace tramelo::embedding

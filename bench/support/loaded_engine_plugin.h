#pragma once

// The engine plug-in as the host loads it: the shared library opened from
// beside this program's build (engine_plugin/libtramelo_engine_plugin.so) or
// from $TRAMELO_ENGINE_PLUGIN, registered on a link whose application side
// the engine client is attached to, and started on the virtual device.
// Create it on the message thread with JUCE up; going, it shuts the engine
// down and detaches the client.

#include "embedding/messenger_link.h"
#include "embedding/plugin_registrar_manager.h"
#include "tramelo_engine/tramelo_engine.h"

#include <juce_events/juce_events.h>

#include <cstdlib>
#include <dlfcn.h>
#include <string>

namespace tramelo::bench
{

inline std::string enginePluginLibrary()
{
    if (const char* given = std::getenv("TRAMELO_ENGINE_PLUGIN"); given != nullptr && *given != '\0')
        return given;
    // The build folder is the program's folder or one above it.
    auto folder = juce::File::getSpecialLocation(juce::File::currentExecutableFile).getParentDirectory();
    for (int up = 0; up < 3; ++up, folder = folder.getParentDirectory())
        if (const auto library = folder.getChildFile("engine_plugin/libtramelo_engine_plugin.so"); library.existsAsFile())
            return library.getFullPathName().toStdString();
    return "libtramelo_engine_plugin.so";
}

// Runs the message loop until the task has finished.
template <typename T>
const async::Outcome<T>& awaitTask(const async::Task<T>& task)
{
    while (! task.isDone())
        juce::MessageManager::getInstance()->runDispatchLoopUntil(1);
    return task.outcome();
}

class LoadedEnginePlugin
{
public:
    LoadedEnginePlugin()
    {
        ::setenv("TRAMELO_VIRTUAL_AUDIO", "1", 1);
        library = dlopen(enginePluginLibrary().c_str(), RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr)
        {
            failure = dlerror();
            return;
        }
        using RegisterFunction = void (*)(TrameloDesktopPluginRegistrarRef);
        const auto registerPlugin = reinterpret_cast<RegisterFunction>(dlsym(library, "TrameloEnginePluginCApiRegisterWithRegistrar"));
        if (registerPlugin == nullptr)
        {
            failure = "no registration function";
            return;
        }
        handle = embedding::PluginRegistrarManager::getInstance().createHandle(link.platform());
        registerPlugin(handle);
        TrameloEngine::attach(link.application());
        if (! awaitTask(TrameloEngine::initialise()).value())
        {
            failure = "the engine did not start";
            return;
        }
        started = true;
    }

    ~LoadedEnginePlugin()
    {
        if (handle != nullptr)
        {
            awaitTask(TrameloEngine::shutdown());
            TrameloEngine::attach({});
            embedding::PluginRegistrarManager::getInstance().releaseHandle(handle);
        }
    }

    LoadedEnginePlugin(const LoadedEnginePlugin&) = delete;
    LoadedEnginePlugin& operator=(const LoadedEnginePlugin&) = delete;

    bool started = false;
    std::string failure;

private:
    void* library = nullptr;
    embedding::MessengerLink link;
    TrameloDesktopPluginRegistrarRef handle = nullptr;
};

} // namespace tramelo::bench

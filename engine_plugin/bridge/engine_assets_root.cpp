#include "engine_plugin/bridge/engine_assets_root.h"

#include <dlfcn.h>

namespace tramelo_engine
{
namespace
{
struct AssetsRoot
{
    juce::CriticalSection lock;
    juce::String path;
};

AssetsRoot& assetsRoot()
{
    static AssetsRoot root;
    return root;
}
} // namespace

void setEngineAssetsRoot(const juce::String& path)
{
    auto& root = assetsRoot();
    const juce::ScopedLock scope(root.lock);
    root.path = path;
}

juce::String getEngineAssetsRoot()
{
    auto& root = assetsRoot();
    const juce::ScopedLock scope(root.lock);
    return root.path;
}

juce::File defaultEngineAssetsFolder()
{
    // JUCE's current executable names the module JUCE lives in, which here is
    // the shared JUCE library in another folder; the assets sit beside the
    // module that holds the engine. For the main program the loader may only
    // know the name it was started by, so that is read from /proc.
    Dl_info info {};
    const auto* self = reinterpret_cast<const void*>(&defaultEngineAssetsFolder);
    auto module = dladdr(self, &info) != 0 && info.dli_fname != nullptr ? juce::String::fromUTF8(info.dli_fname) : juce::String();
    if (!juce::File::isAbsolutePath(module))
        module = juce::File("/proc/self/exe").getLinkedTarget().getFullPathName();
    return juce::File(module).getParentDirectory().getChildFile("data").getChildFile(engineAssetFolderName);
}

} // namespace tramelo_engine

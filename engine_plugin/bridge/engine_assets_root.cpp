#include "engine_plugin/bridge/engine_assets_root.h"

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
    // For a shared library JUCE answers the library's own file.
    const auto module = juce::File::getSpecialLocation(juce::File::currentExecutableFile);
    return module.getParentDirectory().getChildFile("data").getChildFile(engineAssetFolderName);
}

} // namespace tramelo_engine

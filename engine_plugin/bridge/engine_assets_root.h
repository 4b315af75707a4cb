#pragma once

#include <juce_core/juce_core.h>

namespace tramelo_engine
{

// The name of the folder in which the application's declared assets are laid
// out; the engine looks up instrument assets in it too.
inline constexpr const char* engineAssetFolderName = "assets";

// The application's asset folder, published by the engine plug-in for the
// engine's asset path resolution. Empty until the first plug-in exists.
void setEngineAssetsRoot(const juce::String& path);
juce::String getEngineAssetsRoot();

// "<folder of the module holding the engine>/data/assets": where the runner
// installs the application's assets beside the engine library.
juce::File defaultEngineAssetsFolder();

} // namespace tramelo_engine

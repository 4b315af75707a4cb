#pragma once

#include "engine_plugin/bridge/engine_assets_root.h"
#include "engine_plugin/instruments/sfz_definition.h"
#include "tests/engine_plugin/engine/audio_test_files.h"

#include <filesystem>
#include <fstream>
#include <string>

namespace tramelo_engine::testing
{

// Points the engine's asset root at a folder for one test and starts and
// ends with an empty sampled-asset cache.
class ScopedInstrumentAssetRoot
{
public:
    explicit ScopedInstrumentAssetRoot(const std::filesystem::path& root) : previous(getEngineAssetsRoot())
    {
        setEngineAssetsRoot(juce::String(root.string()));
        SampledAssetCache::instance().clear();
    }

    ~ScopedInstrumentAssetRoot()
    {
        SampledAssetCache::instance().clear();
        setEngineAssetsRoot(previous);
    }

private:
    juce::String previous;
};

inline void writeTextFile(const std::filesystem::path& path, const std::string& text)
{
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// A mono 16-bit WAV of a constant level (0 for silence).
inline void writeLevelWav(const std::filesystem::path& path, int frames, float level, double rate = 48000.0, int channels = 1)
{
    std::filesystem::create_directories(path.parent_path());
    writeTestWav(juce::File(juce::String(path.string())), channels, frames, rate,
                 [level](int channel, int) { return channel == 0 ? level : level * 0.5f; });
}

} // namespace tramelo_engine::testing

#include "engine_plugin/clips/clip_slots.h"

#include "engine_plugin/engine/analysis_audio_reader.h"
#include "engine_plugin/engine/juce_engine.h"

#include "embedding/common/file_times.h"

#include <sys/stat.h>

namespace tramelo_engine
{
namespace
{
// JUCE reads the time in whole seconds here: a file replaced by another of the
// same size within that second would keep the old file's key.
juce::int64 lastModifiedMs(const juce::File& file)
{
    struct stat info {};
    if (::stat(file.getFullPathName().toRawUTF8(), &info) != 0)
        return 0;
    return tramelo::millisecondsOf(info.st_mtim);
}
} // namespace

std::string ClipSlots::clipAssetCacheKey(const juce::File& file)
{
    return (file.getFullPathName() + "\n" + juce::String(file.getSize()) + "\n" + juce::String(lastModifiedMs(file)))
        .toStdString();
}

std::shared_ptr<DecodedClipAudioAsset> ClipSlots::getOrDecodeClipAsset(const juce::File& file)
{
    if (! file.existsAsFile())
        return nullptr;
    const auto key = clipAssetCacheKey(file);
    {
        const std::lock_guard<std::mutex> lock(assetCacheLock);
        if (auto cached = assetCache[key].lock())
            return cached;
    }

    // Decoded without any lock: a long file must not hold up other lookups.
    // The formats read WAV, AIFF, FLAC and Ogg Vorbis; a project may also hold
    // MP3 or AAC (a bundle keeps its audio as it was), which ffmpeg decodes.
    const auto opened = AnalysisAudioReader::open(engine.audioFormatManager, file);
    if (opened == nullptr)
        return nullptr;
    auto decoded = makeDecodedClipAudioAsset(opened->reader());
    if (decoded == nullptr)
        return nullptr;

    const std::lock_guard<std::mutex> lock(assetCacheLock);
    for (auto entry = assetCache.begin(); entry != assetCache.end();)
        entry = entry->second.expired() ? assetCache.erase(entry) : std::next(entry);
    auto& slot = assetCache[key];
    if (auto raced = slot.lock())
        return raced; // another caller decoded the same file meanwhile: first store wins
    slot = decoded;
    return decoded;
}

void ClipSlots::clearAssetCache()
{
    const std::lock_guard<std::mutex> lock(assetCacheLock);
    assetCache.clear();
}

} // namespace tramelo_engine

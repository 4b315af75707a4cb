#include "engine_plugin/clips/clip_slots.h"

#include "engine_plugin/engine/juce_engine.h"

namespace tramelo_engine
{

std::string ClipSlots::clipAssetCacheKey(const juce::File& file)
{
    return (file.getFullPathName() + "\n" + juce::String(file.getSize()) + "\n"
            + juce::String(file.getLastModificationTime().toMilliseconds()))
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
    const std::unique_ptr<juce::AudioFormatReader> reader(engine.audioFormatManager.createReaderFor(file));
    if (reader == nullptr)
        return nullptr;
    auto decoded = makeDecodedClipAudioAsset(*reader);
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

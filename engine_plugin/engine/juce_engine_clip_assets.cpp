/*
 * Shares decoded audio between clips that use the same file. The cache holds weak references, so
 * an asset lives only as long as someone outside the cache keeps it.
 */
#include "engine_plugin/engine/juce_engine.h"

namespace tramelo_engine
{

// Size and modification time are part of the key, so a file that is overwritten under the same
// path is decoded again.
std::string JuceEngine::clipAssetCacheKey(const juce::File& file)
{
    return (file.getFullPathName() + "\n" + juce::String(file.getSize()) + "\n"
            + juce::String(file.getLastModificationTime().toMilliseconds()))
        .toStdString();
}

std::shared_ptr<DecodedClipAudioAsset> JuceEngine::getOrDecodeClipAsset(const juce::File& file)
{
    if (! file.existsAsFile())
        return nullptr;
    const auto key = clipAssetCacheKey(file);
    {
        const std::lock_guard<std::mutex> lock(clipAssetCacheLock);
        if (auto cached = clipAssetCache[key].lock())
            return cached;
    }

    // Decoded without any lock: a long file must not hold up other lookups.
    const std::unique_ptr<juce::AudioFormatReader> reader(audioFormatManager.createReaderFor(file));
    if (reader == nullptr)
        return nullptr;
    auto decoded = makeDecodedClipAudioAsset(*reader);
    if (decoded == nullptr)
        return nullptr;

    const std::lock_guard<std::mutex> lock(clipAssetCacheLock);
    // Clears out assets that nobody holds, including the empty entry the lookup above made for
    // this key. The slot must therefore be fetched after this sweep.
    for (auto entry = clipAssetCache.begin(); entry != clipAssetCache.end();)
        entry = entry->second.expired() ? clipAssetCache.erase(entry) : std::next(entry);
    auto& slot = clipAssetCache[key];
    if (auto raced = slot.lock())
        return raced; // another caller decoded the same file meanwhile: first store wins
    slot = decoded;
    return decoded;
}

} // namespace tramelo_engine

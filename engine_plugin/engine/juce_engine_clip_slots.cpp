#include "engine_plugin/engine/juce_engine.h"

namespace tramelo_engine
{

const ClipSlot* JuceEngine::activeClipSlot(int clipIndex) const noexcept
{
    if (clipIndex < 0 || clipIndex >= static_cast<int>(clipSlots.size()))
        return nullptr;
    const auto& slot = clipSlots[static_cast<size_t>(clipIndex)];
    return slot.active ? &slot : nullptr;
}

double JuceEngine::getTrackDuration(int clipIndex)
{
    const std::lock_guard<std::recursive_mutex> lock(engineMutex);
    const auto* slot = activeClipSlot(clipIndex);
    return slot != nullptr ? slot->lengthSeconds : 0.0;
}

double JuceEngine::getCurrentPosition(int clipIndex)
{
    const std::lock_guard<std::recursive_mutex> lock(engineMutex);
    return activeClipSlot(clipIndex) != nullptr ? getTransportSeconds() : 0.0;
}

CompressorMeter JuceEngine::getClipCompressorMeter(int, int) noexcept
{
    return {};
}

} // namespace tramelo_engine

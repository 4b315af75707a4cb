#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

namespace tramelo_engine
{

// One clip as the routed schedule sees it.
struct RoutedClipItem
{
    std::int32_t clipId = -1;
    std::int32_t rowId = -1;
    bool isMidi = false;
    double startSeconds = 0.0;
    double endSeconds = 0.0;
    std::shared_ptr<juce::AudioProcessor> processor;
};

// A row's clips as published to the audio thread; immutable once published.
// The clip playback code builds and renders these; until then no row has one.
struct RowRoutedClipSchedule
{
    std::vector<RoutedClipItem> items;
};

// The message-thread index of one row's clips, kept by the clip operations.
struct RowClipIndex
{
    std::unordered_map<std::int64_t, std::vector<RoutedClipItem>> buckets;
    std::unordered_map<std::int32_t, RoutedClipItem> clipsById;
};

} // namespace tramelo_engine

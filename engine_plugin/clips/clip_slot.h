#pragma once

#include "engine_plugin/clips/midi_clip_note.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <cstdint>
#include <map>
#include <memory>
#include <unordered_map>
#include <vector>

namespace tramelo_engine
{

// The engine's record of one clip index: placement, mix, content and the
// clip's processor. Copying shares the processor and the node. The audio
// thread never reads slots: it plays what the routed schedule publishes.
struct ClipSlot
{
    bool active = false;
    bool installed = false;
    bool isMidi = false;
    bool muted = false;
    std::int32_t clipIndex = -1;
    std::int32_t rowId = 0;
    double startSeconds = 0.0;
    double lengthSeconds = 0.0;
    double inFileOffsetSeconds = 0.0;
    float pitchSemitones = 0.0f;
    bool reversed = false;
    double tempoRatio = 1.0;
    bool preservePitch = false;
    float gain = 2.0f;
    float extraGainLinear = 1.0f;
    float pan = 0.0f;
    double fadeInSeconds = 0.0;
    double fadeOutSeconds = 0.0;
    std::int32_t fadeCurve = 0;
    juce::String sourcePath;
    juce::String instrumentId;
    juce::String instrumentName;
    std::vector<MidiClipNote> notes;
    juce::NamedValueSet instrumentParams;
    double sourceTempoBpm = 120.0;
    std::int64_t loadRequestId = 0;
    juce::MemoryBlock hostedInstrumentState;
    // Read and written with the atomic shared-pointer operations.
    std::shared_ptr<juce::AudioProcessor> processor;
    juce::AudioProcessorGraph::Node::Ptr graphNode;
    std::vector<std::uint32_t> graphNodeIds;

    std::shared_ptr<juce::AudioProcessor> loadProcessor() const { return std::atomic_load(&processor); }
    void storeProcessor(std::shared_ptr<juce::AudioProcessor> next) { std::atomic_store(&processor, std::move(next)); }
    std::shared_ptr<juce::AudioProcessor> takeProcessor()
    {
        return std::atomic_exchange(&processor, std::shared_ptr<juce::AudioProcessor>());
    }
    bool hasNodes() const noexcept { return graphNode != nullptr || ! graphNodeIds.empty(); }
};

// The slots by clip index and each row's clip list (message thread, engine
// mutex). Only the indices in use hold a slot, so a large index costs one.
class ClipSlotTable
{
public:
    // Indices above this are refused.
    static constexpr int maximumClipIndex = 1048576;

    bool contains(int clipIndex) const noexcept { return slots.find(clipIndex) != slots.end(); }
    ClipSlot& operator[](int clipIndex) { return slots[clipIndex]; }
    const ClipSlot& operator[](int clipIndex) const { return slots.at(clipIndex); }
    // The slot when it holds a loaded clip, else null.
    ClipSlot* activeSlot(int clipIndex) noexcept
    {
        const auto found = slots.find(clipIndex);
        return found != slots.end() && found->second.active ? &found->second : nullptr;
    }
    const ClipSlot* activeSlot(int clipIndex) const noexcept { return const_cast<ClipSlotTable*>(this)->activeSlot(clipIndex); }
    // Makes an empty slot for the index unless it has one.
    void growToHold(int clipIndex);
    // One past the largest index with a slot.
    std::size_t size() const noexcept { return slots.empty() ? 0 : static_cast<std::size_t>(slots.rbegin()->first) + 1; }
    bool empty() const noexcept { return slots.empty(); }
    // In index order.
    std::map<int, ClipSlot>& all() noexcept { return slots; }

    // Each index at most once per row; a row without clips has no entry.
    void addToRow(std::int32_t rowId, int clipIndex);
    void removeFromRow(std::int32_t rowId, int clipIndex);
    std::vector<int> clipsOfRow(std::int32_t rowId) const;
    void forgetRow(std::int32_t rowId) { rowClipLists.erase(rowId); }

    void clear() noexcept
    {
        slots.clear();
        rowClipLists.clear();
    }

private:
    std::map<int, ClipSlot> slots;
    std::unordered_map<std::int32_t, std::vector<int>> rowClipLists;
};

} // namespace tramelo_engine

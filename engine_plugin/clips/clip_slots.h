#pragma once

#include "engine_plugin/clips/clip_slot.h"
#include "engine_plugin/clips/midi_clip_load.h"
#include "engine_plugin/clips/midi_clip_note.h"
#include "engine_plugin/engine/decoded_clip_audio_asset.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <unordered_map>
#include <vector>

namespace tramelo_engine
{

class JuceEngine;
class TimelineClipProcessorBase;

// The clips the engine holds, by clip index: loading audio and MIDI clips
// into their slots, their placement and mix, moving them between rows and
// taking them out again; the hosted instrument each row's clips share, and
// the decoded sources shared by every clip of one unchanged file.
//
// Message thread, under the engine mutex; the decoded-source cache has a
// small lock of its own and decodes outside it. Clip processors are built
// and prepared before the engine mutex is taken, and plug-in instruments
// load without it. The audio thread never reads a slot: it plays the
// processors the routed schedule publishes, and what a slot lets go of is
// retired by epoch.
class ClipSlots
{
public:
    using UpdateKind = juce::AudioProcessorGraph::UpdateKind;

    explicit ClipSlots(JuceEngine& owner) noexcept : engine(owner) {}
    ClipSlots(const ClipSlots&) = delete;
    ClipSlots& operator=(const ClipSlots&) = delete;

    // Audio clips. Loads answer 0 success, 1 invalid input, 2 missing media,
    // 3 resource exhausted, 4 internal failure.
    int loadClip(int clipIndex, int rowId, const juce::String& path, std::shared_ptr<DecodedClipAudioAsset> asset,
                 double startSeconds, double lengthSeconds, double inFileOffsetSeconds);
    int loadClipFromFile(int clipIndex, int rowId, const juce::String& path, double startSeconds,
                         double lengthSeconds, double inFileOffsetSeconds);
    // What a load's work answers, or the code for what it threw: 3 when
    // memory ran out, 4 for anything else.
    template <typename Work>
    static int answerOf(Work&& work) noexcept
    {
        try
        {
            return work();
        }
        catch (const std::bad_alloc&)
        {
            return 3;
        }
        catch (...)
        {
            return 4;
        }
    }
    int loadTrack(int index, const juce::String& path);
    bool removeTrack(int track) { return unloadClip(track); }
    bool unloadClip(int clipIndex);
    // The count unloaded, or -1 when any index names no loaded clip (nothing unloaded then).
    int unloadClips(const juce::Array<int>& clipIndices);
    // Setters ignore an index that names no loaded clip.
    void setClipGain(int clipIndex, float gain);
    void muteClip(int clipIndex, bool muted);
    void setClipExtraGainLinear(int clipIndex, float gain);
    void setClipPan(int clipIndex, float pan);
    void setClipFades(int clipIndex, double fadeInSeconds, double fadeOutSeconds, int curve);
    void setClipPitch(int clipIndex, float semitones);
    void setClipReversed(int clipIndex, bool reversed);
    void setClipStretchOptions(int clipIndex, double tempoRatio, bool preservePitch);
    bool setClipTime(int clipIndex, double startSeconds, double lengthSeconds, double inFileOffsetSeconds);
    // Each update a property set keyed like the channel's maps; answers the count applied.
    int updateClipTimelineBatch(const juce::Array<juce::var>& updates);
    int updateClipFadesBatch(const juce::Array<juce::var>& updates);
    // A row reference is a row id, or a row position when no row has that id.
    bool moveClipToRow(int clipIndex, int rowReference);
    // The single-clip API: 0 for an index that names no active clip slot.
    double getTrackDuration(int clipIndex);
    double getCurrentPosition(int clipIndex);

    // MIDI clips. Built-in instruments are prepared off the message thread
    // and installed on it; plug-in instruments load and install on the
    // message thread. A failed load or update answers false and leaves the
    // slot's current clip playing.
    bool prepareMidiClipLoad(const MidiClipLoadRequest& request);
    std::shared_ptr<PreparedMidiClipLoad> prepareBuiltInMidiClipLoad(const MidiClipLoadRequest& request);
    bool installMidiClipLoad(const std::shared_ptr<PreparedMidiClipLoad>& load);
    bool cancelMidiClipLoad(int clipIndex, std::int64_t loadRequestId);
    bool isMidiLoadCancelled(int clipIndex, std::int64_t loadRequestId) const
    {
        return midiLoadCancellations.isCancelled(clipIndex, loadRequestId);
    }
    bool updateMidiClipEvents(int clipIndex, const juce::String& instrumentId, const juce::String& instrumentName,
                              const std::vector<MidiClipNote>& notes, const juce::NamedValueSet& params,
                              double sourceTempoBpm);
    bool setMidiClipPluginState(int clipIndex, const juce::String& stateBase64);
    juce::NamedValueSet getWindowsHostedMidiDiagnostics(int clipIndex);
    // The clip processor of an instrument on a row: hosted plug-ins share the
    // row's instance (rowHostedInstruments). Loads without the engine mutex;
    // takes it only to read and update the row's instance.
    std::unique_ptr<juce::AudioProcessor> createMidiInstrumentForRow(const MidiClipLoadRequest& request,
                                                                     juce::String& error);

    // Decoded sources shared by every user of one unchanged file; any thread,
    // never under the engine mutex. Null when the file cannot be read.
    std::shared_ptr<DecodedClipAudioAsset> getOrDecodeClipAsset(const juce::File& file);
    std::shared_ptr<DecodedClipAudioAsset> getClipAsset(const juce::File& file) { return getOrDecodeClipAsset(file); }
    // Path, size and modification time: a rewritten file gets a new key.
    static std::string clipAssetCacheKey(const juce::File& file);
    void clearAssetCache();

    // The engine's side (engine mutex held).
    ClipSlotTable& table() noexcept { return slots; }
    // The slot at clipIndex when it is in use, else null.
    const ClipSlot* activeSlot(int clipIndex) const noexcept { return slots.activeSlot(clipIndex); }
    juce::AudioProcessor* getClipProcessor(const ClipSlot& slot) const;
    TimelineClipProcessorBase* getTimelineClipProcessor(const ClipSlot& slot) const;
    void addClipToRow(int rowId, int clipIndex);
    void removeClipFromRow(int rowId, int clipIndex);
    // Takes the clip out of the graph and drops its instrument automation
    // lanes; the caller rebuilds the automation snapshot and retires the
    // processor it returns.
    std::shared_ptr<juce::AudioProcessor> removeClipNodes(int clipIndex, UpdateKind updateKind);
    // Each row's hosted instrument: the processor that owns the plug-in
    // instance its clips share, never installed itself.
    std::unordered_map<std::int32_t, std::shared_ptr<juce::AudioProcessor>>& rowHostedInstruments() noexcept
    {
        return rowInstruments;
    }
    // Drops the cancelled load ids, as a newly constructed engine has none.
    void forgetMidiLoadCancellations() { midiLoadCancellations.forgetAll(); }

private:
    // The slot of a loaded clip with a processor, else null.
    ClipSlot* editableClipSlot(int clipIndex);
    // Resolves a row id, or failing that a row position, to a row id; -1 for neither.
    int resolveRowReference(int rowReference) const;
    // The row a clip installed for rowId goes to: that row, else the first
    // (rowId itself while there is no row; the install then makes one).
    int landingRowId(int rowId) const;
    // Moves the hosted-instrument clips of a timeline batch that change rows
    // as moveClipToRow does (a processor on the target row's instance, built
    // without the engine mutex). True for each update whose move failed.
    std::vector<bool> moveHostedClipsOfBatch(const juce::Array<juce::var>& updates);
    // Runs edit on the slot and clip processor of a loaded clip under the engine mutex.
    template <typename Edit>
    void editClip(int clipIndex, Edit&& edit);
    // Publishes processor into the clip's slot (filled by fill from the
    // slot's current record) and retires what the slot held. 0 success, 3
    // the row could not be made or the schedule not published (the slot is
    // as it was). Takes the locked engine mutex and unlocks it in between.
    int installClipProcessor(std::unique_lock<std::recursive_mutex>& lock, int clipIndex, int rowId,
                             std::shared_ptr<juce::AudioProcessor> processor,
                             const std::function<void(ClipSlot& fresh, const ClipSlot& current)>& fill);
    void requestGraphRebuildForClipNodes();
    // Binds the clip's instrument automation to the processor now in its
    // slot (engine mutex held); nothing when the clip has none.
    void rebindClipAutomation(int clipIndex);

    JuceEngine& engine;
    ClipSlotTable slots;
    std::unordered_map<std::int32_t, std::shared_ptr<juce::AudioProcessor>> rowInstruments;
    MidiLoadCancellations midiLoadCancellations;
    std::mutex assetCacheLock; // guards the map only, never held while decoding
    std::unordered_map<std::string, std::weak_ptr<DecodedClipAudioAsset>> assetCache;
};

} // namespace tramelo_engine

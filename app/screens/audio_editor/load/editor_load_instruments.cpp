// Hosted plug-in instruments during a project load: MIDI clips whose
// instrument instantiation was deferred get it near the end of the load,
// each one after another, with its restore entry and, when it fails, a load
// notice. The clip and its saved plug-in state stay either way.
#include "app/screens/audio_editor/load/editor_load.h"
#include "app/helpers/audio_project_persistence.h"
#include "app/screens/audio_editor/clip_operation_index.h"
#include "app/screens/audio_editor/clip_waveform_extractor.h"
#include "app/screens/audio_editor/clips/editor_clips.h"
#include "app/screens/audio_editor/editor_row_table.h"
#include "app/screens/audio_editor/editor_state_fields.h"
#include "app/screens/audio_editor/editor_state_objects.h"
#include "app/screens/audio_editor/notices/editor_notices.h"
#include "app/screens/audio_editor/project_model.h"
#include "app/screens/audio_editor/rows/editor_rows.h"
#include "app/screens/audio_editor/undo/editor_undo_history.h"
#include "app/screens/audio_editor/waveform_detail_provider.h"
#include "app/core/text_units.h"

#include <algorithm>
#include <utility>

namespace tramelo
{

// Stores the entry first and decides about redrawing second, so a status reported while the view
// is hidden or a load runs is kept and simply appears with the next rebuild. The deferred
// instrument restore calls this up to twice per clip, once for loading and once for the outcome.
void EditorLoad::setHostedPluginRestoreEntry(HostedPluginRestoreEntry entry)
{
    pluginRestoreEntries.set(std::move(entry));
    // A load rebuilds the editor once at its end.
    if (! isShown() || stateFields.startup.isProjectLoading)
        return;
    refreshEditorAndSettingsPopup();
}

// Three sources can answer yes, tried in order: the ids the load collected, the form of the id,
// then the hosted catalogue. The id is trimmed first, and one that is blank after trimming is
// never external.
bool EditorLoad::instrumentIdUsesExternalPlugin(const std::string& instrumentId) const
{
    const auto id = trimmed(instrumentId);
    if (id.empty())
        return false;
    if (stateFields.startup.externalPluginInstrumentIds.contains(id) || isThirdPartyPluginId(id))
        return true;
    const auto& catalogue = stateFields.desktopPlugins.desktopHostedInstrumentCatalog;
    // Catalogue entries are loose JSON, so types are checked before each get, which would throw on
    // a mismatch. An entry counts only with an equal string id and a boolean true flag; a missing
    // flag means no match.
    return std::any_of(catalogue.begin(), catalogue.end(), [&id](const Json& entry) {
        if (! entry.is_object())
            return false;
        const auto entryId = entry.find("id");
        const auto external = entry.find("isExternalPlugin");
        return entryId != entry.end() && entryId->is_string() && entryId->get<std::string>() == id && external != entry.end()
               && external->is_boolean() && external->get<bool>();
    });
}

bool EditorLoad::isKnownDesktopPluginId(const std::string& pluginId) const
{
    // The namespace qualifier is needed: unqualified, the name would find this one-argument member
    // and hide the free function.
    return tramelo::isKnownDesktopPluginId(pluginId, stateFields.desktopPlugins.desktopPlugins);
}

// All four conditions must hold, so before the plug-in scan has finished every id is turned down,
// even one already in the list.
bool EditorLoad::hostedInstrumentMayLoad(const std::string& instrumentId) const
{
    return ! stateFields.startup.unavailablePluginIds.contains(instrumentId)
           && stateObjects.platformCapabilities.externalPluginHosting && stateFields.desktopPlugins.desktopPluginsScanned
           && isKnownDesktopPluginId(instrumentId);
}

async::Task<> EditorLoad::restoreDeferredHostedInstrumentLoadsDuringProjectLoad(Alive alive)
{
    auto& deferred = stateFields.startup.deferredHostedInstrumentClips;
    if (deferred.empty())
        co_return;
    // Takes the set and leaves it empty, so a second run finds nothing to do.
    const auto wanted = std::exchange(deferred, {});
    // The loop awaits, and the project's clip list may change meanwhile; iterating a copy keeps
    // the iteration valid.
    const auto clips = openProject.clips;
    // Compares by object identity, not by id. A false answer ends the whole pass, not just the
    // current clip.
    const auto stillHere = [this, alive](const EditorClip& clip) {
        if (alive.isCancelled() || ! isShown())
            return false;
        return std::any_of(openProject.clips.begin(), openProject.clips.end(),
                           [&clip](const EditorClip& live) { return live.isSameObject(clip); });
    };

    for (const auto& clip : clips)
    {
        if (! stillHere(clip))
            co_return;
        // With wanted ids 7 and 9 and clips whose engine ids are 7, 8 and -1, only clip 7 goes on,
        // provided it is MIDI with an external instrument; 9 matches no clip and is dropped
        // without a notice.
        if (! clip->isMidi() || clip->engineClipId < 0 || ! wanted.contains(clip->engineClipId)
            || ! instrumentIdUsesExternalPlugin(clip->instrumentId))
            continue;

        const auto instrumentName = trimmed(clip->instrumentName);
        const auto displayName = instrumentName.empty() ? std::string("this instrument") : instrumentName;
        const auto key = hostedMidiInstrumentRestoreKey(*clip);
        if (const auto* entry = pluginRestoreEntries.find(key))
            setHostedPluginRestoreEntry(
                entry->copyWith("Restoring instrument from saved project state.", HostedPluginRestoreStatus::loading));

        const auto& instrumentId = clip->instrumentId;
        const bool mayLoad = hostedInstrumentMayLoad(instrumentId);
        bool restored = false;
        // When loading is not allowed or the hook is unset, restored stays false and the clip
        // takes the same failure path as a refused instantiation.
        if (mayLoad && editorClips.hooks().refreshMidiClipEngineNow)
        {
            auto refreshing = editorClips.hooks().refreshMidiClipEngineNow(
                clip, "Could not load " + displayName + " for live MIDI playback.");
            restored = co_await refreshing;
            if (! stillHere(clip))
                co_return;
        }

        // Looked up again rather than reusing the earlier pointer, since entries may have been
        // replaced or cleared during the await.
        if (const auto* entry = pluginRestoreEntries.find(key))
            setHostedPluginRestoreEntry(restored ? entry->copyWith("Restored successfully.", HostedPluginRestoreStatus::loaded)
                                                 : entry->copyWith("The instrument plugin could not be instantiated on this computer.",
                                                                   HostedPluginRestoreStatus::failed));
        if (restored)
            continue;
        loadIssues.push_back({ ProjectLoadIssueType::missingPlugin, "Instrument Plugin Missing",
                               displayName + " (" + instrumentId + ")\n"
                                   + "The MIDI clip and saved plugin state were kept, but the live instrument could not be restored." });
        services.refreshProjectSettingsView();
    }
}

} // namespace tramelo

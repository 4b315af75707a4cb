/*
 * Gives tests a way into the editor's save operations by forwarding calls to the object save()
 * returns or, for the source-write requirement and the worker's write gate, to the state itself.
 * It keeps no state of its own, and the tasks it hands back are the ones the editor made, so a
 * test has to run the loop to see them end.
 */
#pragma once

#include "app/screens/audio_editor/audio_editor_screen_state2.h"

namespace tramelo
{

struct EditorSaveTestAccess
{
    static void markProjectDirty(AudioEditorScreenState2& state, bool immediate = false) { state.save().markProjectDirty(immediate); }
    // The default of one second converts to 1000 ms without loss.
    static void scheduleProjectAutosave(AudioEditorScreenState2& state, std::chrono::milliseconds debounce = std::chrono::seconds(1))
    {
        state.save().scheduleProjectAutosave(debounce);
    }
    static async::Task<> performAutosaveWrite(AudioEditorScreenState2& state) { return state.save().performAutosaveWrite(); }
    static async::Task<> saveProject(AudioEditorScreenState2& state, EditorSaveOptions options = {})
    {
        return state.save().saveProject(options);
    }
    static void requireProjectSourceWrite(AudioEditorScreenState2& state) { state.requireProjectSourceWrite(); }
    static std::function<void()> workerWriteGate(const AudioEditorScreenState2& state) { return state.workerWriteGate(); }
    static void requestLocalVersionSnapshot(AudioEditorScreenState2& state, std::chrono::seconds interval, ProjectVersionReason reason)
    {
        state.save().requestLocalVersionSnapshot(interval, reason);
    }
    static async::Task<std::optional<std::string>> ensureProjectAudioFolderPath(AudioEditorScreenState2& state)
    {
        return state.save().ensureProjectAudioFolderPath();
    }
    static async::Task<std::optional<std::string>> ensureUserSampleDropFolderPath(AudioEditorScreenState2& state)
    {
        return state.save().ensureUserSampleDropFolderPath();
    }
};

} // namespace tramelo

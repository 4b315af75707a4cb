/*
 * Lets tests drive and query the editor's automatic cloud save, and its view of the app's
 * lifecycle, through one stateless set of static functions. Each takes the editor state and passes
 * the call straight to the object inside it, so a result, or the task to await, is that object's
 * own.
 */
#pragma once

#include "app/screens/audio_editor/audio_editor_screen_state2.h"

namespace tramelo
{

struct EditorCloudAutoSaveTestAccess
{
    using State = AudioEditorScreenState2;
    static bool canPrepareEditorAutoSave(const State& state, bool exiting = false) { return state.editorCloudAutoSave.canPrepareEditorAutoSave(exiting); }
    static void scheduleEditorAutoSave(State& state) { state.editorCloudAutoSave.scheduleEditorAutoSave(); }
    static void quiesceEditorAutoPreparation(State& state) { state.editorCloudAutoSave.quiesceEditorAutoPreparation(); }
    static async::Task<> refreshEditorDeviceDraftStatus(State& state) { return state.editorCloudAutoSave.refreshEditorDeviceDraftStatus(); }
    static bool cloudAutoSaveTimerArmed(const State& state) { return state.editorCloudAutoSave.timerArmed(); }
    static void observeAppLifecycle(State& state) { state.appLifecycle().observe(); }
    static async::Task<> awaitEditorForeground(State& state) { return state.appLifecycle().awaitForeground(); }
};

} // namespace tramelo

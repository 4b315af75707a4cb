#pragma once

// What the application's going to the background and coming back asks of
// the editor's other services. The lifecycle itself comes from the screen
// (its window). The editor state binds the transport's hooks and the
// microphone permission's; the comments', the assistant chat's and the
// shared access refresh stay unset until those are built, and a change of
// the lifecycle then skips them.

#include "app/screens/audio_editor/editor_hook_merge.h"

#include <functional>

namespace tramelo
{
namespace ui
{
class AppLifecycle;
}

struct EditorAppLifecycleHooks
{
    // The application's lifecycle the editor observes (null: none; the
    // application then counts as in the foreground throughout).
    ui::AppLifecycle* appLifecycle = nullptr;

    // Leaving the foreground.
    std::function<void()> releaseTransportTicker {};
    std::function<void()> flushCommentDrafts {};
    // Coming back.
    std::function<void()> refreshMicrophonePermission {};
    std::function<void()> resumeCloudComments {};
    std::function<void()> refreshAiChatConnection {};
    std::function<void()> refreshSharedProjectAccess {};
    std::function<void()> tryResumeDeferredPlayback {};

    // The bottom inset of the editor's view, taken by an on-screen keyboard
    // (unset: none, as on the desktop).
    std::function<double()> bottomViewInset {};
    // The comments' answer to the keyboard: dismisses the draft when the
    // keyboard was dismissed, then refreshes them (unset: no comments).
    std::function<void(bool keyboardDismissed)> commentsKeyboardChanged {};

    // Takes each hook the other set, keeping this one's where it set none.
    void takeSetFrom(EditorAppLifecycleHooks other)
    {
        if (other.appLifecycle != nullptr)
            appLifecycle = other.appLifecycle;
        takeIfSet(releaseTransportTicker, std::move(other.releaseTransportTicker));
        takeIfSet(flushCommentDrafts, std::move(other.flushCommentDrafts));
        takeIfSet(refreshMicrophonePermission, std::move(other.refreshMicrophonePermission));
        takeIfSet(resumeCloudComments, std::move(other.resumeCloudComments));
        takeIfSet(refreshAiChatConnection, std::move(other.refreshAiChatConnection));
        takeIfSet(refreshSharedProjectAccess, std::move(other.refreshSharedProjectAccess));
        takeIfSet(tryResumeDeferredPlayback, std::move(other.tryResumeDeferredPlayback));
        takeIfSet(bottomViewInset, std::move(other.bottomViewInset));
        takeIfSet(commentsKeyboardChanged, std::move(other.commentsKeyboardChanged));
    }
};

} // namespace tramelo

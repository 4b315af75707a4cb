#pragma once

// What the projects screen hands the editor route, and what the route gives
// back when the editor closes. The route itself is supplied by the window
// (a seam); the application's pushes the editor's screen.

#include "embedding/async/task.h"

#include <filesystem>
#include <functional>
#include <optional>

namespace tramelo
{

class AuthService;

enum class AudioEditorExitAction
{
    openLatest
};

enum class AudioEditorInitialAction
{
    saveCopy,
    exportMp3
};

struct ProjectEditorHandOff
{
    std::filesystem::path folder;
    bool sharedCache = false;
    std::optional<AudioEditorInitialAction> initialAction;
    // The signed-in account's service the editor binds to; none when signed out.
    AuthService* auth = nullptr;
};

// Pushes the editor and completes when it closes, with its exit action.
using ProjectEditorRoutePusher = std::function<async::Task<std::optional<AudioEditorExitAction>>(ProjectEditorHandOff)>;

} // namespace tramelo

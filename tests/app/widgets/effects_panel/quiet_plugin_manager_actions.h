#pragma once

#include "app/widgets/effects_panel/plugin_manager_dialog.h"

namespace tramelo::testing
{

// Plug-in manager actions that do nothing and finish at once, over an empty
// catalogue; a test replaces the ones it watches.
inline widgets::DesktopPluginManagerActions quietPluginManagerActions()
{
    return {
        .read = [] { return widgets::DesktopPluginManagerState {}; },
        .rescan = [] {},
        .cancelRescan = [] {},
        .toggleFavorite = [](std::string) { return async::Task<>::completed(); },
        .toggleHidden = [](std::string) { return async::Task<>::completed(); },
        .addFolder = [] { return async::Task<>::completed(); },
        .removeFolder = [](std::string) { return async::Task<>::completed(); },
        .close = [] {},
    };
}

} // namespace tramelo::testing

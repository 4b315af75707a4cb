#pragma once

#include "app/screens/audio_editor/plugins/plugin_folder_chooser.h"
#include "embedding/async/completer.h"

#include <deque>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tramelo::testing
{

// A folder chooser that keeps the titles it was shown with and answers when the test says.
class ScriptedPluginFolderChooser final : public PluginFolderChooser
{
public:
    async::Task<std::optional<std::filesystem::path>> chooseFolder(std::string title) override
    {
        titles.push_back(std::move(title));
        async::Completer<std::optional<std::filesystem::path>> answer("plug-in folder chooser");
        pending.push_back(answer);
        return answer.task();
    }

    // Answers the oldest open request.
    void answer(std::optional<std::filesystem::path> folder)
    {
        auto oldest = pending.front();
        pending.pop_front();
        oldest.complete(std::move(folder));
    }

    std::vector<std::string> titles;
    std::deque<async::Completer<std::optional<std::filesystem::path>>> pending;
};

} // namespace tramelo::testing

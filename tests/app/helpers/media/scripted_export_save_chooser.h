#pragma once

#include "app/helpers/media/export_save_dialog.h"
#include "embedding/async/completer.h"

#include <deque>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tramelo::testing
{

// A save chooser that keeps what it was asked and answers when the test says.
class ScriptedExportSaveChooser final : public ExportSaveChooser
{
public:
    async::Task<std::optional<std::filesystem::path>> chooseSavePath(std::string title, std::string suggestedFileName) override
    {
        asked.emplace_back(std::move(title), std::move(suggestedFileName));
        async::Completer<std::optional<std::filesystem::path>> answer("save chooser");
        pending.push_back(answer);
        return answer.task();
    }

    // Answers the oldest open question.
    void answer(std::optional<std::filesystem::path> path)
    {
        auto next = pending.front();
        pending.pop_front();
        next.complete(std::move(path));
    }

    std::vector<std::pair<std::string, std::string>> asked;
    std::deque<async::Completer<std::optional<std::filesystem::path>>> pending;
};

} // namespace tramelo::testing

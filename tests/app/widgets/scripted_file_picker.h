#pragma once

#include "app/widgets/kit_file_picker.h"
#include "embedding/async/completer.h"

#include <deque>
#include <exception>
#include <filesystem>
#include <optional>
#include <string>

namespace tramelo::testing
{

// A file or folder picker that stays open until the test answers it;
// answers queued in refusals make a request fail at once instead.
class ScriptedFilePicker final : public FilePicker
{
public:
    using Picked = std::optional<std::filesystem::path>;

    async::Task<Picked> pickFile(std::string title) override
    {
        ++opened;
        lastTitle = std::move(title);
        if (! refusals.empty())
        {
            auto refusal = refusals.front();
            refusals.pop_front();
            return async::Task<Picked>::failed(refusal);
        }
        pending = async::Completer<Picked>("scripted picker", false);
        return pending->task();
    }

    async::Task<Picked> pickFolder(std::string title) override { return pickFile(std::move(title)); }

    void answer(Picked picked)
    {
        if (pending.has_value())
            std::exchange(pending, std::nullopt)->complete(std::move(picked));
    }

    int opened = 0;
    std::string lastTitle;
    std::deque<std::exception_ptr> refusals;

private:
    std::optional<async::Completer<Picked>> pending;
};

} // namespace tramelo::testing

#pragma once

#include "app/helpers/media/desktop_file_actions.h"
#include "app/screens/audio_editor/export/export_success_screen.h"
#include "tests/app/helpers/media/scripted_preview_player.h"

#include <cmath>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace tramelo::testing
{

// The desktop's programs as a recording: each argument vector, and the exit
// code the test gives for its program (none: not installed).
class RecordingDesktopPrograms
{
public:
    DesktopFileActions::ProgramRunner runner()
    {
        return [this](const std::vector<std::string>& arguments) -> std::optional<int> {
            const std::lock_guard lock(mutex);
            calls.push_back(arguments);
            const auto found = exitCodes.find(arguments.front());
            return found == exitCodes.end() ? std::optional<int>(0) : found->second;
        };
    }

    std::vector<std::vector<std::string>> recorded()
    {
        const std::lock_guard lock(mutex);
        return calls;
    }

    // A program's exit code; none as if it were not installed. 0 for any other.
    std::map<std::string, std::optional<int>> exitCodes;

private:
    std::mutex mutex;
    std::vector<std::vector<std::string>> calls;
};

// A fixed waveform that is not flat: a slow swell with a ripple.
inline std::vector<double> fixedExportWaveform()
{
    std::vector<double> bars;
    for (int i = 0; i < 96; ++i)
        bars.push_back(0.2 + 0.6 * std::abs(std::sin(i * 0.11)) + 0.15 * std::abs(std::sin(i * 0.9)));
    return bars;
}

// The success views on doubles: players that play nothing (the last one
// made is kept), the fixed waveform and recorded desktop programs.
struct ExportSuccessDoubles
{
    std::shared_ptr<RecordingDesktopPrograms> programs = std::make_shared<RecordingDesktopPrograms>();
    std::shared_ptr<std::vector<std::shared_ptr<ScriptedPreviewPlayer>>> players
        = std::make_shared<std::vector<std::shared_ptr<ScriptedPreviewPlayer>>>();

    std::shared_ptr<const ExportSuccessServices> services() const
    {
        auto made = std::make_shared<ExportSuccessServices>();
        made->preview.makePlayer = [players = players]() -> std::shared_ptr<SamplePreviewPlayer> {
            players->push_back(std::make_shared<ScriptedPreviewPlayer>());
            return players->back();
        };
        made->preview.extractWaveform = [](std::filesystem::path) {
            return async::Task<std::vector<double>>::completed(fixedExportWaveform());
        };
        made->fileActions = std::make_shared<DesktopFileActions>(programs->runner());
        return made;
    }
};

} // namespace tramelo::testing

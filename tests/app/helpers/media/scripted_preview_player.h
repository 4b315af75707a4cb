#pragma once

#include "app/helpers/media/sample_preview_player.h"
#include "embedding/async/completer.h"

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace tramelo::testing
{

// A preview player that plays nothing: it records what it was asked, fails or
// holds a load when told to, and its play lasts until stop() or finishPlaying().
class ScriptedPreviewPlayer final : public SamplePreviewPlayer
{
public:
    async::Task<> load(std::filesystem::path file) override
    {
        calls.push_back("load " + file.filename().string());
        if (failNextLoad.has_value())
        {
            const auto message = *std::exchange(failNextLoad, std::nullopt);
            return async::Task<>::failed(std::make_exception_ptr(std::runtime_error(message)));
        }
        loaded = file;
        if (holdLoads)
        {
            heldLoads.emplace_back("scripted load", false);
            return heldLoads.back().task();
        }
        return async::Task<>::completed();
    }

    async::Task<> seek(std::chrono::milliseconds position) override
    {
        calls.push_back("seek " + std::to_string(position.count()));
        return async::Task<>::completed();
    }

    async::Task<> play() override
    {
        calls.push_back("play");
        playback = async::Completer<>("scripted playback");
        stateValue.setValue({ true, false });
        return playback->task();
    }

    async::Task<> pause() override { return async::Task<>::completed(); }
    async::Task<> resume() override { return async::Task<>::completed(); }

    async::Task<> stop() override
    {
        calls.push_back("stop");
        stateValue.setValue({ false, false });
        if (playback.has_value())
            std::exchange(playback, std::nullopt)->complete();
        if (holdStops)
        {
            heldStops.emplace_back("scripted stop", false);
            return heldStops.back().task();
        }
        return async::Task<>::completed();
    }

    // The file plays to its end.
    void finishPlaying()
    {
        stateValue.setValue({ false, true });
        if (playback.has_value())
            std::exchange(playback, std::nullopt)->complete();
    }

    std::vector<std::string> calls;
    std::optional<std::filesystem::path> loaded;
    std::optional<std::string> failNextLoad;
    // Loads then wait until the test settles them (in heldLoads, oldest first).
    bool holdLoads = false;
    std::vector<async::Completer<>> heldLoads;
    // Likewise for stops.
    bool holdStops = false;
    std::vector<async::Completer<>> heldStops;

private:
    std::optional<async::Completer<>> playback;
};

} // namespace tramelo::testing

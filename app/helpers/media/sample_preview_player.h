#pragma once

// The application's one audio-file player for short previews (sample
// auditions, render previews): loading a file replaces whatever was loaded.
// Message thread only; its notifications fire there.

#include "app/ui/change_notifier.h"
#include "embedding/async/task.h"

#include <chrono>
#include <filesystem>

namespace tramelo
{

struct SamplePreviewState
{
    bool playing = false;
    // The loaded file played to its end.
    bool completed = false;

    bool operator==(const SamplePreviewState&) const = default;
};

class SamplePreviewPlayer
{
public:
    virtual ~SamplePreviewPlayer() = default;

    // Fails when the file cannot be played.
    virtual async::Task<> load(std::filesystem::path file) = 0;
    virtual async::Task<> seek(std::chrono::milliseconds position) = 0;
    // Finishes when the playback ends or is stopped.
    virtual async::Task<> play() = 0;
    virtual async::Task<> pause() = 0;
    virtual async::Task<> resume() = 0;
    virtual async::Task<> stop() = 0;

    // Listened to by the editor and the browser; only the player sets them.
    ui::ValueNotifier<std::chrono::milliseconds>& position() noexcept { return positionValue; }
    ui::ValueNotifier<std::chrono::milliseconds>& duration() noexcept { return durationValue; }
    ui::ValueNotifier<SamplePreviewState>& state() noexcept { return stateValue; }

protected:
    ui::ValueNotifier<std::chrono::milliseconds> positionValue { std::chrono::milliseconds(0) };
    ui::ValueNotifier<std::chrono::milliseconds> durationValue { std::chrono::milliseconds(0) };
    ui::ValueNotifier<SamplePreviewState> stateValue;
};

} // namespace tramelo

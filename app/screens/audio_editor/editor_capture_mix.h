#pragma once

// Capture of the whole mix into the project: the engine renders every row,
// group and master with its processing to a WAV in the project's audio
// folder, which becomes one clip at the start of a new last row "Mix
// Capture". The capture deck's "Capture DAW Output" runs it. Message thread only.

#include "embedding/async/cancellation_token.h"
#include "embedding/async/task.h"

#include <cstdint>
#include <filesystem>
#include <functional>

namespace tramelo
{

class EditorClips;
class EditorExport;
class EditorNotices;
class EditorRowCommands;
class ProjectAudioFileHolds;
class ProjectFolderRenders;
struct EditorStateFields;
struct ProjectModel;

class EditorCaptureMix
{
public:
    static constexpr int sampleRate = 48000;
    static constexpr int wavBitDepth = 24;

    // The open session the capture reads and changes; owned by the editor.
    struct Session
    {
        ProjectModel& project;
        EditorStateFields& fields;
        EditorNotices& notices;
        EditorExport& exporter;
        EditorRowCommands& rowCommands;
        EditorClips& clips;
        ProjectFolderRenders& folderRenders;
        // Where the render's file is held until its clip has joined.
        ProjectAudioFileHolds& fileHolds;
        // The editor's lifetime: a capture left waiting after it ends as Cancelled.
        async::CancellationToken alive;
    };

    // Every service is required: a missing one throws std::invalid_argument.
    struct Services
    {
        std::function<bool()> canMutateProject;
        // Another operation of the capture deck (bounce, freeze, clean-up) runs.
        std::function<bool()> captureDeckBusy;
        // A state update, then the editor's rebuild.
        std::function<void(std::function<void()> update)> refresh;
        std::function<std::filesystem::path()> projectDir;
        std::function<std::int64_t()> nowMicros;   // wall clock, microseconds since the epoch
        std::function<void()> scheduleProjectAutosave;
    };

    EditorCaptureMix(Session session, Services services);
    EditorCaptureMix(const EditorCaptureMix&) = delete;
    EditorCaptureMix& operator=(const EditorCaptureMix&) = delete;

    // Renders the mix and places it on a new row. It fails only as Cancelled
    // when the editor went: any other failure ends the capture and goes to
    // the debug sink, so the deck's button may start it and forget it.
    async::Task<> handleCaptureMixToTimeline();
    bool isRunning() const noexcept { return running; }

private:
    using Alive = async::CancellationToken;
    async::Task<> captureBody(Alive alive);
    // The token among the parameters ends the render's steps with the editor.
    async::Task<> renderAndPlace(Alive alive);
    void setRunning(bool value);

    Session session;
    Services services;
    bool running = false;
};

} // namespace tramelo

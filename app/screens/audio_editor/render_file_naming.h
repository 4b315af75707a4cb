#pragma once

// The naming of a render's file that the user asked for (a glue, a mix
// capture), awaited where the notices live. A naming that fails tells that
// user with the operation's own notice, and the failure goes on to the
// caller, whose log has it; an editor that went meanwhile (alive cancelled)
// is told nothing, and the naming ends cancelled. Then the measuring of what
// the render wrote.

#include "embedding/async/cancellation_token.h"
#include "embedding/async/task.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace tramelo
{

class EditorNotices;

async::Task<std::filesystem::path> renderFileNamedOrTold(async::Task<std::filesystem::path> naming, async::CancellationToken alive,
                                                         EditorNotices& notices, std::string failedNotice);

// What a render wrote: no regular file at the path (a render that wrote
// nothing, or a folder in its place), a file with no audio after its header,
// or audio. The engine's WAV header is longer than the bare 44 bytes (it
// keeps room for the 64-bit form), so a render of no frames is told by where
// its data chunk ends, not by its size alone. Reads the disk: worker-side.
enum class RenderedFile
{
    missing,
    empty,
    audio
};
RenderedFile measureRender(const std::filesystem::path& path);

// Removes a render that no clip took, on a worker. The engine answers the
// path it wrote: only a file of the audio folder whose name starts with the
// operation's prefix is ever removed.
async::Task<> removeUnusedRender(std::filesystem::path rendered, std::filesystem::path audioFolder, std::string prefix);

// The engine's render for an operation that may end, its editor gone,
// before a clip takes the file. The engine renders on regardless, and what
// it writes then is named by nothing: abandon() removes it, as above, once
// the render has ended. Message thread only.
class AbandonableRender
{
public:
    AbandonableRender(std::filesystem::path target, std::filesystem::path audioFolder, std::string prefix);

    // The engine call to hand to the render queue.
    std::function<async::Task<std::string>()> wrap(std::function<async::Task<std::string>()> render) const;
    void abandon() const;

private:
    struct State;
    std::shared_ptr<State> state;
};

} // namespace tramelo

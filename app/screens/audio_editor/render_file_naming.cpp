/*
 * Deals with the files that renders leave on disk: it reports a failed naming, sorts what was
 * written into missing, empty or audio, and deletes results that nobody took. AbandonableRender
 * shares one State with the callable it wraps. The start of the render and abandon() may come in
 * either order, and whichever comes second arranges the removal.
 */
#include "app/screens/audio_editor/render_file_naming.h"

#include "app/core/text_units.h"
#include "app/helpers/media/pcm_wav_reader.h"
#include "app/screens/audio_editor/notices/editor_notices.h"
#include "embedding/async/async_error.h"
#include "embedding/async/run_detached.h"
#include "embedding/async/run_on_worker.h"

#include <system_error>
#include <utility>

namespace tramelo
{
namespace
{
// A WAV of no more than the canonical header holds no audio, whatever it says.
constexpr std::uintmax_t bareWavHeaderBytes = 44;
} // namespace

async::Task<std::filesystem::path> renderFileNamedOrTold(async::Task<std::filesystem::path> naming,
                                                         [[maybe_unused]] async::CancellationToken alive, EditorNotices& notices,
                                                         std::string failedNotice)
{
    // The wait checks alive before either way out: a naming that failed
    // after its editor went ends cancelled, before the notice.
    try
    {
        co_return co_await naming;
    }
    catch (const async::Cancelled&)
    {
        // Caught ahead of the catch-all so that a cancellation passes through without a notice.
        throw;
    }
    catch (...)
    {
        notices.showSmallNotice(failedNotice);
        throw;
    }
}

RenderedFile measureRender(const std::filesystem::path& path)
{
    std::error_code error;
    // The error_code overloads report a failure instead of throwing, so an unreadable path counts
    // as missing. The second check covers a file that disappears between the two calls.
    if (! std::filesystem::is_regular_file(path, error))
        return RenderedFile::missing;
    const auto size = std::filesystem::file_size(path, error);
    if (error)
        return RenderedFile::missing;
    // The size is tested first: a file of 44 bytes is empty without being opened, and one of 45
    // has its contents examined.
    return size <= bareWavHeaderBytes || wavFileHoldsNoAudio(path) ? RenderedFile::empty : RenderedFile::audio;
}

async::Task<> removeUnusedRender(std::filesystem::path rendered, std::filesystem::path audioFolder, std::string prefix)
{
    // The comparison is on path text only and resolves no links. A file in a subfolder does not
    // match, and audioFolder must come without a trailing separator or nothing matches.
    if (rendered.lexically_normal().parent_path() != audioFolder.lexically_normal()
        || rendered.filename().string().rfind(prefix, 0) != 0)
        return async::Task<>::completed();
    return async::runOnWorker("unused render removal", [rendered] {
        std::error_code ignored;
        std::filesystem::remove(rendered, ignored);
    });
}

struct AbandonableRender::State
{
    std::filesystem::path target;
    std::filesystem::path audioFolder;
    std::string prefix;
    std::optional<async::Task<std::string>> engine;
    bool abandoned = false;

    void removeWhenWritten() const
    {
        // The callback takes copies of the fields, not the State: the State holds the task, and a
        // callback holding the State would tie the two together in a cycle.
        engine->onComplete([target = target, audioFolder = audioFolder, prefix = prefix](const async::Outcome<std::string>& outcome) {
            // A render that failed left nothing under the name.
            if (! outcome.succeeded())
                return;
            // A blank answer falls back to the path the render was asked to write.
            const auto written = trimmed(outcome.value());
            async::runDetached(removeUnusedRender(written.empty() ? target : std::filesystem::path(written), audioFolder, prefix));
        });
    }
};

AbandonableRender::AbandonableRender(std::filesystem::path target, std::filesystem::path audioFolder, std::string prefix)
    : state(std::make_shared<State>())
{
    state->target = std::move(target);
    state->audioFolder = std::move(audioFolder);
    state->prefix = std::move(prefix);
}

std::function<async::Task<std::string>()> AbandonableRender::wrap(std::function<async::Task<std::string>()> render) const
{
    return [state = state, render = std::move(render)] {
        auto engine = render();
        state->engine = engine;
        // Abandoned before the render began: there was no task to attach to then, so the removal
        // is attached now.
        if (state->abandoned)
            state->removeWhenWritten();
        return engine;
    };
}

void AbandonableRender::abandon() const
{
    // A second call returns here, so the removal is not attached twice.
    if (std::exchange(state->abandoned, true))
        return;
    if (state->engine.has_value())
        state->removeWhenWritten();
}

} // namespace tramelo

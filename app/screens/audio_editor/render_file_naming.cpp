#include "app/screens/audio_editor/render_file_naming.h"

#include "app/screens/audio_editor/notices/editor_notices.h"
#include "embedding/async/async_error.h"
#include "embedding/async/run_on_worker.h"

#include <system_error>

namespace tramelo
{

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
        throw;
    }
    catch (...)
    {
        notices.showSmallNotice(failedNotice);
        throw;
    }
}

std::optional<std::uintmax_t> regularFileSize(const std::filesystem::path& path)
{
    std::error_code error;
    if (! std::filesystem::is_regular_file(path, error))
        return std::nullopt;
    const auto size = std::filesystem::file_size(path, error);
    return error ? std::nullopt : std::optional(size);
}

async::Task<> removeUnusedRender(std::filesystem::path rendered, std::filesystem::path audioFolder, std::string prefix)
{
    if (rendered.lexically_normal().parent_path() != audioFolder.lexically_normal()
        || rendered.filename().string().rfind(prefix, 0) != 0)
        return async::Task<>::completed();
    return async::runOnWorker("unused render removal", [rendered] {
        std::error_code ignored;
        std::filesystem::remove(rendered, ignored);
    });
}

} // namespace tramelo

#include "app/screens/audio_editor/render_file_naming.h"

#include "app/screens/audio_editor/notices/editor_notices.h"
#include "embedding/async/async_error.h"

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

} // namespace tramelo

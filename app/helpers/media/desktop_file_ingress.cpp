/*
 * Passes drag events from a publisher to its subscribers through one process-wide stream, and
 * sorts paths into audio files and project bundles. Publishing and listening meet only in hub(),
 * so neither side needs a reference to the other. Sorting paths touches no shared state.
 */
#include "app/helpers/media/desktop_file_ingress.h"

#include "app/helpers/media/audio_file_extensions.h"
#include "app/helpers/project_library/project_bundle_path.h"
#include "embedding/async/broadcast_stream.h"

#include <algorithm>

namespace tramelo
{
namespace
{
struct Hub
{
    async::BroadcastStream<DesktopFileDragEvent> dragSession;
};

// Built on the first call, so it does not depend on the order in which other source files
// initialise their statics.
Hub& hub()
{
    static Hub instance;
    return instance;
}

} // namespace

std::vector<DesktopFileDropItem> DesktopFileDragEvent::audioItems() const
{
    std::vector<DesktopFileDropItem> audio;
    std::copy_if(items.begin(), items.end(), std::back_inserter(audio),
                 [](const DesktopFileDropItem& item) { return item.kind == DesktopFileDropKind::audio; });
    return audio;
}

bool DesktopFileDragEvent::hasAudio() const
{
    return std::any_of(items.begin(), items.end(), [](const DesktopFileDropItem& item) { return item.kind == DesktopFileDropKind::audio; });
}

async::Subscription DesktopFileIngressService::listenToDragSession(std::function<void(const DesktopFileDragEvent&)> onEvent)
{
    return hub().dragSession.subscribe(std::move(onEvent));
}

void DesktopFileIngressService::publishDragEvent(DesktopFileDragEvent event)
{
    hub().dragSession.add(std::move(event));
}

std::vector<DesktopFileDropItem> DesktopFileIngressService::itemsForPaths(const std::vector<std::string>& paths)
{
    std::vector<DesktopFileDropItem> items;
    for (const auto& path : paths)
    {
        // The audio test wins when both would match. Order and duplicates are kept: an audio path,
        // one matching neither test and a bundle give two items.
        if (isKnownAudioFileExtension(path))
            items.push_back({ path, DesktopFileDropKind::audio });
        else if (isProjectBundlePath(path))
            items.push_back({ path, DesktopFileDropKind::tramelo });
    }
    return items;
}

} // namespace tramelo

#pragma once

// Files dragged onto the editor from the desktop's file manager: while audio
// files hover over the timeline it shows where they would land; a drop
// imports them (one row each, downwards from the row under the pointer, all
// at the time under it) and points project bundles to Home. Drops that come
// while the project is still opening wait for the editor to be ready. A part
// of the clips area; message thread only.

#include "app/helpers/media/desktop_file_ingress.h"
#include "app/screens/audio_editor/timeline/timeline_callbacks.h"
#include "app/ui/change_notifier.h"
#include "embedding/async/cancellation_token.h"
#include "embedding/async/subscription.h"
#include "embedding/async/task.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tramelo
{

class AudioCanvasTimelineController;
class EditorClips;
class EditorNotices;
class EditorRows;
struct EditorStateFields;
struct ProjectModel;

class EditorDesktopDrops
{
public:
    struct Session
    {
        ProjectModel& project;
        EditorStateFields& fields;
        EditorNotices& notices;
        EditorRows& rows;
        EditorClips& clips;
        async::CancellationToken alive;
    };

    // Every service is required: a missing one throws std::invalid_argument.
    struct Services
    {
        std::function<bool()> isShown {};
        std::function<bool()> canMutateProject {};
        std::function<void()> refreshAudioEditorView {};
        // The shown timeline's controller; none while no timeline is shown.
        std::function<AudioCanvasTimelineController*()> timelineController {};
    };

    // Listens to the desktop's drags from now on.
    EditorDesktopDrops(Session session, Services services);
    ~EditorDesktopDrops();

    EditorDesktopDrops(const EditorDesktopDrops&) = delete;
    EditorDesktopDrops& operator=(const EditorDesktopDrops&) = delete;

    // True while a drag of audio files is over the editor: the timeline's
    // controls let such a drag pass, and its end clears the preview.
    const ui::ValueNotifier<bool>& sampleDragNotifier() const noexcept { return dragging; }
    // The first hovering audio file, with its length once it is known.
    const std::optional<SampleDragData>& desktopDragData() const noexcept { return dragData; }

    // One event of a drag; a drop completes when its files are in.
    async::Task<> handleDesktopFinderDragEvent(DesktopFileDragEvent event);
    // The drops that waited for the project, in order; called once the
    // editor has completed its start.
    async::Task<> flushPendingDesktopFinderDrops();

private:
    static Services required(Services services);
    bool readyForDrops() const;
    void handleDesktopFinderDragHover(const DesktopFileDragEvent& event);
    void clearDesktopFinderDragPreview();
    async::Task<> handleDesktopFinderDragDrop(DesktopFileDragEvent event, async::CancellationToken alive);
    async::Task<> handleDesktopFinderDropBatch(std::vector<DesktopFileDropItem> items, std::optional<std::int64_t> dropRow,
                                               std::optional<double> dropTimeMs, bool skipAudio, async::CancellationToken alive);
    async::Task<> resolveDragDuration(std::string path, async::CancellationToken alive);
    void takeEvent(const DesktopFileDragEvent& event);

    ProjectModel& openProject;
    EditorStateFields& stateFields;
    EditorNotices& editorNotices;
    EditorRows& editorRows;
    EditorClips& editorClips;
    async::CancellationToken lifetime;
    Services services;
    ui::ValueNotifier<bool> dragging { false };
    std::optional<SampleDragData> dragData;
    std::vector<DesktopFileDragEvent> waiting;
    async::Subscription dragSession;
};

} // namespace tramelo

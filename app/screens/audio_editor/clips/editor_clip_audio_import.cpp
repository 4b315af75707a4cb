#include "app/screens/audio_editor/clips/editor_clips.h"

#include "app/core/file_system.h"
#include "app/helpers/project_manager.h"
#include "app/screens/audio_editor/audio_import/audio_import_copy.h"
#include "app/screens/audio_editor/notices/editor_notices.h"
#include "app/screens/audio_editor/project_model.h"
#include "app/screens/audio_editor/undo/editor_undo_history.h"
#include "embedding/async/failure_of.h"
#include "embedding/async/run_on_worker.h"

#include <set>

namespace tramelo
{
namespace fs = std::filesystem;

namespace
{
constexpr const char* unreadableAudioNotice = "Tramelo can't read this audio file. Nothing was added.";

bool regularFileAt(const fs::path& file)
{
    std::error_code error;
    return fs::is_regular_file(file, error);
}

// The copy this import made, when it made one, and whether the source could be read.
struct PreparedCopy
{
    fs::path file;
    bool owned = false;
    bool readable = true;
};
} // namespace

async::Task<> EditorClips::addAudioTrackFromFile(AudioFileImport import)
{
    if (! allowProjectMutation())
        co_return;
    const auto source = import.file;
    const auto display = displayStemForFilePath(source);

    PreparedCopy copy { source, false, true };
    if (import.transcodeTo48k)
    {
        const auto audioFolder = ProjectManager::audioDir(projectDir());
        // What the copy's name must avoid, read here where the clips live.
        std::set<fs::path> clipFiles;
        for (const auto& clip : openProject.clips)
            clipFiles.insert(clip->file);
        const auto preserved = openProject.preservedTracks;
        const bool library = import.uploadMethod == "ai_library";
        auto preparing = async::runOnWorker("audio import", [=]() -> PreparedCopy {
            fs::create_directories(audioFolder);
            if (! regularFileAt(source))
                return { {}, false, false };
            if (library)
            {
                // One copy per library file, made once and then reused.
                const auto destination = aiLibraryImportedAudioPath(audioFolder, source);
                if (regularFileAt(destination))
                    return { destination, false, true };
                const bool made = convertForImport(source, destination) == ImportConversion::converted;
                return { destination, made, made };
            }
            const auto destination = chooseImportCopyPath(
                audioFolder, display, [&clipFiles](const fs::path& file) { return clipFiles.contains(file); }, preserved);
            const bool made = convertForImport(source, destination) == ImportConversion::converted;
            return { destination, made, made };
        });
        copy = co_await preparing;
        if (! copy.readable)
        {
            if (isShown())
                editorNotices.showSmallNotice(editorNotices.translated(unreadableAudioNotice));
            co_return;
        }
    }

    AudioClipAdd add;
    add.file = copy.file;
    add.rowIndex = import.rowIndex;
    add.startMs = import.startMs;
    add.notifyUi = import.notifyUi;
    add.label = import.uploadMethod == "recording"
                    ? nextRecordingName(
                          [this](const std::string& name) {
                              return std::any_of(openProject.clips.begin(), openProject.clips.end(),
                                                 [&name](const EditorClip& clip) { return clip->label == name; });
                          },
                          [this](std::string_view text) { return editorNotices.translated(text); })
                    : display;
    add.onAdmissionResult = [this](JuceMutationResult result) { showClipAdmissionFailure(result); };

    const auto before = openProject.clips.size();
    auto adding = async::failureOf(addAudioTrackFromProjectFile(std::move(add)));
    const auto failure = (co_await adding).error;
    if (openProject.clips.size() <= before && copy.owned)
    {
        // A copy no clip refers to is removed; a reused library copy is kept.
        auto removing = async::runOnWorker("audio import", [file = copy.file] { removeRecursivelyQuietly(file); });
        co_await removing;
    }
    if (failure != nullptr)
        std::rethrow_exception(failure);
}

async::Task<bool> EditorClips::insertAudioFileOnRow(AudioFileImport import)
{
    const auto before = openProject.clips.size();
    const ClipPlacement placement { import.rowIndex, import.startMs, std::chrono::microseconds(0), std::chrono::microseconds(0) };
    auto action = makeAddAudioTrackAction(openProject.clips, placement,
                                          clipAddSteps([this, import](ClipPlacement) { return addAudioTrackFromFile(import); }));
    auto executing = undoHistory.manager().execute(action);
    co_await executing;
    co_return openProject.clips.size() > before;
}

AddClipAction::Steps EditorClips::clipAddSteps(std::function<async::Task<>(ClipPlacement placement)> add)
{
    AddClipAction::Steps steps;
    steps.add = std::move(add);
    steps.addClipFromPayload = [this](AudioTrack payload) { return addClipFromUndoPayload(std::move(payload)); };
    steps.syncRemovedClipFades = [this](EditorClip removed) { return syncRemovedClipFadesAfterUndo(std::move(removed)); };
    steps.presence.restoreClipOrder = [this](const std::string& clipId, std::int64_t index) {
        restoreClipOrderIndex(clipId, index);
    };
    return steps;
}

} // namespace tramelo

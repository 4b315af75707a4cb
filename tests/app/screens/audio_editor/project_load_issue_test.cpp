/*
 * Checks what a project load reports and keeps when clips or plug-ins are unavailable: the notice
 * texts, the entries preserved for rejected clips, moving such an entry, and clip paths that
 * follow a renamed folder. Most tests run tables of cases through free functions, and the tests of
 * preserved entries fill a ProjectModel through preserveRejectedProjectTrack first. Only the path
 * test needs real files and a whole screen state.
 */
#include "app/screens/audio_editor/audio_editor_screen_state2.h"
#include "app/screens/audio_editor/move_clip_action.h"
#include "app/screens/audio_editor/project_load_issue.h"
#include "tests/support/expect_refused.h"
#include "tests/support/temporary_folder.h"
#include "tests/app/screens/audio_editor/editor_service_doubles.h"

#include <gtest/gtest.h>

#include <fstream>

namespace tramelo
{
namespace
{
namespace fs = std::filesystem;

// Builds one entry per reason under the keys c0, c1 and so on. The keys differ so that repeated
// reasons are not merged by the map, and the JSON is empty because the notice is made from the
// reasons.
std::map<std::string, PreservedProjectTrack> preservedWith(std::initializer_list<JuceMutationResult> reasons)
{
    std::map<std::string, PreservedProjectTrack> preserved;
    std::int64_t position = 0;
    for (const auto reason : reasons)
    {
        preserved["c" + std::to_string(position)] = { position, Json::object(), reason };
        ++position;
    }
    return preserved;
}

TEST(ProjectLoadIssueTest, ThePreservedClipNoticeCountsByReasonInAFixedOrder)
{
    using R = JuceMutationResult;
    struct Case
    {
        std::initializer_list<R> reasons;
        const char* detail;
    };
    // The third case gives its reasons in the reverse of the expected order, so the text cannot
    // simply follow the map. Both internalFailure and invalidInput are counted as other, and a
    // reason with no clips is left out of the brackets.
    const Case cases[] = {
        { { R::missingMedia, R::internalFailure, R::missingMedia },
          "Tramelo kept 3 unavailable clips in the saved project (2 missing-media, 1 other). "
          "They will be retried the next time the project opens." },
        { { R::resourceExhausted },
          "Tramelo kept 1 unavailable clip in the saved project (1 device-capacity). "
          "They will be retried the next time the project opens." },
        { { R::invalidInput, R::resourceExhausted, R::missingMedia },
          "Tramelo kept 3 unavailable clips in the saved project (1 missing-media, 1 device-capacity, 1 other). "
          "They will be retried the next time the project opens." },
    };
    for (const auto& c : cases)
    {
        const auto notice = preservedProjectTrackNotice(preservedWith(c.reasons));
        ASSERT_TRUE(notice.has_value());
        EXPECT_EQ(notice->type, ProjectLoadIssueType::missingAudio);
        EXPECT_EQ(notice->title, "Some Clips Are Unavailable");
        EXPECT_EQ(notice->detail, c.detail);
    }
    // With nothing preserved there is no notice at all, rather than one that counts zero clips.
    EXPECT_FALSE(preservedProjectTrackNotice({}).has_value());
}

TEST(ProjectLoadIssueTest, OpeningNoticeAndBadgeTexts)
{
    EXPECT_EQ(audioEditorProjectOpeningNotice({}), "");
    // A single title is quoted in the text, while several are only counted.
    EXPECT_EQ(audioEditorProjectOpeningNotice({ "Recovered Project Backup" }),
              "Project opened: Recovered Project Backup. See Project Settings for details.");
    EXPECT_EQ(audioEditorProjectOpeningNotice({ "A", "B", "C" }),
              "Project opened with 3 loading notices. See Project Settings for details.");
    EXPECT_EQ(projectRecoveryBadgeText(0), "Clear");
    EXPECT_EQ(projectRecoveryBadgeText(4), "4");
    EXPECT_EQ(mutationResultName(JuceMutationResult::resourceExhausted), "resourceExhausted");
}

TEST(ProjectLoadIssueTest, TheRecoveryNoticeAfterALoad)
{
    const std::string plugins = "Some plugins are unavailable. Their instruments are silent and effects are skipped. "
                                "Your notes and settings are kept. See Project Settings for details.";
    const std::string rendered = "Original opened with unavailable plugins disabled. Rendered audio is available for the full sound.";
    struct Case
    {
        const char* name;
        ProjectRecoveryNoticeInputs inputs;
        std::optional<ProjectRecoveryNotice> notice;
    };
    // Going by the case names, the inputs are: rendered audio playing, plug-ins missing, restores
    // running, a current render at hand, and the issue titles. The plug-in notice wins over a
    // plain issue, as the case with A shows, and a current render changes its text and button.
    // Once the rendered audio plays, the plug-in notice is dropped and the issue shows again.
    const Case cases[] = {
        { "nothing to say", {}, std::nullopt },
        { "one issue", { false, false, 0, false, { "Recovered Project Backup" } },
          ProjectRecoveryNotice { "Project opened: Recovered Project Backup. See Project Settings for details.", {}, false, false, 8 } },
        { "three issues", { false, false, 0, false, { "A", "B", "C" } },
          ProjectRecoveryNotice { "Project opened with 3 loading notices. See Project Settings for details.", {}, false, false, 8 } },
        { "missing plug-ins", { false, true, 0, false, { "A" } }, ProjectRecoveryNotice { plugins, "Details", false, true, 8 } },
        { "a restore still running", { false, false, 1, false, {} }, ProjectRecoveryNotice { plugins, "Details", false, true, 8 } },
        { "missing plug-ins with a current render", { false, true, 0, true, {} },
          ProjectRecoveryNotice { rendered, "Listen to rendered audio", true, true, 8 } },
        { "the rendered audio is playing", { true, true, 2, true, { "A" } },
          ProjectRecoveryNotice { "Project opened: A. See Project Settings for details.", {}, false, false, 8 } },
    };
    for (const auto& c : cases)
        EXPECT_EQ(projectLoadRecoveryNotice(c.inputs), c.notice) << c.name;
}

TEST(ProjectLoadIssueTest, ADuplicatedClipIdKeepsBothPreservedEntries)
{
    ProjectModel project;
    const auto first = Json::parse(R"({"clipId":"d","fileName":"a.wav"})");
    const auto second = Json::parse(R"({"clipId":" d ","fileName":"b.wav"})");
    // Both ids are d once trimmed, so the second entry must find another key instead of
    // overwriting the first.
    preserveRejectedProjectTrack(project, first, 0, JuceMutationResult::missingMedia);
    preserveRejectedProjectTrack(project, second, 3, JuceMutationResult::missingMedia);
    // The same entry again (a rollback records every entry) replaces itself.
    preserveRejectedProjectTrack(project, first, 0, JuceMutationResult::internalFailure);
    // Three calls leave two entries: the third replaced the first and brought its new reason with
    // it.
    ASSERT_EQ(project.preservedTracks.size(), 2u);
    EXPECT_EQ(project.preservedTracks.at("d").reason, JuceMutationResult::internalFailure);
    // The key given to the second entry is not fixed here, so the test recognises both entries by
    // their positions.
    std::set<std::int64_t> positions;
    for (const auto& [key, kept] : project.preservedTracks)
        positions.insert(kept.position);
    EXPECT_EQ(positions, (std::set<std::int64_t> { 0, 3 }));
}

// A move of a clip kept aside moves only the one entry carrying its id.
// Without its set-aside action, undoing a move of a set-aside clip would throw
// from inside the undo instead of placing the entry.
TEST(ProjectLoadIssueTest, AMoveStepRefusesToBeBuiltWithoutItsActions)
{
    std::vector<EditorClip> clips;
    // Each construction below passes one of these two actions and leaves the other empty, so a
    // refusal can be tied to the argument it names.
    const MoveClipAction::Changed changed = [](const EditorClip&, std::int64_t) -> async::Task<> { co_return; };
    const MoveClipAction::PlaceAside aside = [](const std::string&, const MoveClipAction::Place&) {};
    testing::expectRefusedWithout("onChanged", [&] { MoveClipAction(clips, async::CancellationToken(), -1, {}, {}, {}, aside, "clip"); });
    testing::expectRefusedWithout("placeAside", [&] { MoveClipAction(clips, async::CancellationToken(), -1, {}, {}, changed, {}, "clip"); });
}

TEST(ProjectLoadIssueTest, PlacingAPreservedClipMovesOnlyTheOneEntryOfItsId)
{
    struct Case
    {
        const char* name;
        std::vector<const char*> ids;   // the preserved entries' clip ids, at positions 0, 1, ...
        const char* moved;
        std::int64_t rowId;
        bool placed;
    };
    // Ids are compared trimmed: " a " finds the entry a, and the entries a and " a " share one id,
    // so neither may be moved. A negative row id refuses the move even though the clip is found.
    const Case cases[] = {
        { "the one entry of the id", { "a", "b" }, " a ", 9, true },
        { "an id two entries share", { "a", " a " }, "a", 9, false },
        { "an id no entry carries", { "a" }, "z", 9, false },
        { "a blank id", { "" }, " ", 9, false },
        { "a row that is gone", { "a" }, "a", -1, false },
    };
    for (const auto& c : cases)
    {
        ProjectModel project;
        // The starting offset 1.0 and row id 5 differ from the values placed below, so an entry
        // left untouched cannot pass for a moved one.
        for (std::size_t i = 0; i < c.ids.size(); ++i)
            preserveRejectedProjectTrack(project, Json { { "clipId", c.ids[i] }, { "offset", 1.0 }, { "rowId", 5 } },
                                         static_cast<std::int64_t>(i), JuceMutationResult::missingMedia);
        // A full copy, so that a refused move can be shown to change no entry and a granted one to
        // leave its neighbour alone.
        const auto before = project.preservedTracks;
        EXPECT_EQ(placePreservedProjectTrack(project, c.moved, 4.0, 1, c.rowId, 20.0), c.placed) << c.name;
        if (! c.placed)
        {
            EXPECT_EQ(project.preservedTracks, before) << c.name;
            continue;
        }
        const auto& moved = project.preservedTracks.at("a").entry;
        EXPECT_EQ(moved["offset"], 4.0) << c.name;
        // The entry went in without a row index or an alignment offset, so placing has to add
        // these keys as well as update the existing ones.
        EXPECT_EQ(moved["rowIndex"], 1) << c.name;
        EXPECT_EQ(moved["rowId"], 9) << c.name;
        EXPECT_EQ(moved["alignmentOffsetMs"], 20.0) << c.name;
        EXPECT_EQ(project.preservedTracks.at("b"), before.at("b")) << c.name;
    }
}

TEST(ProjectLoadIssueTest, RemappedClipFilesFollowTheRenamedFolderByPathComponents)
{
    testing::TemporaryFolder temporary;
    const auto oldDir = temporary.path() / "Song";
    const auto newDir = temporary.path() / "Song renamed";
    // The folders come first because an output stream does not create them; opening the file would
    // fail without a word.
    for (const auto* folder : { "Song/audio", "Song/audio-backup", "elsewhere" })
        fs::create_directories(temporary.path() / folder);
    for (const auto* file : { "Song/audio/kick.wav", "Song/audio-backup/snare.wav", "elsewhere/keep.wav" })
        std::ofstream(temporary.path() / file) << "x";

    struct Case
    {
        fs::path before;
        fs::path after;
    };
    // The third file is never written. A clip whose file is gone from outside the project is
    // pointed at the new audio folder by its file name, while the existing file beside it in
    // elsewhere keeps its path.
    const Case cases[] = {
        { oldDir / "audio" / "kick.wav", newDir / "audio" / "kick.wav" },
        { temporary.path() / "elsewhere" / "keep.wav", temporary.path() / "elsewhere" / "keep.wav" },
        { temporary.path() / "elsewhere" / "lost.wav", newDir / "audio" / "lost.wav" },
        // Beside the audio folder, with a name that starts the same: not inside it.
        { oldDir / "audio-backup" / "snare.wav", oldDir / "audio-backup" / "snare.wav" },
    };
    AudioEditorScreenState2 state(testing::editorServiceDoubles(), testing::unansweredDialogs());
    for (const auto& c : cases)
    {
        AudioTrack clip;
        clip.file = c.before;
        state.project().clips.push_back(EditorClip(clip));
    }
    // The new folder is passed first and the old one second. Nothing is renamed on disk here, so
    // the first case expects a path at which no file exists yet.
    state.projectLoad().remapProjectAudioPaths(newDir, oldDir);
    // Clips were added in the order of the cases, so one index serves both.
    for (std::size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(state.project().clips[i]->file, cases[i].after) << cases[i].before;
}

} // namespace
} // namespace tramelo

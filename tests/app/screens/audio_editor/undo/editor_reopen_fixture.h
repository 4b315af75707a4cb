#pragma once

// The editor on the engine plug-in with its project in a folder of its own,
// saved and opened again in a new editor and engine session, as the tests of
// a history kept across reopening need it.

#include "app/helpers/audio_project_persistence.h"
#include "tests/app/core/scoped_environment.h"
#include "tests/app/screens/audio_editor/audio_editor_screen_state2_test_access.h"
#include "tests/app/screens/audio_editor/editor_engine_plugin_fixture.h"
#include "tests/app/screens/audio_editor/editor_service_doubles.h"
#include "tests/app/screens/audio_editor/outcome_failure_text.h"
#include "tests/app/screens/audio_editor/save/editor_save_test_access.h"
#include "tests/support/temporary_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace tramelo::testing
{

class EditorReopenTest : public EditorOnTheEngineTest
{
protected:
    using Access = AudioEditorScreenState2TestAccess;

    void SetUp() override
    {
        environment.isolateUserFolders(folder.path().string());
        EditorOnTheEngineTest::SetUp();
        prepare(*state);
        std::filesystem::create_directories(song() / "audio");
    }

    void TearDown() override
    {
        if (state != nullptr)
            waitForWaveforms();
        EditorOnTheEngineTest::TearDown();
    }

    std::filesystem::path song() const { return folder.path() / "song"; }

    void prepare(AudioEditorScreenState2& editor)
    {
        editor.bindProjectPersistence(std::make_shared<JsonAudioProjectPersistence>());
        editor.project().projectFolder = song();
        editor.saveHooks().versionHistoryEnabled = [] { return false; };
    }

    void waitForWaveforms()
    {
        EXPECT_TRUE(pumpUntil([this] { return ! Access::waveforms(*state).isOverviewWorkPending(); }, 60'000));
    }

    // Opens the project in the folder as the editor's session start does.
    void startSession()
    {
        ASSERT_TRUE(finish(Access::reloadRowsFromEngine(*state, false)).succeeded());
        ASSERT_TRUE(finish(state->loadProjectIfAny()).value());
        state->fields().startup.editorSessionReady = true;
    }

    void reopenInANewEngineSession()
    {
        waitForWaveforms();
        state.reset();
        ASSERT_TRUE(finish(TrameloEngine::shutdown()).succeeded());
        ASSERT_TRUE(finish(TrameloEngine::initialise()).value());
        auto services = editorServiceDoubles();
        services.nowMicros = [] { return std::int64_t { 1700000000000000 }; };
        state = std::make_unique<AudioEditorScreenState2>(std::move(services), unansweredDialogs());
        prepare(*state);
        startSession();
    }

    // The project file as the editor writes it now, without the parts that
    // name the moment or the history itself.
    Json savedDocument()
    {
        const auto saving = finish(EditorSaveTestAccess::saveProject(*state, { .propagateFailure = true }));
        EXPECT_TRUE(saving.succeeded()) << failureText(saving);
        auto value = jsonFile(song() / "project.json");
        if (! value.is_object())
            return {};
        for (const auto* key : { "undoHistory", "savedAt", "updatedAt", "lastSavedAt", "modifiedAt" })
            value.erase(key);
        return value;
    }

    // A JSON file as written; null when it does not parse.
    static Json jsonFile(const std::filesystem::path& path)
    {
        std::ifstream file(path);
        std::stringstream text;
        text << file.rdbuf();
        auto document = parseJsonText(text.str());
        EXPECT_TRUE(document.ok()) << path;
        return document.ok() ? std::move(document).value() : Json();
    }

    // The clip's index in the editor's list, found by its id.
    std::int64_t clipIndex(const std::string& clipId) const
    {
        const auto& clips = state->project().clips;
        for (std::size_t i = 0; i < clips.size(); ++i)
            if (clips[i]->clipId == clipId)
                return static_cast<std::int64_t>(i);
        ADD_FAILURE() << "no clip " << clipId;
        return -1;
    }

    // Where the two differ, as a JSON patch from the expected to the actual; empty when equal.
    static std::string differences(const Json& expected, const Json& actual)
    {
        const auto patch = Json::diff(expected, actual);
        return patch.empty() ? std::string() : writeJsonText(patch);
    }

    TemporaryFolder folder;
    ScopedEnvironment environment;
};

} // namespace tramelo::testing

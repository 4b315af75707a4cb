// The session start-up on the real engine plug-in and the virtual device: an
// editor opened while the previous one is still shutting the engine down
// waits for that shutdown, then starts the engine and ends ready with it
// running; an editor left through its back action hands the engine and its
// saved edit to the next one.
#include "tests/app/core/scoped_environment.h"
#include "tests/app/screens/audio_editor/audio_editor_screen_state2_test_access.h"
#include "tests/app/screens/audio_editor/editor_engine_plugin_fixture.h"
#include "tests/support/process_resources.h"
#include "tests/support/temporary_folder.h"
#include "tests/app/screens/audio_editor/editor_service_doubles.h"

#include <gtest/gtest.h>

#include <fstream>

namespace tramelo
{
namespace
{
namespace fs = std::filesystem;

class EditorSessionOnTheEngineTest : public testing::EditorOnTheEngineTest
{
protected:
    void SetUp() override
    {
        environment.set("XDG_CACHE_HOME", (folder.path() / "cache").string());
        EditorOnTheEngineTest::SetUp();
        AudioEditorScreenState2::processWide().pendingEngineShutdown.reset();
        fs::create_directories(folder.path() / "song" / "audio");
        std::ofstream(folder.path() / "song" / "project.json") << "{}";
    }

    void TearDown() override
    {
        if (second != nullptr)
            second->dispose();
        second.reset();
        if (state != nullptr)
            state->dispose();
        if (auto pending = AudioEditorScreenState2::processWide().pendingEngineShutdown)
            finish(*pending);
        EditorOnTheEngineTest::TearDown();
    }

    void openAndStart(AudioEditorScreenState2& editor)
    {
        EditorOpening opening;
        opening.projectDir = folder.path() / "song";
        editor.initState(std::move(opening));
    }

    bool ready(const AudioEditorScreenState2& editor) const
    {
        const auto& startup = editor.fields().startup;
        return startup.editorSessionReady && ! startup.editorSessionStarting;
    }

    testing::ScopedEnvironment environment;
    testing::TemporaryFolder folder;
    std::unique_ptr<AudioEditorScreenState2> second;
};

TEST_F(EditorSessionOnTheEngineTest, ASecondEditorWaitsForTheFirstEditorsEngineShutdown)
{
    openAndStart(*state);
    ASSERT_TRUE(pumpUntil([&] { return ready(*state); }));

    state->dispose();
    auto& pending = AudioEditorScreenState2::processWide().pendingEngineShutdown;
    ASSERT_TRUE(pending.has_value()) << "the closing editor's shutdown is the one the next start-up waits for";
    const auto firstShutdown = *pending;

    auto services = testing::editorServiceDoubles();
    services.nowMicros = [] { return std::int64_t { 1700000000000000 }; };
    second = std::make_unique<AudioEditorScreenState2>(std::move(services), testing::unansweredDialogs());
    openAndStart(*second);
    ASSERT_TRUE(pumpUntil([&] { return ready(*second); }));
    EXPECT_TRUE(firstShutdown.isDone());
    EXPECT_FALSE(second->fields().startup.editorStartupFailed);

    // The engine the second editor started is the one running now.
    const auto row = finish(TrameloEngine::addRow("After", 0));
    ASSERT_TRUE(row.succeeded());
    EXPECT_GE(row.value(), 0);
}

TEST_F(EditorSessionOnTheEngineTest, TheForegroundExitSavesTheEditAndHandsTheEngineToTheNextEditor)
{
    std::ofstream(folder.path() / "song" / "project.json") << R"({"name":"song","nameConfirmed":true})";
    openAndStart(*state);
    ASSERT_TRUE(pumpUntil([&] { return ready(*state); }));
    const auto rowsBefore = state->project().rows.size();
    ASSERT_TRUE(finish(AudioEditorScreenState2TestAccess::addRow(*state)).value());

    ASSERT_TRUE(finish(state->handleBackPressed()).succeeded());
    EXPECT_EQ(routePops, 1);
    EXPECT_TRUE(state->fields().cloud.audioShutdownDoneByExit);
    const auto exitShutdownSerial = AudioEditorScreenState2::processWide().pendingEngineShutdownSerial;
    state->dispose();
    EXPECT_EQ(AudioEditorScreenState2::processWide().pendingEngineShutdownSerial, exitShutdownSerial)
        << "dispose after the exit's shutdown starts none";

    auto services = testing::editorServiceDoubles();
    services.nowMicros = [] { return std::int64_t { 1700000000000000 }; };
    second = std::make_unique<AudioEditorScreenState2>(std::move(services), testing::unansweredDialogs());
    openAndStart(*second);
    ASSERT_TRUE(pumpUntil([&] { return ready(*second); }));
    EXPECT_EQ(second->project().rows.size(), rowsBefore + 1) << "the exit saved the new row";
}

// Each opening starts the engine on the device and its leaving shuts it down:
// the device's threads and files end with it.
TEST_F(EditorSessionOnTheEngineTest, OpeningAndLeavingThirtyTimesLeavesNoThreadOrOpenFileBehind)
{
    std::ofstream(folder.path() / "song" / "project.json") << R"({"name":"song","nameConfirmed":true})";
    state.reset();
    const auto openEditAndLeave = [&] {
        auto services = testing::editorServiceDoubles();
        services.nowMicros = [] { return std::int64_t { 1700000000000000 }; };
        services.popEditorRoute = [this] { ++routePops; };
        second = std::make_unique<AudioEditorScreenState2>(std::move(services), testing::unansweredDialogs());
        openAndStart(*second);
        ASSERT_TRUE(pumpUntil([&] { return ready(*second); }));
        ASSERT_TRUE(finish(AudioEditorScreenState2TestAccess::addRow(*second)).value());
        ASSERT_TRUE(finish(second->handleBackPressed()).succeeded());
        second->dispose();
        second.reset();
        if (auto pending = AudioEditorScreenState2::processWide().pendingEngineShutdown)
            ASSERT_TRUE(finish(*pending).succeeded());
    };
    // The first openings start what the process keeps (worker pools, the engine's singletons).
    for (int i = 0; i < 2; ++i)
        ASSERT_NO_FATAL_FAILURE(openEditAndLeave());
    // The rows of the document on disk; none when it is not whole.
    const auto savedRows = [&] {
        std::ifstream saved(folder.path() / "song" / "project.json");
        const auto document = Json::parse(saved, nullptr, false);
        return document.is_object() ? document.value("rows", Json::array()).size() : 0u;
    };
    const auto rowsBefore = savedRows();
    const auto threads = testing::runningThreads();
    const auto openFiles = testing::openFileDescriptors();

    for (int i = 0; i < 30; ++i)
        ASSERT_NO_FATAL_FAILURE(openEditAndLeave()) << "opening " << i;

    EXPECT_EQ(testing::runningThreads(), threads);
    EXPECT_EQ(testing::openFileDescriptors(), openFiles);
    EXPECT_EQ(routePops, 32);
    EXPECT_EQ(savedRows(), rowsBefore + 30) << "every leaving saved its row into a whole document";
}

} // namespace
} // namespace tramelo

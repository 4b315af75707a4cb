// A long session: the editor opened on a project and left through its back
// action again and again. Whatever one opening starts (threads, open files,
// timers) ends with it, so the counts after many openings are those after
// the first.
#include "app/screens/audio_editor/audio_editor_screen.h"
#include "app/screens/audio_editor/audio_editor_screen_state2.h"
#include "tests/app/screens/audio_editor/editor_screen_fixture.h"
#include "tests/support/process_resources.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <ostream>

namespace tramelo
{
namespace
{
namespace fs = std::filesystem;

struct ProcessCounts
{
    int threads = 0;
    int openFiles = 0;
    std::size_t timers = 0;

    bool operator==(const ProcessCounts&) const = default;
};

void PrintTo(const ProcessCounts& counts, std::ostream* out)
{
    *out << "{ threads " << counts.threads << ", open files " << counts.openFiles << ", timers " << counts.timers << " }";
}

class EditorLongSessionTest : public testing::EditorScreenTest
{
protected:
    void SetUp() override
    {
        EditorScreenTest::SetUp();
        fs::create_directories(projectDir() / "audio");
        std::ofstream(projectDir() / "project.json")
            << Json { { "name", "Morning Sketch" }, { "nameConfirmed", true }, { "tracks", Json::array() },
                      { "rows", Json::array({ Json { { "rowId", 1 }, { "name", "Drums" }, { "kind", "audio" } } }) } }
                   .dump();
    }

    ProcessCounts counts() const { return { testing::runningThreads(), testing::openFileDescriptors(), scheduler.pendingTimers() }; }

    // Open, change the project, leave through Back (which saves), and close.
    void openEditAndLeave()
    {
        auto& state = open().getState();
        ASSERT_TRUE(state.fields().startup.editorSessionReady);
        state.projectAutosaveCoordinator().markDirty();
        ASSERT_TRUE(finish(state.handleBackPressed()).succeeded());
        ASSERT_FALSE(state.projectAutosaveCoordinator().isDirty()) << "leaving saved the project";
        closeEditor();
        ASSERT_TRUE(settle());
    }
};

TEST_F(EditorLongSessionTest, OpeningAndLeavingTheEditorThirtyTimesLeavesNoThreadFileOrTimerBehind)
{
    // The first openings start what the process keeps for good (worker
    // pools, caches, the typeface).
    for (int i = 0; i < 2; ++i)
        ASSERT_NO_FATAL_FAILURE(openEditAndLeave());
    const auto before = counts();

    for (int i = 0; i < 30; ++i)
        ASSERT_NO_FATAL_FAILURE(openEditAndLeave()) << "opening " << i;

    EXPECT_EQ(counts(), before);
    std::ifstream saved(projectDir() / "project.json");
    const auto document = Json::parse(saved, nullptr, false);
    ASSERT_FALSE(document.is_discarded()) << "the last leaving's save left a whole document";
    EXPECT_EQ(document.value("rows", Json::array()).size(), 1u);
}

} // namespace
} // namespace tramelo

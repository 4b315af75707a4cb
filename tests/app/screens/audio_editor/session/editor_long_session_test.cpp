// A long session: the editor opened on a project with a clip and closed again
// and again, through Back or taken down as the program's quit takes it down,
// while it starts and while Back saves. Late replies then reach nothing of
// the editor that went; whatever an opening starts (threads, open files,
// timers, the waveform's decodes) ends with it, so the counts after many
// openings are those after the first; and the project on disk stays whole.
#include "app/screens/audio_editor/audio_editor_screen.h"
#include "app/screens/audio_editor/audio_editor_screen_state2.h"
#include "tests/app/ffmpeg/crafted_media_files.h"
#include "tests/app/screens/audio_editor/editor_screen_fixture.h"
#include "tests/support/process_resources.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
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
        const testing::CraftedMediaFiles make { projectDir() / "audio" };
        make.toneWav("Kick.wav", 2.0);
        std::ofstream(projectDir() / "project.json")
            << Json { { "name", "Morning Sketch" },
                      { "nameConfirmed", true },
                      { "tracks", Json::array({ Json { { "clipId", "kick" }, { "fileName", "Kick.wav" }, { "rowIndex", 0 } } }) },
                      { "rows", Json::array({ Json { { "rowId", 1 }, { "name", "Drums" }, { "kind", "audio" } } }) } }
                   .dump();
    }

    ProcessCounts counts() const { return { testing::runningThreads(), testing::openFileDescriptors(), scheduler.pendingTimers() }; }

    // The document on disk, or a discarded value when it is not whole.
    Json savedDocument() const
    {
        std::ifstream saved(projectDir() / "project.json");
        return Json::parse(saved, nullptr, false);
    }

    struct Closing
    {
        const char* name;
        std::function<void(EditorLongSessionTest&)> run;
    };

    static std::vector<Closing> closings()
    {
        return {
            { "leaving through Back",
              [](EditorLongSessionTest& t) {
                  auto& state = t.open().getState();
                  ASSERT_TRUE(state.fields().startup.editorSessionReady);
                  ASSERT_EQ(state.project().clips.size(), 1u) << "the clip is loaded";
                  state.projectAutosaveCoordinator().markDirty();
                  ASSERT_TRUE(t.finish(state.handleBackPressed()).succeeded());
                  ASSERT_FALSE(state.projectAutosaveCoordinator().isDirty()) << "leaving saved the project";
                  t.closeEditor();
              } },
            { "taken down while it starts",
              [](EditorLongSessionTest& t) {
                  t.startOpening();
                  t.closeEditor();
              } },
            { "taken down while Back saves",
              [](EditorLongSessionTest& t) {
                  auto& state = t.open().getState();
                  state.projectAutosaveCoordinator().markDirty();
                  [[maybe_unused]] const auto leaving = state.handleBackPressed();
                  t.scheduler.runOneTurn();
                  t.closeEditor();
              } },
        };
    }

    void openAndClose(const Closing& closing)
    {
        SCOPED_TRACE(closing.name);
        ASSERT_NO_FATAL_FAILURE(closing.run(*this));
        ASSERT_TRUE(settle());
        const auto document = savedDocument();
        ASSERT_TRUE(document.is_object()) << "the project on disk is whole";
        EXPECT_EQ(document.value("tracks", Json::array()).size(), 1u);
        EXPECT_EQ(document.value("rows", Json::array()).size(), 1u);
    }
};

TEST_F(EditorLongSessionTest, OpeningAndClosingTheEditorThirtyTimesLeavesNoThreadFileOrTimerBehind)
{
    // The first openings start what the process keeps for good (worker
    // pools, caches, the typeface).
    for (const auto& closing : closings())
        ASSERT_NO_FATAL_FAILURE(openAndClose(closing));
    const auto before = counts();

    for (int i = 0; i < 10; ++i)
        for (const auto& closing : closings())
            ASSERT_NO_FATAL_FAILURE(openAndClose(closing)) << "round " << i;

    EXPECT_EQ(counts(), before);
}

} // namespace
} // namespace tramelo

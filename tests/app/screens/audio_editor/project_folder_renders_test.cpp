// The turns renders into the project folder and moves of it take.
#include "app/screens/audio_editor/project_folder_renders.h"
#include "embedding/async/completer.h"
#include "tests/support/fake_time.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace tramelo
{
namespace
{

// Scripts each render or move by name: body() logs the start and hands out a completer's task, and
// end() completes that task and lets the queued work run. A test thus decides when each turn
// finishes and reads the resulting order from started.
class ProjectFolderRendersTest : public testing::FakeTimeTest
{
protected:
    // A body that records its start and runs until the test ends it.
    std::function<async::Task<>()> body(const std::string& name)
    {
        return [this, name] {
            started.push_back(name);
            // The completer is created when the body starts, not when it is asked for, so ends
            // holds just the names that have begun.
            return ends[name].task();
        };
    }

    void end(const std::string& name)
    {
        // at() throws for a name whose body has not started, so a test cannot end a turn that is
        // still waiting.
        ends.at(name).complete();
        ASSERT_TRUE(settle());
    }

    ProjectFolderRenders renders;
    std::vector<std::string> started;
    std::map<std::string, async::Completer<>> ends;
};

TEST_F(ProjectFolderRendersTest, AMoveWaitsForTheRendersAndRendersAskedMeanwhileWaitForTheMove)
{
    auto first = renders.duringRender(body("render 1"));
    auto second = renders.duringRender(body("render 2"));
    ASSERT_TRUE(settle());
    EXPECT_EQ(started, (std::vector<std::string> { "render 1", "render 2" })) << "renders run side by side";

    auto move = renders.duringFolderMove(body("move 1"));
    auto late = renders.duringRender(body("render 3"));
    auto nextMove = renders.duringFolderMove(body("move 2"));
    ASSERT_TRUE(settle());
    EXPECT_EQ(started.size(), 2u) << "the move waits for the running renders, the later render for the moves";
    end("render 1");
    // Render 2 is still running, so one finished render is not enough to let the move begin.
    EXPECT_EQ(started.size(), 2u);
    end("render 2");
    EXPECT_EQ(started.back(), "move 1");
    EXPECT_TRUE(renders.folderMoveRunning());
    end("move 1");
    EXPECT_EQ(started.back(), "move 2") << "one move at a time, and the render waits for every move asked before it";
    end("move 2");
    EXPECT_EQ(started.back(), "render 3");
    EXPECT_FALSE(renders.folderMoveRunning());
    // Render 3 has started but not been ended, so it alone is counted.
    EXPECT_EQ(renders.runningRenders(), 1u);
    end("render 3");
    for (const auto* task : { &first, &second, &move, &late, &nextMove })
        EXPECT_TRUE(task->isDone() && task->outcome().succeeded());
}

TEST_F(ProjectFolderRendersTest, AFailedRenderEndsItsTurnAndPassesItsFailureOn)
{
    auto failing = renders.duringRender([]() -> async::Task<> {
        // The task has already failed when it is returned. This body does not go through body(),
        // which is why started later lists the move alone.
        return async::Task<>::failed(std::make_exception_ptr(std::runtime_error("engine gone")));
    });
    ASSERT_TRUE(settle());
    ASSERT_TRUE(failing.isDone());
    EXPECT_THROW(failing.outcome().rethrowIfFailed(), std::runtime_error);
    EXPECT_EQ(renders.runningRenders(), 0u);
    // Had the failed render kept its turn, this move would wait for ever.
    auto move = renders.duringFolderMove(body("move"));
    ASSERT_TRUE(settle());
    EXPECT_EQ(started, (std::vector<std::string> { "move" }));
    end("move");
}

// An exit's wait covers an import from its hold to the end of its last
// copy, and holds none of its steps up: its copy renders meanwhile.
TEST_F(ProjectFolderRendersTest, TheExitsWaitCoversAHeldImportWithoutHoldingUpItsRender)
{
    std::optional<ProjectFolderRenders::ImportHold> held = renders.holdImport();
    // Asked for while no render runs, so the hold alone has to keep this wait open.
    auto waiting = renders.afterRunningRenders({});
    ASSERT_TRUE(settle());
    EXPECT_FALSE(waiting.isDone()) << "nothing renders yet, but an import is under way";

    auto copying = renders.duringRender(body("copy"));
    ASSERT_TRUE(settle());
    EXPECT_EQ(started, (std::vector<std::string> { "copy" })) << "the import's render starts while the exit waits";
    end("copy");
    // Copied before the first hold is reset, so there is no moment without a hold in which the
    // wait could finish.
    std::optional<ProjectFolderRenders::ImportHold> kept = held;
    held.reset();
    ASSERT_TRUE(settle());
    EXPECT_FALSE(waiting.isDone()) << "a copy of the hold still holds";
    kept.reset();
    ASSERT_TRUE(settle());
    ASSERT_TRUE(waiting.isDone());
    EXPECT_TRUE(waiting.outcome().succeeded() && copying.outcome().succeeded());
}

} // namespace
} // namespace tramelo

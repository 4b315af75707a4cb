/*
 * Shows when tasks handed to the recording worker run on the message loop: they are appended, a
 * posted message is delivered by pumpPending, and the tasks run then. The flag given to post also
 * asks for a readiness check, which here only raises a counter.
 */
#include "engine_plugin/bridge/recording_task_dispatcher.h"
#include "engine_plugin/bridge/recording_worker.h"
#include "tests/engine_plugin/bridge/bridge_test_fixture.h"

#include <string>
#include <vector>

namespace tramelo_engine::testing
{
namespace
{
class RecordingTaskDispatcherTest : public BridgeLoopTest
{
protected:
    RecordingWorker worker;
    int readinessChecks = 0;
    // Takes the worker and a callback that writes the counter, so it is declared after both and
    // destroyed before them.
    std::unique_ptr<RecordingTaskDispatcher> dispatcher =
        std::make_unique<RecordingTaskDispatcher>(worker, [this] { ++readinessChecks; });
};

TEST_F(RecordingTaskDispatcherTest, TasksRunInOrderOnTheFirstMessage)
{
    std::vector<std::string> ran;
    worker.appendTask([&ran] { ran.push_back("first"); });
    worker.appendTask([&ran] { ran.push_back("second"); });
    dispatcher->post(false);
    // The second message must add nothing: ran still holds two entries.
    dispatcher->post(false);
    ASSERT_TRUE(pumpPending());

    EXPECT_EQ(ran, (std::vector<std::string> { "first", "second" }));
    EXPECT_EQ(readinessChecks, 0);
}

TEST_F(RecordingTaskDispatcherTest, AReadinessRequestChecksAfterTheTasks)
{
    std::vector<int> order;
    // The task stores the counter as it finds it, so 0 here and 1 at the end put the check after
    // the task.
    worker.appendTask([&] { order.push_back(readinessChecks); });
    dispatcher->post(true);
    ASSERT_TRUE(pumpPending());
    EXPECT_EQ(order, std::vector<int> { 0 });
    EXPECT_EQ(readinessChecks, 1);
}

TEST_F(RecordingTaskDispatcherTest, AMessageForAGoneDispatcherIsDropped)
{
    bool ran = false;
    worker.appendTask([&ran] { ran = true; });
    // The poster is made while the dispatcher lives and called once it is gone.
    const auto poster = dispatcher->makePoster();
    dispatcher.reset();
    poster(true);
    ASSERT_TRUE(pumpPending());
    EXPECT_FALSE(ran);
    EXPECT_EQ(readinessChecks, 0);
}
} // namespace
} // namespace tramelo_engine::testing

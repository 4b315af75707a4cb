#include "engine_plugin/bridge/asset_job.h"
#include "engine_plugin/effects/plugin_host_guard.h"
#include "engine_plugin/hosting/plugin_process_watch.h"
#include "tests/engine_plugin/bridge/bridge_test_fixture.h"
#include "tests/support/parent_user_folders.h"

#include <csignal>
#include <cstdlib>
#include <stdexcept>
#include <thread>

namespace tramelo_engine::testing
{
namespace
{
using Completion = AssetJob::Completion;

class AssetJobTest : public BridgeLoopTest
{
protected:
    struct Call
    {
        std::shared_ptr<tramelo::embedding::MethodResult> result;
        std::shared_ptr<std::optional<MethodReply>> reply = std::make_shared<std::optional<MethodReply>>();
    };

    static Call makeCall()
    {
        Call call;
        call.result = tramelo::embedding::MethodResultFunctions::forReply([reply = call.reply](MethodReply r) { *reply = r; });
        return call;
    }

    MethodReply answerOf(const Call& call)
    {
        EXPECT_TRUE(pumpUntil([&] { return call.reply->has_value(); }));
        return call.reply->value_or(MethodReply {});
    }

    void submit(Call& call, AssetJob::Work work)
    {
        AssetJob::submit(pool, "asset", epoch, std::move(call.result), std::move(work));
    }

    juce::ThreadPool pool { 1 };
    AssetJob::EngineEpoch epoch = std::make_shared<std::atomic<std::int64_t>>(0);
};

TEST_F(AssetJobTest, AnswersFromTheMessageThread)
{
    const auto messageThread = std::this_thread::get_id();
    std::thread::id workThread;
    auto call = makeCall();
    submit(call, [&workThread]() -> Completion {
        workThread = std::this_thread::get_id();
        return [](tramelo::embedding::MethodResult& result) { result.success(EncodableValue(3)); };
    });
    EXPECT_EQ(answerOf(call), MethodReply::makeSuccess(EncodableValue(3)));
    EXPECT_NE(workThread, messageThread);
}

TEST_F(AssetJobTest, FailuresAreAnsweredAsErrors)
{
    auto standard = makeCall();
    submit(standard, []() -> Completion { throw std::runtime_error("cannot decode"); });
    EXPECT_EQ(answerOf(standard), MethodReply::makeError("JUCE_ERROR", std::string("cannot decode")));

    auto other = makeCall();
    submit(other, []() -> Completion { throw 7; });
    EXPECT_EQ(answerOf(other), MethodReply::makeError("JUCE_ERROR", std::string("Asset preparation failed")));
}

TEST_F(AssetJobTest, AShutdownBetweenSubmissionAndAnswerCancels)
{
    const auto cancelled = MethodReply::makeError("JUCE_CANCELLED", std::string("Engine restarted during asset preparation"));
    struct Case
    {
        AssetJob::OnRestart rule;
        bool workThrows;
        MethodReply running; // a dropped queued job is cancelled under either rule
    };
    const Case cases[] = {
        { AssetJob::OnRestart::cancel, false, cancelled },
        // Work that reads only files keeps its answer across a restart.
        { AssetJob::OnRestart::answer, false, MethodReply::makeSuccess(EncodableValue(5)) },
        // A failure is no result of the old engine: its reason reaches the caller.
        { AssetJob::OnRestart::cancel, true, MethodReply::makeError("JUCE_ERROR", std::string("x")) },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::string(c.rule == AssetJob::OnRestart::cancel ? "cancel" : "answer") + (c.workThrows ? ", throws" : ""));
        std::atomic<bool> started { false };
        std::atomic<bool> release { false };
        auto running = makeCall();
        auto queued = makeCall();
        AssetJob::submit(pool, "asset", epoch, std::move(running.result), [&started, &release, throws = c.workThrows]() -> Completion {
            started = true;
            while (! release.load())
                std::this_thread::yield();
            if (throws)
                throw std::runtime_error("x");
            return [](tramelo::embedding::MethodResult& result) { result.success(EncodableValue(5)); };
        }, c.rule);
        AssetJob::submit(pool, "asset", epoch, std::move(queued.result), []() -> Completion { return {}; }, c.rule);

        // The first job must be running, not queued, when "shutdown" comes.
        while (! started.load())
            std::this_thread::yield();
        // What "shutdown" does: stale the epoch, drop the queued job, wait for the
        // running one (released once the queued job is gone).
        std::thread releaser([this, &release] {
            while (pool.getNumJobs() > 1)
                std::this_thread::yield();
            release = true;
        });
        epoch->fetch_add(1);
        pool.removeAllJobs(false, -1);
        releaser.join();

        EXPECT_EQ(answerOf(running), c.running);
        EXPECT_EQ(answerOf(queued), cancelled);
    }
}

// Work asked to stop as it runs (an engine restart, a quit) may have cut its
// result short: it answers cancelled even where a restart keeps answers.
TEST_F(AssetJobTest, WorkAskedToStopAnswersCancelled)
{
    auto call = makeCall();
    AssetJob::submit(pool, "asset", epoch, std::move(call.result), []() -> Completion {
        juce::ThreadPoolJob::getCurrentThreadPoolJob()->signalJobShouldExit();
        return [](tramelo::embedding::MethodResult& result) { result.success(EncodableValue(5)); };
    }, AssetJob::OnRestart::answer);
    EXPECT_EQ(answerOf(call), MethodReply::makeError("JUCE_CANCELLED", std::string("Engine restarted during asset preparation")));
}

TEST_F(AssetJobTest, NothingIsAnsweredForADestroyedPlugin)
{
    auto call = makeCall();
    bool completionRan = false;
    submit(call, [&completionRan]() -> Completion {
        return [&completionRan](tramelo::embedding::MethodResult&) { completionRan = true; };
    });
    epoch->store(-1);
    // The result is released unanswered (a channel's result then answers
    // "unanswered" itself).
    pool.waitForJobToFinish(pool.getJob(0), -1);
    ASSERT_TRUE(pumpPending());
    EXPECT_FALSE(call.reply->has_value());
    EXPECT_FALSE(completionRan);
}
// A plug-in's exception the job answers as its failure leaves no mark on
// the pool's thread: its next job's crash, in no plug-in, names none. The
// crash runs in a child started afresh, in the parent's folder.
TEST_F(AssetJobTest, APluginsExceptionAnsweredAsTheFailureLeavesNoMarkOnThePoolsThread)
{
    const tramelo::testing::ParentUserFolders folders;
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            auto failing = makeCall();
            submit(failing, []() -> Completion {
                whileProcessingPlugin(watchProcessedPlugin("/plugs/B.vst3", effectProcessContext),
                                      [] { throw std::runtime_error("the plug-in fails"); });
                return {};
            });
            if (answerOf(failing) != MethodReply::makeError("JUCE_ERROR", std::string("the plug-in fails")))
                std::_Exit(3);
            auto crashing = makeCall();
            submit(crashing, []() -> Completion {
                std::raise(SIGSEGV);
                return {};
            });
            answerOf(crashing);
            std::_Exit(4);
        },
        ::testing::KilledBySignal(SIGSEGV), "");
    if (! folders.inChild())
        EXPECT_FALSE(pendingLoadMarkerFile().exists()) << pendingLoadMarkerFile().loadFileAsString();
}

} // namespace
} // namespace tramelo_engine::testing

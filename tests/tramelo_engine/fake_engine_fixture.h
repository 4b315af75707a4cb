#pragma once

#include "embedding/messenger_link.h"
#include "tests/support/channel_test_printers.h"
#include "embedding/method_channel.h"
#include "tests/support/debug_capture.h"
#include "tests/support/fake_time.h"
#include "tramelo_engine/reply_values.h"
#include "tramelo_engine/tramelo_engine.h"

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace tramelo::testing
{

// A fake engine handler on the real "tramelo_engine" channel, on the platform
// side of a fresh link, with the client attached to the application side.
// Every call is recorded (decoded from the bytes that crossed the link) and
// answered from `answers` (a success with null when none is set), or kept
// unanswered while its method is in `held`.
class FakeEngineTest : public FakeTimeTest
{
protected:
    using EncodableValue = embedding::EncodableValue;
    using EncodableMap = embedding::EncodableMap;
    using EncodableList = embedding::EncodableList;
    using MethodReply = embedding::MethodReply;

    struct Call
    {
        std::string method;
        EncodableValue arguments;
    };

    void SetUp() override
    {
        FakeTimeTest::SetUp();
        link = std::make_unique<embedding::MessengerLink>();
        TrameloEngine::attach(link->application());
        registerFakeEngine();
    }

    void TearDown() override
    {
        heldResults.clear();
        TrameloEngine::attach({});
        link.reset();
        FakeTimeTest::TearDown();
    }

    void registerFakeEngine()
    {
        engineChannel().setMethodCallHandler([this](const embedding::MethodCall& call, std::unique_ptr<embedding::MethodResult> result) {
            calls.push_back({ call.method(), call.arguments() });
            if (held.count(call.method()) != 0)
            {
                heldResults.push_back(std::move(result));
                return;
            }
            result->reply(answerFor(call.method()));
        });
    }

    // As if no engine plug-in were registered.
    void unregisterFakeEngine() { engineChannel().setMethodCallHandler(nullptr); }

    MethodReply answerFor(const std::string& method)
    {
        auto queued = queuedAnswers.find(method);
        if (queued != queuedAnswers.end() && ! queued->second.empty())
        {
            auto reply = queued->second.front();
            queued->second.pop_front();
            return reply;
        }
        const auto found = answers.find(method);
        return found != answers.end() ? found->second : MethodReply::makeSuccess({});
    }

    // Answers the calls kept back so far, in order.
    void releaseHeld(const MethodReply& reply = MethodReply::makeSuccess({}))
    {
        auto waiting = std::move(heldResults);
        heldResults.clear();
        for (auto& result : waiting)
            result->reply(reply);
    }

    embedding::MethodChannel engineChannel() const { return embedding::MethodChannel(link->platform(), "tramelo_engine"); }

    std::vector<std::string> methodsCalled() const
    {
        std::vector<std::string> methods;
        for (const auto& call : calls)
            methods.push_back(call.method);
        return methods;
    }

    // Runs the loop until the task is done.
    template <typename T>
    const async::Outcome<T>& finish(const async::Task<T>& task)
    {
        EXPECT_TRUE(runUntil([&] { return task.isDone(); })) << "the task did not finish";
        return task.outcome();
    }

    // A task passed as a temporary is gone once the caller's statement ends:
    // its outcome comes back as a copy, so `const auto& outcome = finish(call())` holds.
    template <typename T>
    async::Outcome<T> finish(async::Task<T>&& task)
    {
        return finish(task);
    }

    template <typename T>
    typename async::Outcome<T>::Stored valueOf(const async::Task<T>& task)
    {
        return finish(task).value();
    }

    // The calls of one method, in the order they were made.
    std::vector<Call> callsOf(const std::string& method) const
    {
        std::vector<Call> found;
        for (const auto& call : calls)
            if (call.method == method)
                found.push_back(call);
        return found;
    }

    // Where the method was first called; calls.size() when it never was.
    std::size_t firstCallOf(const std::string& method) const
    {
        std::size_t at = 0;
        while (at < calls.size() && calls[at].method != method)
            ++at;
        return at;
    }

    // The argument under key of the last call of the method on the row among
    // calls[from, to); none when there is no such call.
    std::optional<EncodableValue> lastRowArgument(const std::string& method, std::int64_t row, const std::string& key,
                                                  std::size_t from, std::size_t to) const
    {
        std::optional<EncodableValue> found;
        for (auto at = from; at < to && at < calls.size(); ++at)
            if (calls[at].method == method)
            {
                const auto arguments = reply::stringKeyedMap(calls[at].arguments);
                if (reply::integerOr(reply::entry(arguments, "row"), -1) == row)
                    found = reply::entry(arguments, key);
            }
        return found;
    }

    // Starts `first` with its calls of heldMethod held, starts `second` once
    // one is held, then answers them as `answers` would; both must end well.
    void overlapOnHeldCall(const std::string& heldMethod, const std::function<async::Task<>()>& first,
                           const std::function<async::Task<>()>& second)
    {
        held.insert(heldMethod);
        auto running = first();
        ASSERT_TRUE(runUntil([this] { return ! heldResults.empty(); }));
        auto pressed = second();
        ASSERT_TRUE(settle());
        held.clear();
        releaseHeld(answerFor(heldMethod));
        ASSERT_TRUE(finish(running).succeeded());
        ASSERT_TRUE(finish(pressed).succeeded());
    }

    // The engine clip ids loaded and not unloaded since, as the calls made so far leave them.
    std::set<std::int64_t> engineLoadedClipIds() const
    {
        std::set<std::int64_t> ids;
        for (const auto& call : calls)
            if (call.method == "loadClipDetailed")
                ids.insert(reply::integerOr(argumentOf(call, "clip"), -1));
            else if (call.method == "unloadClips")
            {
                const auto unloaded = argumentOf(call, "clips");
                for (const auto& id : unloaded.as<EncodableList>())
                    ids.erase(reply::integerOr(id, -1));
            }
        return ids;
    }

    // An argument of a call whose arguments are a map.
    static EncodableValue argumentOf(const Call& call, const char* key)
    {
        return call.arguments.as<EncodableMap>().at(EncodableValue(key));
    }

    static MethodReply success(EncodableValue value) { return MethodReply::makeSuccess(std::move(value)); }
    static MethodReply platformError() { return MethodReply::makeError("ENGINE", std::string("engine refused")); }

    std::unique_ptr<embedding::MessengerLink> link;
    std::vector<Call> calls;
    std::map<std::string, MethodReply> answers;
    std::map<std::string, std::deque<MethodReply>> queuedAnswers;
    std::set<std::string> held;
    std::vector<std::unique_ptr<embedding::MethodResult>> heldResults;
    DebugCapture debug;
};

// The failure a task ended with, rethrown as its kind for EXPECT_THROW.
template <typename T>
void rethrowFailure(const async::Outcome<T>& outcome)
{
    outcome.rethrowIfFailed();
}

} // namespace tramelo::testing

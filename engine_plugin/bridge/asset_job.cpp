#include "engine_plugin/bridge/asset_job.h"

#include "engine_plugin/hosting/plugin_process_watch.h"

#include <juce_events/juce_events.h>

#include <exception>
#include <string>

namespace tramelo_engine
{
namespace
{
AssetJob::Completion answerError(const char* code, std::string message)
{
    return [code, message = std::move(message)](tramelo::embedding::MethodResult& result) { result.error(code, message); };
}
} // namespace

AssetJob::AssetJob(const juce::String& name, EngineEpoch epoch, PendingResult result, Work jobWork, OnRestart restartRule)
    : juce::ThreadPoolJob(name),
      engineEpoch(std::move(epoch)),
      submittedEpoch(engineEpoch->load()),
      pendingResult(std::move(result)),
      work(std::move(jobWork)),
      onRestart(restartRule)
{
}

AssetJob::~AssetJob()
{
    if (! ran)
        postCompletion(answerError(cancelledCode, cancelledMessage), true);
}

void AssetJob::submit(juce::ThreadPool& pool, const juce::String& name, EngineEpoch epoch, PendingResult result, Work work,
                      OnRestart onRestart)
{
    pool.addJob(new AssetJob(name, std::move(epoch), std::move(result), std::move(work), onRestart), true);
}

juce::ThreadPoolJob::JobStatus AssetJob::runJob()
{
    ran = true;
    Completion completion;
    bool failed = false;
    try
    {
        completion = work ? work() : Completion {};
    }
    // The pool's thread goes on: a plug-in's mark its exception kept is over.
    catch (const std::exception& failure)
    {
        releaseKeptPluginProcessing();
        completion = answerError(errorCode, failure.what());
        failed = true;
    }
    catch (...)
    {
        releaseKeptPluginProcessing();
        completion = answerError(errorCode, failedMessage);
        failed = true;
    }
    // Asked to stop (a shutdown, an engine restart), the work may have cut
    // its result short: it answers cancelled, never a partial result.
    if (shouldExit() && ! failed)
        completion = answerError(cancelledCode, cancelledMessage);
    postCompletion(std::move(completion), failed);
    return jobHasFinished;
}

void AssetJob::postCompletion(Completion completion, bool failure)
{
    if (pendingResult == nullptr)
        return;
    // Not queued (no message loop any more): the result is released with the
    // function object, and answers "unanswered" itself.
    juce::MessageManager::callAsync(
        [epoch = engineEpoch, submitted = submittedEpoch, result = std::move(pendingResult),
         completion = std::move(completion), cancelOnRestart = onRestart == OnRestart::cancel && ! failure] {
            const std::int64_t now = epoch->load();
            if (now == -1)
                return;
            // A restart cancels what the work produced, never its failure:
            // the caller keeps the real reason.
            if (cancelOnRestart && now != submitted)
                result->error(cancelledCode, std::string(cancelledMessage));
            else if (! completion)
                result->success();
            else
            {
                try
                {
                    completion(*result);
                }
                catch (const std::exception& failure)
                {
                    if (! result->isAnswered())
                        result->error(errorCode, std::string(failure.what()));
                }
                catch (...)
                {
                    if (! result->isAnswered())
                        result->error(errorCode, std::string("Asset publication failed"));
                }
            }
        });
}

} // namespace tramelo_engine

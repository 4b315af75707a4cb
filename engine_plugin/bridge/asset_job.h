#pragma once

#include "embedding/method_result.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

namespace tramelo_engine
{

// One job of the plug-in's asset pool: the work runs on the pool's thread,
// and its answer is posted to the message thread without waiting. The answer
// compares the engine epoch the job was submitted under: a "shutdown" in
// between answers "JUCE_CANCELLED", a destroyed plug-in (-1) answers nothing.
// A job dropped from the queue unrun answers "JUCE_CANCELLED" too, so no call
// is left waiting.
class AssetJob final : public juce::ThreadPoolJob
{
public:
    using EngineEpoch = std::shared_ptr<std::atomic<std::int64_t>>;
    using PendingResult = std::shared_ptr<tramelo::embedding::MethodResult>;
    // Runs on the message thread with the still current call's result.
    using Completion = std::function<void(tramelo::embedding::MethodResult&)>;
    // Runs on the pool's thread and returns what answers the call.
    using Work = std::function<Completion()>;

    static constexpr const char* errorCode = "JUCE_ERROR";
    static constexpr const char* cancelledCode = "JUCE_CANCELLED";
    static constexpr const char* cancelledMessage = "Engine restarted during asset preparation";
    static constexpr const char* failedMessage = "Asset preparation failed";

    // Whether an engine restart between submission and answer cancels the
    // answer. Work that reads only files or its own state keeps its answer,
    // unless it is still running when the restart asks it to stop.
    enum class OnRestart
    {
        cancel,
        answer
    };

    AssetJob(const juce::String& name, EngineEpoch epoch, PendingResult result, Work work,
             OnRestart onRestart = OnRestart::cancel);
    ~AssetJob() override;

    JobStatus runJob() override;

    // Submits a job that the pool deletes when done.
    static void submit(juce::ThreadPool& pool, const juce::String& name, EngineEpoch epoch, PendingResult result, Work work,
                       OnRestart onRestart = OnRestart::cancel);

private:
    // failure: the completion answers the work's failure, which a restart does not replace.
    void postCompletion(Completion completion, bool failure);

    EngineEpoch engineEpoch;
    std::int64_t submittedEpoch;
    PendingResult pendingResult;
    Work work;
    OnRestart onRestart;
    bool ran = false;
};

} // namespace tramelo_engine

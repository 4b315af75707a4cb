/*
 * Carries one channel call from lookup to answer. The handler gets the result by reference, so it
 * can answer it or move it into a job, and the guard can still see afterwards which of these
 * happened.
 */
#include "engine_plugin/bridge/method_call_dispatch.h"

#include "engine_plugin/hosting/plugin_process_watch.h"

#include <exception>
#include <string>

namespace tramelo_engine
{
namespace
{
constexpr const char* errorCode = "JUCE_ERROR";
constexpr const char* unknownExceptionMessage = "Unknown native exception";

// A null result has been moved into a job, which then owes the answer, and an answered one must
// not be answered twice.
void answerFailure(std::unique_ptr<tramelo::embedding::MethodResult>& result, const std::string& message)
{
    if (result != nullptr && ! result->isAnswered())
        result->error(errorCode, message);
}
} // namespace

void dispatchMethodCall(TrameloEnginePlugin& plugin, const tramelo::embedding::MethodCall& call,
                        std::unique_ptr<tramelo::embedding::MethodResult> result, MethodLookup lookup)
{
    try
    {
        const EngineMethod* method = lookup(call.method());
        if (method == nullptr || method->handler == nullptr)
        {
            result->notImplemented();
            return;
        }
        // The context refers to the local result, so it must not outlive the handler.
        MethodContext context { plugin, call.argumentMap(), result, call.method() };
        method->handler(context);
    }
    // The message thread goes on: a plug-in's mark its exception kept is over.
    catch (const std::exception& failure)
    {
        releaseKeptPluginProcessing();
        answerFailure(result, failure.what());
    }
    catch (...)
    {
        releaseKeptPluginProcessing();
        answerFailure(result, unknownExceptionMessage);
    }
}

} // namespace tramelo_engine

/*
 * Answers the channel calls that load, unload, seek and set the gain of the video's audio, each by
 * running one videoAudio() operation through callOnMessageThread and then answering with no value.
 */
#include "engine_plugin/bridge/engine_method_handlers.h"

#include "engine_plugin/bridge/argument_readers.h"
#include "engine_plugin/bridge/call_on_message_thread.h"
#include "engine_plugin/bridge/value_conversions.h"
#include "engine_plugin/engine/juce_engine.h"

namespace tramelo_engine::methods
{

void loadVideoAudio(MethodContext& context)
{
    // The path is converted before the hop: malformed UTF-8 throws here and the engine is not
    // touched, while a relative path still reaches loadVideoAudio as an empty File.
    const juce::File file = fileFromUtf8Path(readStringArgument(context.arguments, "path", {}));
    callOnMessageThread([file] { engine().videoAudio().loadVideoAudio(file); });
    context.result->success();
}

void unloadVideoAudio(MethodContext& context)
{
    callOnMessageThread([] { engine().videoAudio().unloadVideoAudio(); });
    context.result->success();
}

void setVideoAudioGain(MethodContext& context)
{
    const auto gain = static_cast<float>(readDoubleArgument(context.arguments, "gain", 0.0));
    callOnMessageThread([gain] { engine().videoAudio().setVideoAudioGain(gain); });
    context.result->success();
}

void seekVideoAudio(MethodContext& context)
{
    const double seconds = readDoubleArgument(context.arguments, "seconds", 0.0);
    callOnMessageThread([seconds] { engine().videoAudio().seekVideoAudio(seconds); });
    context.result->success();
}

} // namespace tramelo_engine::methods

/*
 * Answers the transport, loop and metronome calls of the engine channel. A handler first copies
 * what it needs out of the call's arguments, then runs the engine or clip call through
 * callOnMessageThread, and answers the result once that returns. Setters answer with no value
 * through answerNull, so the caller learns that the call went through but not what the engine made
 * of the value; play and the getters answer what the engine or clips returned.
 */
#include "engine_plugin/bridge/engine_method_handlers.h"

#include "engine_plugin/bridge/argument_readers.h"
#include "engine_plugin/bridge/call_on_message_thread.h"
#include "engine_plugin/engine/juce_engine.h"

namespace tramelo_engine::methods
{
namespace
{
void answerNull(MethodContext& context)
{
    context.result->success();
}
} // namespace

void play(MethodContext& context)
{
    // Unlike pause, the return value of play travels back as the answer, so changing that return
    // type changes what the channel client receives.
    context.result->success(EncodableValue(callOnMessageThread([] { return engine().play(); })));
}

void pause(MethodContext& context)
{
    callOnMessageThread([] { engine().pause(); });
    answerNull(context);
}

void seek(MethodContext& context)
{
    // Arguments are read before the hop and captured by value, so the lambda holds plain numbers
    // and no reference to the context.
    const std::int32_t track = readIntArgument(context.arguments, "track", 0);
    const double position = readDoubleArgument(context.arguments, "position", 0.0);
    callOnMessageThread([track, position] { engine().seek(track, position); });
    answerNull(context);
}

void getCurrentPosition(MethodContext& context)
{
    const std::int32_t track = readIntArgument(context.arguments, "track", 0);
    // Position and duration are read from clips(), while seek above goes through engine().
    context.result->success(EncodableValue(callOnMessageThread([track] { return clips().getCurrentPosition(track); })));
}

void getTrackDuration(MethodContext& context)
{
    const std::int32_t track = readIntArgument(context.arguments, "track", 0);
    context.result->success(EncodableValue(callOnMessageThread([track] { return clips().getTrackDuration(track); })));
}

void setTransportSeconds(MethodContext& context)
{
    // Also "seekTransport": one operation, one answer.
    const double seconds = readDoubleArgument(context.arguments, "timeSeconds", 0.0);
    callOnMessageThread([seconds] { engine().setTransportSeconds(seconds); });
    answerNull(context);
}

void setAutomationTransport(MethodContext& context)
{
    const double seconds = readDoubleArgument(context.arguments, "timeSeconds", 0.0);
    // Takes the same "timeSeconds" key as setTransportSeconds but reaches a separate engine
    // operation; the two are not interchangeable.
    callOnMessageThread([seconds] { engine().setAutomationTransport(seconds); });
    answerNull(context);
}

void getTransportSeconds(MethodContext& context)
{
    context.result->success(EncodableValue(callOnMessageThread([] { return engine().getTransportSeconds(); })));
}

void setLoopRegion(MethodContext& context)
{
    const bool enabled = readBoolArgument(context.arguments, "enabled", false);
    const double start = readDoubleArgument(context.arguments, "startSeconds", 0.0);
    const double end = readDoubleArgument(context.arguments, "endSeconds", 0.0);
    // Start and end pass through as read, neither swapped nor clamped here: start 8.0 with end 4.0
    // reaches the engine in that order.
    callOnMessageThread([enabled, start, end] { engine().setLoopRegion(enabled, start, end); });
    answerNull(context);
}

void setMetronomeEnabled(MethodContext& context)
{
    const bool enabled = readBoolArgument(context.arguments, "enabled", false);
    callOnMessageThread([enabled] { engine().setMetronomeEnabled(enabled); });
    answerNull(context);
}

void setMetronomeVolume(MethodContext& context)
{
    // The channel carries doubles and the engine call takes a float, so the volume is narrowed
    // here, before the capture.
    const auto volume = static_cast<float>(readDoubleArgument(context.arguments, "volume", 0.0));
    callOnMessageThread([volume] { engine().setMetronomeVolume(volume); });
    answerNull(context);
}

void setMetronomeBpm(MethodContext& context)
{
    // The fallback is 120 rather than the 0 used by most numeric readers here, since a tempo of
    // zero has no beat length.
    const double bpm = readDoubleArgument(context.arguments, "bpm", 120.0);
    callOnMessageThread([bpm] { engine().setMetronomeBpm(bpm); });
    answerNull(context);
}

void setMetronomeTimeSignature(MethodContext& context)
{
    const std::int32_t numerator = readIntArgument(context.arguments, "numerator", 4);
    const std::int32_t denominator = readIntArgument(context.arguments, "denominator", 4);
    callOnMessageThread([numerator, denominator] { engine().setMetronomeTimeSignature(numerator, denominator); });
    answerNull(context);
}

void setMetronomeTransportMs(MethodContext& context)
{
    const double ms = readDoubleArgument(context.arguments, "ms", 0.0);
    // Milliseconds go to the engine unscaled, unlike the seconds of the transport calls above.
    callOnMessageThread([ms] { engine().setMetronomeTransportMs(ms); });
    answerNull(context);
}

} // namespace tramelo_engine::methods

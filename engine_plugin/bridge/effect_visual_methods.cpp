/*
 * Answers the channel's requests for effect meters, curves and scopes with lists of floats. A
 * handler picks its arguments out of the call, wraps one read of the insert chains in a callable
 * and passes it to answerReadout, which runs it through callOnMessageThread and sends the outcome
 * as the reply. Handlers come in pairs: the row form addresses an effect by row and effect, the
 * master form by effect alone.
 */
#include "engine_plugin/bridge/engine_method_handlers.h"

#include "engine_plugin/bridge/argument_readers.h"
#include "engine_plugin/bridge/call_on_message_thread.h"
#include "engine_plugin/bridge/value_conversions.h"
#include "engine_plugin/engine/juce_engine.h"

#include <string_view>
#include <type_traits>
#include <utility>

namespace tramelo_engine::methods
{
namespace
{
// Passes 0 as the fallback, so a call that leaves out "row" addresses row 0.
std::int32_t rowOf(const EncodableMap* arguments)
{
    return readIntArgument(arguments, "row", 0);
}

std::int32_t effectOf(const EncodableMap* arguments)
{
    return readIntArgument(arguments, "effect", 0);
}

// Every readout answers a float list; one that never ran answers the
// value-initialised result (empty list, or five zeros for a meter).
template <typename Operation>
void answerReadout(MethodContext& context, Operation&& operation)
{
    // Has to stay non-const: a const vector would fail the type test below and take the
    // pointer-and-size branch, which does not hand the storage over.
    auto values = callOnMessageThread(std::forward<Operation>(operation));
    // A frame list is handed over, not copied: the poll asks 62.5 times a second.
    if constexpr (std::is_same_v<decltype(values), std::vector<float>>)
        context.result->success(floatsToTypedList(std::move(values)));
    else
        context.result->success(floatsToTypedList(values.data(), values.size()));
}

// The readouts that take a requested length: "row" (row form), "effect" and
// the count key are read in the branch.
using RowCountedReadout = std::vector<float> (EffectChains::*)(int, int, int);
using MasterCountedReadout = std::vector<float> (EffectChains::*)(int, int);

// Reads the arguments before the hop and captures them by value. With row 2, effect 1 and no
// "sampleCount", the EQ waveform read is called as (2, 1, 1024).
void answerRowCounted(MethodContext& context, RowCountedReadout read, std::string_view countKey, std::int32_t countDefault)
{
    const auto row = rowOf(context.arguments);
    const auto effect = effectOf(context.arguments);
    const auto count = readIntArgument(context.arguments, countKey, countDefault);
    // chains() is evaluated inside the lambda, so the engine is looked up where the read runs, not
    // where the request arrived.
    answerReadout(context, [read, row, effect, count] { return (chains().*read)(row, effect, count); });
}

// The same path without a row: effect 3 with a "sampleCount" of 512 becomes the call (3, 512), and
// a "row" in the arguments is never looked at.
void answerMasterCounted(MethodContext& context, MasterCountedReadout read, std::string_view countKey,
                         std::int32_t countDefault)
{
    const auto effect = effectOf(context.arguments);
    const auto count = readIntArgument(context.arguments, countKey, countDefault);
    answerReadout(context, [read, effect, count] { return (chains().*read)(effect, count); });
}
} // namespace

void getRowCompressorMeter(MethodContext& context)
{
    const auto row = rowOf(context.arguments);
    const auto effect = effectOf(context.arguments);
    answerReadout(context, [row, effect] { return chains().getRowCompressorMeter(row, effect); });
}

void getMasterCompressorMeter(MethodContext& context)
{
    const auto effect = effectOf(context.arguments);
    answerReadout(context, [effect] { return chains().getMasterCompressorMeter(effect); });
}

void getRowDynamicSoftenerFrame(MethodContext& context)
{
    // Only the pointer is captured here; row and effect are read when the operation runs, so the
    // argument map has to stay alive until then.
    const EncodableMap* arguments = context.arguments;
    answerReadout(context, [arguments] {
        return chains().getRowDynamicSoftenerFrame(rowOf(arguments), effectOf(arguments));
    });
}

void getMasterDynamicSoftenerFrame(MethodContext& context)
{
    const EncodableMap* arguments = context.arguments;
    answerReadout(context, [arguments] { return chains().getMasterDynamicSoftenerFrame(effectOf(arguments)); });
}

void getRowEqWaveform(MethodContext& context)
{
    // The member's signature must match RowCountedReadout exactly; a const-qualified read, for
    // instance, would not convert.
    answerRowCounted(context, &EffectChains::getRowEqWaveform, "sampleCount", 1024);
}

void getMasterEqWaveform(MethodContext& context)
{
    answerMasterCounted(context, &EffectChains::getMasterEqWaveform, "sampleCount", 1024);
}

void getRowStereoScope(MethodContext& context)
{
    answerRowCounted(context, &EffectChains::getRowStereoScope, "pointCount", 256);
}

void getMasterStereoScope(MethodContext& context)
{
    answerMasterCounted(context, &EffectChains::getMasterStereoScope, "pointCount", 256);
}

void getRowShaperPreview(MethodContext& context)
{
    answerRowCounted(context, &EffectChains::getRowShaperPreview, "pointCount", 192);
}

void getMasterShaperPreview(MethodContext& context)
{
    answerMasterCounted(context, &EffectChains::getMasterShaperPreview, "pointCount", 192);
}

void getRowTransientShaperVisual(MethodContext& context)
{
    answerRowCounted(context, &EffectChains::getRowTransientShaperVisual, "pointCount", 192);
}

void getMasterTransientShaperVisual(MethodContext& context)
{
    answerMasterCounted(context, &EffectChains::getMasterTransientShaperVisual, "pointCount", 192);
}

} // namespace tramelo_engine::methods

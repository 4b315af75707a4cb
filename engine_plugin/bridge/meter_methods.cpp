/*
 * Serves the meter calls of the channel. The handlers read their arguments, reach the engine
 * through callOnMessageThread and answer before they return. Levels go out as typed float lists;
 * the four-value meters pass through a fixed array first, so their replies have four numbers
 * however many the engine gave.
 */
#include "engine_plugin/bridge/engine_method_handlers.h"

#include "engine_plugin/bridge/argument_readers.h"
#include "engine_plugin/bridge/call_on_message_thread.h"
#include "engine_plugin/bridge/value_conversions.h"
#include "engine_plugin/engine/juce_engine.h"

#include <algorithm>
#include <array>

namespace tramelo_engine::methods
{
namespace
{
// Left peak, right peak, left RMS, right RMS; zeros when the call never ran.
using MeterQuad = std::array<float, 4>;

// Copies at most four values and leaves the rest at zero: two values a and b give a, b, 0, 0, an
// empty vector gives four zeros, and a fifth value is dropped.
MeterQuad toQuad(const std::vector<float>& values)
{
    MeterQuad quad {};
    std::copy_n(values.begin(), std::min(values.size(), quad.size()), quad.begin());
    return quad;
}
} // namespace

// A call without the argument switches the meter on.
void setMasterMeterEnabled(MethodContext& context)
{
    const bool enabled = readBoolArgument(context.arguments, "enabled", true);
    callOnMessageThread([enabled] { masterMeter().setMasterMeterEnabled(enabled); });
    context.result->success();
}

void getMasterMeterValues(MethodContext& context)
{
    // Converted inside the call, so that what comes back is the fixed array and not a vector that
    // could be empty.
    const MeterQuad quad = callOnMessageThread([] { return toQuad(masterMeter().getMasterMeterValues()); });
    context.result->success(floatsToTypedList(quad.data(), quad.size()));
}

void getMasterClipLatched(MethodContext& context)
{
    context.result->success(EncodableValue(callOnMessageThread([] { return masterMeter().getMasterClipLatched(); })));
}

void clearMasterClipLatched(MethodContext& context)
{
    callOnMessageThread([] { masterMeter().clearMasterClipLatched(); });
    context.result->success();
}

void setRowMetersEnabled(MethodContext& context)
{
    const bool enabled = readBoolArgument(context.arguments, "enabled", true);
    callOnMessageThread([enabled] { engine().setRowMetersEnabled(enabled); });
    context.result->success();
}

// The list is as long as what the engine returns; nothing is padded or cut here, unlike the
// four-value meters.
void getAllMeterValues(MethodContext& context)
{
    context.result->success(floatsToTypedList(callOnMessageThread([] { return engine().getAllMeterValues(); })));
}

void getRecentMasterWaveform(MethodContext& context)
{
    const EncodableMap* arguments = context.arguments;
    context.result->success(floatsToTypedList(callOnMessageThread([arguments] {
        return masterMeter().getRecentMasterWaveform(readIntArgument(arguments, "sampleCount", 2048));
    })));
}

void getRecentMasterStereoWaveform(MethodContext& context)
{
    const std::int32_t sampleCount = readIntArgument(context.arguments, "sampleCount", 2048);
    context.result->success(floatsToTypedList(
        callOnMessageThread([sampleCount] { return masterMeter().getRecentMasterStereoWaveform(sampleCount); })));
}

// A missing row reads row 0, and the reply has four numbers whatever the engine returns for that
// row.
void getRowMeterValues(MethodContext& context)
{
    const std::int32_t row = readIntArgument(context.arguments, "row", 0);
    const MeterQuad quad = callOnMessageThread([row] { return toQuad(engine().getRowMeterValues(row)); });
    context.result->success(floatsToTypedList(quad.data(), quad.size()));
}

// With both names sent, "clip" wins: clip 3 and track 5 read clip 3, while track 5 alone reads
// clip 5.
void getClipCompressorMeter(MethodContext& context)
{
    // Also "getTrackCompressorMeter": "clip" falls back to the older "track".
    const std::int32_t clip = readIntArgument(context.arguments, "clip", readIntArgument(context.arguments, "track", 0));
    const std::int32_t effect = readIntArgument(context.arguments, "effect", 0);
    const auto meter
        = callOnMessageThread([clip, effect] { return EffectChains::getClipCompressorMeter(clip, effect); });
    context.result->success(floatsToTypedList(meter.data(), meter.size()));
}

} // namespace tramelo_engine::methods

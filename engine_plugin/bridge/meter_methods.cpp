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

MeterQuad toQuad(const std::vector<float>& values)
{
    MeterQuad quad {};
    std::copy_n(values.begin(), std::min(values.size(), quad.size()), quad.begin());
    return quad;
}
} // namespace

void getRowMeterValues(MethodContext& context)
{
    const std::int32_t row = readIntArgument(context.arguments, "row", 0);
    const MeterQuad quad = callOnMessageThread([row] { return toQuad(JuceEngine::getInstance().getRowMeterValues(row)); });
    context.result->success(floatsToEncodableList(quad.data(), quad.size()));
}

} // namespace tramelo_engine::methods

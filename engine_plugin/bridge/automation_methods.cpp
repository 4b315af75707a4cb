/*
 * Handles the calls that set or clear automation on tracks, row gain and pan, the master and
 * effect parameters. Each handler follows one path: it reads its arguments into locals on the
 * calling thread, then gives runAndAnswerNull a lambda that hands them to the engine on the
 * message thread. The answer is sent after that and carries no value, so a caller cannot learn
 * from it whether the change took effect.
 */
#include "engine_plugin/bridge/engine_method_handlers.h"

#include "engine_plugin/bridge/argument_readers.h"
#include "engine_plugin/bridge/call_on_message_thread.h"
#include "engine_plugin/bridge/value_conversions.h"
#include "engine_plugin/engine/juce_engine.h"

namespace tramelo_engine::methods
{
namespace
{
// Lane values are fractions; the volume lane's breakpoints may reach 3.0
// here, and the engine limits every lane to 0..1 again.
constexpr float volumePointMaximum = 3.0f;
constexpr float lanePointMaximum = 1.0f;

// A missing "points" key yields an empty vector, and the handlers pass that on like any other list
// instead of skipping the call.
std::vector<AutomationPoint> readPoints(const EncodableMap* arguments, float maximum)
{
    return readAutomationPointsArgument(findArgument(arguments, "points"), maximum);
}

struct EffectLaneArguments
{
    std::int32_t effect;
    juce::String parameterId;
    float min;
    float max;
};

EffectLaneArguments readEffectLane(const EncodableMap* arguments)
{
    const std::int32_t effect = readIntArgument(arguments, "effect", 0);
    const auto parameterId = toJuceString(readStringArgument(arguments, "paramId", {}));
    const auto min = static_cast<float>(readDoubleArgument(arguments, "min", 0.0));
    const auto max = static_cast<float>(readDoubleArgument(arguments, "max", 1.0));
    return { effect, parameterId, min, max };
}

// Every method here answers null, also when the operation could not run.
template <typename Operation>
void runAndAnswerNull(MethodContext& context, Operation&& operation)
{
    // The operation comes before the answer, so a caller that has its null can rely on the attempt
    // being over. The lambdas refer to their handler's locals, so they must not be kept or run
    // after the handler returns.
    callOnMessageThread(std::forward<Operation>(operation));
    context.result->success();
}
} // namespace

void setTrackAutomationPoints(MethodContext& context)
{
    const std::int32_t row = readIntArgument(context.arguments, "row", 0);
    // A volume point of 3.5 becomes 3.0 here; the other handlers would cut it to 1.0.
    auto points = readPoints(context.arguments, volumePointMaximum);
    // Captured by reference so that points can be moved out: a by-value capture is const in a
    // lambda that is not mutable, and std::move would then copy.
    runAndAnswerNull(context, [row, &points] { engine().setTrackAutomationPoints(row, std::move(points)); });
}

void setTrackEffectAutomationPoints(MethodContext& context)
{
    const std::int32_t row = readIntArgument(context.arguments, "row", 0);
    const auto lane = readEffectLane(context.arguments);
    auto points = readPoints(context.arguments, lanePointMaximum);
    runAndAnswerNull(context, [row, &lane, &points] {
        automation().setTrackEffectAutomationPoints(row, lane.effect, lane.parameterId, lane.min, lane.max,
                                                std::move(points));
    });
}

void clearTrackEffectAutomationForRow(MethodContext& context)
{
    const std::int32_t row = readIntArgument(context.arguments, "row", 0);
    // Takes a row alone, with no effect or parameter to narrow it to one lane.
    runAndAnswerNull(context, [row] { automation().clearTrackEffectAutomationForRow(row); });
}

void setRowGainAutomationPoints(MethodContext& context)
{
    const std::int32_t row = readIntArgument(context.arguments, "row", 0);
    auto points = readPoints(context.arguments, lanePointMaximum);
    runAndAnswerNull(context, [row, &points] { automation().setRowGainAutomationPoints(row, std::move(points)); });
}

void setRowPanAutomationPoints(MethodContext& context)
{
    const std::int32_t row = readIntArgument(context.arguments, "row", 0);
    // Pan points use 0..1 as well: -0.5 reaches the engine as 0.
    auto points = readPoints(context.arguments, lanePointMaximum);
    runAndAnswerNull(context, [row, &points] { automation().setRowPanAutomationPoints(row, std::move(points)); });
}

void setMasterEffectAutomationPoints(MethodContext& context)
{
    // The same lane arguments as for a track effect, but no row is read.
    const auto lane = readEffectLane(context.arguments);
    auto points = readPoints(context.arguments, lanePointMaximum);
    runAndAnswerNull(context, [&lane, &points] {
        automation().setMasterEffectAutomationPoints(lane.effect, lane.parameterId, lane.min, lane.max, std::move(points));
    });
}

void clearMasterEffectAutomation(MethodContext& context)
{
    runAndAnswerNull(context, [] { automation().clearMasterEffectAutomation(); });
}

void setMasterGainAutomationPoints(MethodContext& context)
{
    auto points = readPoints(context.arguments, lanePointMaximum);
    runAndAnswerNull(context, [&points] { automation().setMasterGainAutomationPoints(std::move(points)); });
}

void setMasterPanAutomationPoints(MethodContext& context)
{
    auto points = readPoints(context.arguments, lanePointMaximum);
    runAndAnswerNull(context, [&points] { automation().setMasterPanAutomationPoints(std::move(points)); });
}

} // namespace tramelo_engine::methods

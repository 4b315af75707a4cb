/*
 * Drives the playback position, metronome, mix levels, meters and automation through channel calls
 * made with callEngine. Setters forward their values as given, without range checks, and return no
 * value. Getters and the bool calls add a reply converter and a fallback, and the fallbacks
 * differ: false, 0.0, an empty optional, an empty list or four zeros. Apart from the constant
 * silent meter frame, no state is kept here.
 */
#include "tramelo_engine/tramelo_engine.h"

#include "tramelo_engine/engine_call.h"
#include "tramelo_engine/reply_conversions.h"
#include "tramelo_engine/reply_values.h"

namespace tramelo
{

using async::Task;
using embedding::EncodableList;
using embedding::EncodableMap;
using embedding::EncodableValue;

// False can be the engine's answer or the fallback, so it does not say why playback did not start.
Task<bool> TrameloEngine::play()
{
    return callEngine<bool>(callWithoutArguments("play", ErrorPolicy::A), reply::flagOrFalse, false);
}

Task<> TrameloEngine::pause()
{
    return callEngine(callWithoutArguments("pause", ErrorPolicy::A));
}

Task<> TrameloEngine::seekTransport(double timeSeconds)
{
    return callEngine({ "seekTransport", ErrorPolicy::A, { { "timeSeconds", timeSeconds } } });
}

Task<> TrameloEngine::setTransportSeconds(double timeSeconds)
{
    return callEngine({ "setTransportSeconds", ErrorPolicy::A, { { "timeSeconds", timeSeconds } } });
}

// A 0.0 can be a real position or the fallback; queryTransportSeconds keeps the two apart.
Task<double> TrameloEngine::getTransportSeconds()
{
    return callEngine<double>(callWithoutArguments("getTransportSeconds", ErrorPolicy::A),
                              [](const EncodableValue& value) { return reply::realReply(value, 0.0); }, 0.0);
}

// Sends the same getTransportSeconds request, but with an empty optional as its fallback. A reply
// of 12.5 gives 12.5 from both methods; when the fallback is used, this one gives nullopt and the
// other 0.0.
Task<std::optional<double>> TrameloEngine::queryTransportSeconds()
{
    return callEngine<std::optional<double>>(
        callWithoutArguments("getTransportSeconds", ErrorPolicy::A),
        [](const EncodableValue& value) { return std::optional<double>(reply::realReply(value, 0.0)); }, std::nullopt);
}

// All three values go out in one call, so the bounds are sent even when enabled is false. Their
// order is not checked here.
Task<> TrameloEngine::setLoopRegion(bool enabled, double startSeconds, double endSeconds)
{
    return callEngine({ "setLoopRegion", ErrorPolicy::A,
                        { { "enabled", enabled }, { "startSeconds", startSeconds }, { "endSeconds", endSeconds } } });
}

Task<> TrameloEngine::setAutomationTransport(double timeSeconds)
{
    return callEngine({ "setAutomationTransport", ErrorPolicy::A, { { "timeSeconds", timeSeconds } } });
}

Task<bool> TrameloEngine::preparePlaybackGraph(const std::string& reason)
{
    return callEngine<bool>({ "preparePlaybackGraph", ErrorPolicy::B, { { "reason", reason } } }, reply::flagOrFalse, false);
}

Task<> TrameloEngine::setMetronomeEnabled(bool enabled)
{
    return callEngine({ "setMetronomeEnabled", ErrorPolicy::A, { { "enabled", enabled } } });
}

Task<> TrameloEngine::setMetronomeVolume(double volume)
{
    return callEngine({ "setMetronomeVolume", ErrorPolicy::A, { { "volume", volume } } });
}

Task<> TrameloEngine::setMetronomeBpm(double bpm)
{
    return callEngine({ "setMetronomeBpm", ErrorPolicy::A, { { "bpm", bpm } } });
}

// Both parts travel in one call, 3/4 as numerator 3 and denominator 4, so neither is sent without
// the other.
Task<> TrameloEngine::setMetronomeTimeSignature(int64_t numerator, int64_t denominator)
{
    return callEngine({ "setMetronomeTimeSignature", ErrorPolicy::C,
                        { { "numerator", reply::wireInteger(numerator) }, { "denominator", reply::wireInteger(denominator) } } });
}

Task<> TrameloEngine::setMetronomeTransportMs(double ms)
{
    return callEngine({ "setMetronomeTransportMs", ErrorPolicy::A, { { "ms", ms } } });
}

Task<> TrameloEngine::setMasterGain(double gain)
{
    return callEngine({ "setMasterGain", ErrorPolicy::A, { { "gain", gain } } });
}

Task<> TrameloEngine::setMasterPan(double pan)
{
    return callEngine({ "setMasterPan", ErrorPolicy::A, { { "pan", pan } } });
}

// The row is given by index. Device and channel range are sent together, so changing one means
// passing the others again.
Task<> TrameloEngine::setRowMonitorTarget(int64_t rowIndex, const std::string& inputDeviceName, int64_t channelStart,
                                          int64_t channelCount)
{
    return callEngine({ "setRowMonitorTarget", ErrorPolicy::B,
                        { { "row", reply::wireInteger(rowIndex) },
                          { "inputDeviceName", inputDeviceName },
                          { "channelStart", reply::wireInteger(channelStart) },
                          { "channelCount", reply::wireInteger(channelCount) } } });
}

Task<> TrameloEngine::setLiveInputMonitoringEnabled(bool enabled)
{
    return callEngine({ "setLiveInputMonitoringEnabled", ErrorPolicy::B, { { "enabled", enabled } } });
}

Task<> TrameloEngine::setRowMetersEnabled(bool enabled)
{
    return callEngine({ "setRowMetersEnabled", ErrorPolicy::A, { { "enabled", enabled } } });
}

Task<> TrameloEngine::setMasterMeterEnabled(bool enabled)
{
    return callEngine({ "setMasterMeterEnabled", ErrorPolicy::A, { { "enabled", enabled } } });
}

Task<std::vector<double>> TrameloEngine::getAllMeterValues()
{
    // A reply that is not a list is no frame at all; the poll skips it.
    return callEngine<std::vector<double>>(callWithoutArguments("getAllMeterValues", ErrorPolicy::D),
                                           [](const EncodableValue& value) {
                                               // The result is empty here and in the fallback, so
                                               // callers must read an empty list as no new values,
                                               // not as silence.
                                               if (! reply::isList(value))
                                                   return std::vector<double>();
                                               return reply::realListReply(value);
                                           },
                                           {});
}

Task<std::vector<double>> TrameloEngine::getRowMeterValues(int64_t rowIndex)
{
    // Four zeros replace a null reply and are the fallback too, so this method reports silence
    // where getAllMeterValues reports an empty list. Being static, the vector can be used by the
    // captureless lambda and outlives a reply that arrives after this function has returned.
    static const std::vector<double> silent(4, 0.0);
    return callEngine<std::vector<double>>({ "getRowMeterValues", ErrorPolicy::A, { { "row", reply::wireInteger(rowIndex) } } },
                                           [](const EncodableValue& value) {
                                               return value.isNull() ? silent : reply::realListReply(value);
                                           },
                                           silent);
}

// The whole list is sent in one call, even when empty, and the points are neither sorted nor
// checked here.
Task<> TrameloEngine::setRowGainAutomationPoints(int64_t rowIndex, const EncodableList& points)
{
    return callEngine({ "setRowGainAutomationPoints", ErrorPolicy::A, { { "row", reply::wireInteger(rowIndex) }, { "points", points } } });
}

Task<> TrameloEngine::setRowPanAutomationPoints(int64_t rowIndex, const EncodableList& points)
{
    return callEngine({ "setRowPanAutomationPoints", ErrorPolicy::A, { { "row", reply::wireInteger(rowIndex) }, { "points", points } } });
}

Task<> TrameloEngine::setMasterGainAutomationPoints(const EncodableList& points)
{
    return callEngine({ "setMasterGainAutomationPoints", ErrorPolicy::A, { { "points", points } } });
}

Task<> TrameloEngine::setMasterPanAutomationPoints(const EncodableList& points)
{
    return callEngine({ "setMasterPanAutomationPoints", ErrorPolicy::A, { { "points", points } } });
}

// Takes a row index despite the name and sends it under row, as the row gain and pan versions do.
Task<> TrameloEngine::setTrackAutomationPoints(int64_t rowIndex, const EncodableList& points)
{
    return callEngine({ "setTrackAutomationPoints", ErrorPolicy::A, { { "row", reply::wireInteger(rowIndex) }, { "points", points } } });
}

} // namespace tramelo

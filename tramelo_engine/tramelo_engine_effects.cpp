/*
 * Drives effect chains on rows and on the master, the plug-ins of MIDI clips, parameter
 * automation, and the frames and meters that visuals read. Most methods build an argument map with
 * rowEffectArguments or effectArguments and pass it to callEngine, often through a small wrapper
 * that fixes the converter and default for one result type. Six frame reads take another path: a
 * static table holds one FrameRead for each, the read methods send numbers through it with a
 * callback, and the matching get methods wrap that callback in a task through frameTask. The table
 * is the only changeable state kept here, and its order must follow FrameKind.
 */
#include "tramelo_engine/tramelo_engine.h"

#include "tramelo_engine/engine_call.h"
#include "tramelo_engine/reply_conversions.h"
#include "tramelo_engine/reply_values.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace tramelo
{
namespace
{
using EffectArguments = embedding::EncodableMap;
using EffectValue = embedding::EncodableValue;

// The optional flags travel only when true.
EffectArguments rowEffectArguments(int64_t rowIndex, std::initializer_list<std::pair<const char*, EffectValue>> more,
                                   bool forceIndividualRow)
{
    // The row goes in first and the other entries are assigned over it, so an entry that used the
    // key "row" would replace the index. Row 2 with effect 1 and no flag gives just row = 2 and
    // effect = 1.
    EffectArguments arguments { { EffectValue("row"), reply::wireInteger(rowIndex) } };
    for (const auto& [key, value] : more)
        arguments[EffectValue(key)] = value;
    if (forceIndividualRow)
        arguments[EffectValue("forceIndividualRow")] = EffectValue(true);
    return arguments;
}

// Builds the map for calls that have no forceIndividualRow flag, which includes the row automation
// and row visual calls. If a key is listed twice, the later value wins.
EffectArguments effectArguments(std::initializer_list<std::pair<const char*, EffectValue>> entries)
{
    EffectArguments arguments;
    for (const auto& [key, value] : entries)
        arguments[EffectValue(key)] = value;
    return arguments;
}

// Strips white space from both ends of the state text, so that padding or a line break around it
// doesn't reach the caller. White space inside the text is kept.
std::string trimmedEffectState(const EffectValue& value)
{
    auto text = reply::textReply(value);
    // The unsigned char parameter matters: std::isspace is undefined for negative values, which a
    // plain char can hold for bytes above 127.
    const auto blank = [](unsigned char c) { return std::isspace(c) != 0; };
    text.erase(text.begin(), std::find_if_not(text.begin(), text.end(), blank));
    // The reverse search stops at the last character that is not blank, and base() turns that into
    // the position just after it. For "ab \n" that is index 2, leaving "ab". Text that was all
    // blank is already empty here, so nothing more is erased.
    text.erase(std::find_if_not(text.rbegin(), text.rend(), blank).base(), text.end());
    return text;
}

// Shared by the calls that answer yes or no, so that they all use flagOrFalse and have the same
// default of false.
async::Task<bool> effectFlagCall(EngineCall call)
{
    return callEngine<bool>(std::move(call), reply::flagOrFalse, false);
}

async::Task<std::vector<std::string>> effectTextsCall(EngineCall call)
{
    return callEngine<std::vector<std::string>>(std::move(call), reply::textListReply, {});
}

// Each description stays an untyped map, so reading its keys is left to the caller.
async::Task<std::vector<embedding::EncodableMap>> effectDescriptionsCall(EngineCall call)
{
    return callEngine<std::vector<embedding::EncodableMap>>(std::move(call), reply::mapListReply, {});
}

// Used for the effect states of rows and of the master, which are trimmed on the way back. The
// MIDI clip state doesn't come through here.
async::Task<std::string> effectStateCall(EngineCall call)
{
    return callEngine<std::string>(std::move(call), trimmedEffectState, {});
}

// The live visuals poll these up to 62.5 times a second.
async::Task<std::vector<double>> effectFrameCall(EngineCall call, std::vector<double> whenNull = {})
{
    // whenNull is captured by value because the reply may be converted after this function has
    // returned. It is also the default of the call, so a null reply and the default give the same
    // frame.
    return callEngineFromReply<std::vector<double>>(
        std::move(call),
        [whenNull](const EffectValue& value) { return value.isNull() ? whenNull : reply::realListReply(value); },
        whenNull);
}

// Converter of the table-based frame reads: null becomes an empty frame, as it does in
// effectFrameCall when no other default is given.
std::vector<double> frameOrEmpty(const EffectValue& value)
{
    return value.isNull() ? std::vector<double>() : reply::realListReply(value);
}

// Works on the raw reply bytes and goes straight to a list of doubles, without building an
// EncodableValue first. The optional from the codec is returned unchanged.
std::optional<std::vector<double>> framesFromBytes(std::span<const uint8_t> reply)
{
    return embedding::StandardMethodCodec::getInstance().decodeRealListSuccess(reply);
}

// A frame read's call, kept by its operation for the life of the process.
class FrameRead : public RepeatedEngineCall<std::vector<double>>
{
public:
    // Method and argument names are all that differs between frame reads. The policy, the two ways
    // of decoding and the empty default are fixed here, so a change to them affects all six.
    FrameRead(std::string method, std::vector<std::string> argumentNames)
        : RepeatedEngineCall(std::move(method), ErrorPolicy::A, std::move(argumentNames), frameOrEmpty, {}, &framesFromBytes)
    {
    }
};

// The values count from 0 and serve as indexes into the table in frameRead, so masterShaperPreview
// is entry 5. A new kind needs an entry at the same position in that table and a larger array
// size.
enum class FrameKind
{
    rowDynamicSoftenerFrame,
    masterDynamicSoftenerFrame,
    rowTransientShaperVisual,
    masterTransientShaperVisual,
    rowShaperPreview,
    masterShaperPreview,
};

// Returns a reference into a static table, so each kind reuses one FrameRead object instead of
// building a new one for each frame.
FrameRead& frameRead(FrameKind kind)
{
    // Built once, on the first call, in the order of FrameKind. The names in braces are in the
    // order in which the read methods below pass their numbers to send, so the two places must be
    // changed together.
    static std::array<FrameRead, 6> reads {
        FrameRead("getRowDynamicSoftenerFrame", { "row", "effect" }),
        FrameRead("getMasterDynamicSoftenerFrame", { "effect" }),
        FrameRead("getRowTransientShaperVisual", { "row", "effect", "pointCount" }),
        FrameRead("getMasterTransientShaperVisual", { "effect", "pointCount" }),
        FrameRead("getRowShaperPreview", { "row", "effect", "pointCount" }),
        FrameRead("getMasterShaperPreview", { "effect", "pointCount" }),
    };
    return reads[static_cast<size_t>(kind)];
}

// Turns a read that answers through a callback into one that returns a task. The read is started
// before this function returns, which is why the get methods can pass lambdas that capture their
// parameters by reference.
template <typename Read>
async::Task<std::vector<double>> frameTask(Read read)
{
    const async::Completer<std::vector<double>> answered;
    // The callback holds its own copy of the completer, so it can still settle the task after this
    // function has ended. The outcome is handed over whole, without being unpacked here.
    read([answered](async::Outcome<std::vector<double>> outcome) { answered.settle(std::move(outcome)); });
    return answered.task();
}

// Five zeros that both compressor meters give for a null reply, so callers still find five values
// instead of an empty list.
const std::vector<double> idleCompressorMeter(5, 0.0);
// Sent with the transient shaper and shaper preview reads, for rows and master alike. Callers
// can't choose it, unlike the point count of the stereo scopes.
constexpr int64_t shaperPointCount = 192;
// Used by getRecentMasterStereoWaveform alone, whose callers don't pass a sample count.
constexpr int64_t masterStereoSampleCount = 2048;
} // namespace

// Row effect chains.
async::Task<bool> TrameloEngine::insertTrackEffect(int64_t rowIndex, const std::string& path, bool forceIndividualRow)
{
    // Unlike removing or reordering, inserting reports a flag. False can also be the default of
    // effectFlagCall, so it doesn't tell the caller why the insert did not succeed.
    return effectFlagCall({ "insertTrackEffect", ErrorPolicy::C,
                            rowEffectArguments(rowIndex, { { "path", EffectValue(path) } }, forceIndividualRow) });
}

async::Task<> TrameloEngine::removeTrackEffect(int64_t rowIndex, int64_t effectIndex, bool forceIndividualRow)
{
    return callEngine({ "removeTrackEffect", ErrorPolicy::C,
                        rowEffectArguments(rowIndex, { { "effect", reply::wireInteger(effectIndex) } },
                                           forceIndividualRow) });
}

async::Task<> TrameloEngine::reorderTrackEffects(int64_t rowIndex, int64_t from, int64_t to, bool forceIndividualRow)
{
    // Both positions are passed on as given, without a check against the length of the chain or a
    // shortcut for equal positions.
    return callEngine({ "reorderTrackEffects", ErrorPolicy::C,
                        rowEffectArguments(rowIndex, { { "from", reply::wireInteger(from) }, { "to", reply::wireInteger(to) } },
                                           forceIndividualRow) });
}

async::Task<> TrameloEngine::setTrackEffect(int64_t rowIndex, int64_t effectIndex, const std::string& parameterId,
                                            const EncodableValue& value, bool forceIndividualRow)
{
    // The value is already an EncodableValue and is sent with its type and size unchanged. No
    // range is applied here, in contrast to setMidiClipPluginParameter.
    return callEngine({ "setTrackEffect", ErrorPolicy::C,
                        rowEffectArguments(rowIndex,
                                           { { "effect", reply::wireInteger(effectIndex) },
                                             { "paramId", EffectValue(parameterId) },
                                             { "value", value } },
                                           forceIndividualRow) });
}

async::Task<> TrameloEngine::bypassRowEffect(int64_t rowIndex, int64_t effectIndex, bool bypass, bool forceIndividualRow)
{
    // Sends the wanted state, not a request to toggle, so repeating the call with the same flag
    // asks for the same result.
    return callEngine({ "bypassRowEffect", ErrorPolicy::C,
                        rowEffectArguments(rowIndex,
                                           { { "effect", reply::wireInteger(effectIndex) }, { "bypass", EffectValue(bypass) } },
                                           forceIndividualRow) });
}

async::Task<bool> TrameloEngine::getRowEffectBypassState(int64_t rowIndex, int64_t effectIndex, bool forceIndividualRow)
{
    return effectFlagCall({ "getRowEffectBypassState", ErrorPolicy::C,
                            rowEffectArguments(rowIndex, { { "effect", reply::wireInteger(effectIndex) } },
                                               forceIndividualRow) });
}

async::Task<std::vector<std::string>> TrameloEngine::getTrackEffectsForRow(int64_t rowIndex, bool forceIndividualRow)
{
    return effectTextsCall({ "getTrackEffectsForRow", ErrorPolicy::C, rowEffectArguments(rowIndex, {}, forceIndividualRow) });
}

async::Task<std::vector<std::string>> TrameloEngine::getTrackEffectIdsForRow(int64_t rowIndex, bool modelIdentity,
                                                                              bool forceIndividualRow)
{
    // The list of further entries is empty, so the map starts with the row and, if asked for,
    // forceIndividualRow.
    auto arguments = rowEffectArguments(rowIndex, {}, forceIndividualRow);
    // This flag follows the same rule as forceIndividualRow: it is added only when true, and its
    // absence stands for false.
    if (modelIdentity)
        arguments[EffectValue("modelIdentity")] = EffectValue(true);
    return effectTextsCall({ "getTrackEffectIdsForRow", ErrorPolicy::C, std::move(arguments) });
}

async::Task<std::vector<std::string>> TrameloEngine::getTrackEffectInstanceIdsForRow(int64_t rowIndex,
                                                                                      bool forceIndividualRow)
{
    return effectTextsCall(
        { "getTrackEffectInstanceIdsForRow", ErrorPolicy::C, rowEffectArguments(rowIndex, {}, forceIndividualRow) });
}

async::Task<std::vector<embedding::EncodableMap>> TrameloEngine::getTrackPluginParameters(int64_t rowIndex,
                                                                                         int64_t effectIndex,
                                                                                         bool forceIndividualRow)
{
    return effectDescriptionsCall({ "getTrackPluginParameters", ErrorPolicy::C,
                                    rowEffectArguments(rowIndex, { { "effect", reply::wireInteger(effectIndex) } },
                                                       forceIndividualRow) });
}

async::Task<std::string> TrameloEngine::getTrackEffectState(int64_t rowIndex, int64_t effectIndex, bool forceIndividualRow)
{
    // The reply passes through trimmedEffectState, so the text may be shorter than what the engine
    // sent.
    return effectStateCall({ "getTrackEffectState", ErrorPolicy::C,
                             rowEffectArguments(rowIndex, { { "effect", reply::wireInteger(effectIndex) } },
                                                forceIndividualRow) });
}

async::Task<bool> TrameloEngine::setTrackEffectState(int64_t rowIndex, int64_t effectIndex, const std::string& stateBase64,
                                                     bool forceIndividualRow)
{
    // The state text is forwarded as it is; it is neither decoded nor trimmed on the way in.
    return effectFlagCall({ "setTrackEffectState", ErrorPolicy::C,
                            rowEffectArguments(rowIndex,
                                               { { "effect", reply::wireInteger(effectIndex) },
                                                 { "stateBase64", EffectValue(stateBase64) } },
                                               forceIndividualRow) });
}

// The master chain.
async::Task<bool> TrameloEngine::insertMasterEffect(const std::string& path)
{
    // Master calls carry no row and no forceIndividualRow flag, so the path is the whole argument
    // map.
    return effectFlagCall({ "insertMasterEffect", ErrorPolicy::C, effectArguments({ { "path", EffectValue(path) } }) });
}

async::Task<> TrameloEngine::removeMasterEffect(int64_t effectIndex)
{
    return callEngine({ "removeMasterEffect", ErrorPolicy::C, effectArguments({ { "effect", reply::wireInteger(effectIndex) } }) });
}

async::Task<> TrameloEngine::reorderMasterEffects(int64_t from, int64_t to)
{
    return callEngine({ "reorderMasterEffects", ErrorPolicy::C,
                        effectArguments({ { "from", reply::wireInteger(from) }, { "to", reply::wireInteger(to) } }) });
}

async::Task<> TrameloEngine::setMasterEffect(int64_t effectIndex, const std::string& parameterId,
                                             const EncodableValue& value)
{
    // Uses the same keys as setTrackEffect apart from the row, and likewise leaves the value
    // untouched.
    return callEngine({ "setMasterEffect", ErrorPolicy::C,
                        effectArguments({ { "effect", reply::wireInteger(effectIndex) },
                                          { "paramId", EffectValue(parameterId) },
                                          { "value", value } }) });
}

async::Task<> TrameloEngine::bypassMasterEffect(int64_t effectIndex, bool bypass)
{
    return callEngine({ "bypassMasterEffect", ErrorPolicy::C,
                        effectArguments({ { "effect", reply::wireInteger(effectIndex) }, { "bypass", EffectValue(bypass) } }) });
}

async::Task<bool> TrameloEngine::getMasterEffectBypassState(int64_t effectIndex)
{
    return effectFlagCall(
        { "getMasterEffectBypassState", ErrorPolicy::C, effectArguments({ { "effect", reply::wireInteger(effectIndex) } }) });
}

async::Task<std::vector<std::string>> TrameloEngine::getMasterEffects()
{
    return effectTextsCall(callWithoutArguments("getMasterEffects", ErrorPolicy::C));
}

async::Task<std::vector<std::string>> TrameloEngine::getMasterEffectIds(bool modelIdentity)
{
    // With modelIdentity false this map stays empty and the call is sent with no entries.
    EffectArguments arguments;
    if (modelIdentity)
        arguments[EffectValue("modelIdentity")] = EffectValue(true);
    return effectTextsCall({ "getMasterEffectIds", ErrorPolicy::C, std::move(arguments) });
}

async::Task<std::vector<std::string>> TrameloEngine::getMasterEffectInstanceIds()
{
    return effectTextsCall(callWithoutArguments("getMasterEffectInstanceIds", ErrorPolicy::C));
}

async::Task<std::vector<embedding::EncodableMap>> TrameloEngine::getMasterPluginParameters(int64_t effectIndex)
{
    return effectDescriptionsCall(
        { "getMasterPluginParameters", ErrorPolicy::C, effectArguments({ { "effect", reply::wireInteger(effectIndex) } }) });
}

async::Task<std::string> TrameloEngine::getMasterEffectState(int64_t effectIndex)
{
    return effectStateCall(
        { "getMasterEffectState", ErrorPolicy::C, effectArguments({ { "effect", reply::wireInteger(effectIndex) } }) });
}

async::Task<bool> TrameloEngine::setMasterEffectState(int64_t effectIndex, const std::string& stateBase64)
{
    return effectFlagCall({ "setMasterEffectState", ErrorPolicy::C,
                            effectArguments({ { "effect", reply::wireInteger(effectIndex) },
                                              { "stateBase64", EffectValue(stateBase64) } }) });
}

// The hosted instrument of a MIDI clip.
async::Task<std::string> TrameloEngine::getMidiClipPluginState(int64_t clipId)
{
    // Goes to callEngine directly with textReply, so white space around the state is kept here,
    // unlike in the effect states of rows and master.
    return callEngine<std::string>({ "getMidiClipPluginState", ErrorPolicy::C, effectArguments({ { "clip", reply::wireInteger(clipId) } }) },
                                   reply::textReply, {});
}

async::Task<bool> TrameloEngine::setMidiClipPluginState(int64_t clipId, const std::string& stateBase64)
{
    return effectFlagCall({ "setMidiClipPluginState", ErrorPolicy::C,
                            effectArguments({ { "clip", reply::wireInteger(clipId) }, { "stateBase64", EffectValue(stateBase64) } }) });
}

async::Task<> TrameloEngine::setMidiClipPluginParameter(int64_t clipId, const std::string& parameterId, double value)
{
    // A NaN has no place in 0..1; sending a stand-in would move the plug-in's control.
    if (std::isnan(value))
        return async::Task<>::completed();
    // The NaN test has to come first, since std::clamp would let a NaN through. Other values are
    // forced into range: 1.7 becomes 1.0, -0.2 becomes 0.0, and an infinity ends at the nearer
    // limit.
    const double normalised = std::clamp(value, 0.0, 1.0);
    return callEngine({ "setMidiClipPluginParameter", ErrorPolicy::A,
                        effectArguments({ { "clip", reply::wireInteger(clipId) },
                                          { "paramId", EffectValue(parameterId) },
                                          { "value", EffectValue(normalised) } }) });
}

// Effect parameter automation.
async::Task<> TrameloEngine::setTrackEffectAutomationPoints(int64_t rowIndex, int64_t effectIndex,
                                                            const std::string& parameterId, double min, double max,
                                                            const EncodableList& points)
{
    // The points are sent as one list together with min and max, and none of them is checked or
    // rescaled here. The map is built with effectArguments, so forceIndividualRow can't be given
    // for automation.
    return callEngine({ "setTrackEffectAutomationPoints", ErrorPolicy::A,
                        effectArguments({ { "row", reply::wireInteger(rowIndex) },
                                          { "effect", reply::wireInteger(effectIndex) },
                                          { "paramId", EffectValue(parameterId) },
                                          { "min", EffectValue(min) },
                                          { "max", EffectValue(max) },
                                          { "points", EffectValue(points) } }) });
}

async::Task<> TrameloEngine::clearTrackEffectAutomationForRow(int64_t rowIndex)
{
    // Names only the row, with no effect or parameter, so a caller can't use it to clear a single
    // curve.
    return callEngine({ "clearTrackEffectAutomationForRow", ErrorPolicy::A,
                        effectArguments({ { "row", reply::wireInteger(rowIndex) } }) });
}

async::Task<> TrameloEngine::setMasterEffectAutomationPoints(int64_t effectIndex, const std::string& parameterId,
                                                             double min, double max, const EncodableList& points)
{
    // The master form differs from the row form only in the method name and the missing row entry.
    return callEngine({ "setMasterEffectAutomationPoints", ErrorPolicy::A,
                        effectArguments({ { "effect", reply::wireInteger(effectIndex) },
                                          { "paramId", EffectValue(parameterId) },
                                          { "min", EffectValue(min) },
                                          { "max", EffectValue(max) },
                                          { "points", EffectValue(points) } }) });
}

async::Task<> TrameloEngine::clearMasterEffectAutomation()
{
    return callEngine(callWithoutArguments("clearMasterEffectAutomation", ErrorPolicy::A));
}

async::Task<> TrameloEngine::setMidiClipPluginAutomationPoints(int64_t clipId, const std::string& parameterId,
                                                               const EncodableList& points)
{
    // No min and max are sent for clip automation, unlike the row and master forms.
    return callEngine({ "setMidiClipPluginAutomationPoints", ErrorPolicy::A,
                        effectArguments({ { "clip", reply::wireInteger(clipId) },
                                          { "paramId", EffectValue(parameterId) },
                                          { "points", EffectValue(points) } }) });
}

async::Task<> TrameloEngine::clearMidiClipPluginAutomation(int64_t clipId)
{
    return callEngine({ "clearMidiClipPluginAutomation", ErrorPolicy::A, effectArguments({ { "clip", reply::wireInteger(clipId) } }) });
}

// Effect visual frames and meters.
async::Task<std::vector<double>> TrameloEngine::getRowDynamicSoftenerFrame(int64_t rowIndex, int64_t effectIndex)
{
    // The answer is moved into the read method, which passes it on to the FrameRead for this kind.
    // Both paths therefore use the same table entry, and a change to the request belongs in the
    // read method alone.
    return frameTask([&](FrameAnswer answer) { readRowDynamicSoftenerFrame(rowIndex, effectIndex, std::move(answer)); });
}

async::Task<std::vector<double>> TrameloEngine::getMasterDynamicSoftenerFrame(int64_t effectIndex)
{
    return frameTask([&](FrameAnswer answer) { readMasterDynamicSoftenerFrame(effectIndex, std::move(answer)); });
}

async::Task<std::vector<double>> TrameloEngine::getRowTransientShaperVisual(int64_t rowIndex, int64_t effectIndex)
{
    return frameTask([&](FrameAnswer answer) { readRowTransientShaperVisual(rowIndex, effectIndex, std::move(answer)); });
}

async::Task<std::vector<double>> TrameloEngine::getMasterTransientShaperVisual(int64_t effectIndex)
{
    return frameTask([&](FrameAnswer answer) { readMasterTransientShaperVisual(effectIndex, std::move(answer)); });
}

async::Task<std::vector<double>> TrameloEngine::getRowShaperPreview(int64_t rowIndex, int64_t effectIndex)
{
    return frameTask([&](FrameAnswer answer) { readRowShaperPreview(rowIndex, effectIndex, std::move(answer)); });
}

async::Task<std::vector<double>> TrameloEngine::getMasterShaperPreview(int64_t effectIndex)
{
    return frameTask([&](FrameAnswer answer) { readMasterShaperPreview(effectIndex, std::move(answer)); });
}

void TrameloEngine::readRowDynamicSoftenerFrame(int64_t rowIndex, int64_t effectIndex, FrameAnswer onFrame)
{
    // The numbers must stay in the order of the names in frameRead, here row and then effect. For
    // row 3 and effect 1 the list is 3, 1; swapping them would still compile.
    frameRead(FrameKind::rowDynamicSoftenerFrame).send({ rowIndex, effectIndex }, std::move(onFrame));
}

void TrameloEngine::readMasterDynamicSoftenerFrame(int64_t effectIndex, FrameAnswer onFrame)
{
    frameRead(FrameKind::masterDynamicSoftenerFrame).send({ effectIndex }, std::move(onFrame));
}

void TrameloEngine::readRowTransientShaperVisual(int64_t rowIndex, int64_t effectIndex, FrameAnswer onFrame)
{
    // The point count comes last, to match "pointCount" at the end of this kind's name list.
    // Leaving it out would give send two numbers for three names.
    frameRead(FrameKind::rowTransientShaperVisual).send({ rowIndex, effectIndex, shaperPointCount }, std::move(onFrame));
}

void TrameloEngine::readMasterTransientShaperVisual(int64_t effectIndex, FrameAnswer onFrame)
{
    // The master kinds have no row, so the list starts with the effect.
    frameRead(FrameKind::masterTransientShaperVisual).send({ effectIndex, shaperPointCount }, std::move(onFrame));
}

void TrameloEngine::readRowShaperPreview(int64_t rowIndex, int64_t effectIndex, FrameAnswer onFrame)
{
    frameRead(FrameKind::rowShaperPreview).send({ rowIndex, effectIndex, shaperPointCount }, std::move(onFrame));
}

void TrameloEngine::readMasterShaperPreview(int64_t effectIndex, FrameAnswer onFrame)
{
    frameRead(FrameKind::masterShaperPreview).send({ effectIndex, shaperPointCount }, std::move(onFrame));
}

async::Task<std::vector<double>> TrameloEngine::getRowStereoScope(int64_t rowIndex, int64_t effectIndex, int64_t pointCount)
{
    // Builds a new argument map for each call instead of using the table of frame reads, and gives
    // an empty frame for a null reply.
    return effectFrameCall({ "getRowStereoScope", ErrorPolicy::A,
                             effectArguments({ { "row", reply::wireInteger(rowIndex) },
                                               { "effect", reply::wireInteger(effectIndex) },
                                               { "pointCount", reply::wireInteger(pointCount) } }) });
}

async::Task<std::vector<double>> TrameloEngine::getMasterStereoScope(int64_t effectIndex, int64_t pointCount)
{
    return effectFrameCall({ "getMasterStereoScope", ErrorPolicy::A,
                             effectArguments({ { "effect", reply::wireInteger(effectIndex) },
                                               { "pointCount", reply::wireInteger(pointCount) } }) });
}

async::Task<std::vector<double>> TrameloEngine::getRowEqWaveform(int64_t rowIndex, int64_t effectIndex, int64_t sampleCount)
{
    // The size travels as "sampleCount" here, while the scopes use "pointCount"; the two keys are
    // not interchangeable in these calls.
    return effectFrameCall({ "getRowEqWaveform", ErrorPolicy::A,
                             effectArguments({ { "row", reply::wireInteger(rowIndex) },
                                               { "effect", reply::wireInteger(effectIndex) },
                                               { "sampleCount", reply::wireInteger(sampleCount) } }) });
}

async::Task<std::vector<double>> TrameloEngine::getMasterEqWaveform(int64_t effectIndex, int64_t sampleCount)
{
    return effectFrameCall({ "getMasterEqWaveform", ErrorPolicy::A,
                             effectArguments({ { "effect", reply::wireInteger(effectIndex) },
                                               { "sampleCount", reply::wireInteger(sampleCount) } }) });
}

async::Task<std::vector<double>> TrameloEngine::getRowCompressorMeter(int64_t rowIndex, int64_t effectIndex)
{
    // Passes the idle meter in place of the empty default, so a null reply reads as five zeros.
    return effectFrameCall({ "getRowCompressorMeter", ErrorPolicy::A,
                             effectArguments({ { "row", reply::wireInteger(rowIndex) }, { "effect", reply::wireInteger(effectIndex) } }) },
                           idleCompressorMeter);
}

async::Task<std::vector<double>> TrameloEngine::getMasterCompressorMeter(int64_t effectIndex)
{
    return effectFrameCall(
        { "getMasterCompressorMeter", ErrorPolicy::A, effectArguments({ { "effect", reply::wireInteger(effectIndex) } }) },
        idleCompressorMeter);
}

async::Task<std::vector<double>> TrameloEngine::getRecentMasterStereoWaveform()
{
    // Neither a row nor an effect is named, just the fixed count of 2048. A null reply gives an
    // empty list, not silence of that length.
    return effectFrameCall({ "getRecentMasterStereoWaveform", ErrorPolicy::A,
                             effectArguments({ { "sampleCount", reply::wireInteger(masterStereoSampleCount) } }) });
}

} // namespace tramelo

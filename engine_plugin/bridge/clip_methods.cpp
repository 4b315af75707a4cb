/*
 * Turns channel calls about clips into engine operations. Apart from loading a clip, a handler
 * reads its arguments on the calling thread, waits in callOnMessageThread while the engine call
 * runs on the message thread, and then answers the context's result. A clip load instead takes the
 * result away from the context and answers it later, from the completion of an asset job. Batch
 * updates are first turned into JUCE property sets, so the engine is entered once per batch. Clip
 * state lives behind clips() and the begin/end batch state behind engine().graphBatches(); the
 * handlers keep none themselves.
 */
#include "engine_plugin/bridge/engine_method_handlers.h"

#include "embedding/record_columns.h"
#include "engine_plugin/bridge/argument_readers.h"
#include "engine_plugin/bridge/asset_job.h"
#include "engine_plugin/bridge/call_on_message_thread.h"
#include "engine_plugin/bridge/tramelo_engine_plugin.h"
#include "engine_plugin/bridge/value_conversions.h"
#include "engine_plugin/engine/juce_engine.h"

#include <limits>
#include <new>

namespace tramelo_engine::methods
{
namespace
{
// What an asynchronous clip load carries from the call to its answer.
struct ClipLoadRequest
{
    // submitClipLoad fills these fields by position, so their order must match the order of the
    // reads there. Swapping startSec and lengthSec would still compile and would exchange the two
    // values.
    std::int32_t clip = 0;
    std::int32_t row = 0;
    // Kept as UTF-8 and converted twice: to a file for the decode, and to a JUCE string for the
    // slot.
    std::string path;
    double startSec = 0.0;
    double lengthSec = 0.0;
    double inFileOffsetSec = 0.0;
    bool detailed = false;
};

// A load's answer: its code for the detailed call, whether it loaded for the other.
void answerClipLoad(tramelo::embedding::MethodResult& answer, bool detailed, int code)
{
    // Code 0 is answered as 0 or true, code 3 as 3 or false, so only the detailed caller learns
    // why a load failed.
    if (detailed)
        answer.success(EncodableValue(static_cast<std::int32_t>(code)));
    else
        answer.success(EncodableValue(code == 0));
}

void submitClipLoad(MethodContext& context)
{
    // One handler serves both forms of the call, and the method name alone selects the answer's
    // type. It is read now and travels in the request, because the answer is made after this
    // function has returned.
    const bool detailed = context.methodName == "loadClipDetailed";
    const auto* arguments = context.arguments;
    // The request owns copies of its values, so the job does not depend on the argument map
    // outliving the call.
    ClipLoadRequest request { readIntArgument(arguments, "clip", 0),
                              readRowIdArgument(arguments, 0),
                              readStringArgument(arguments, "path", {}),
                              readDoubleArgument(arguments, "startSec", 0.0),
                              readDoubleArgument(arguments, "lengthSec", 0.0),
                              readDoubleArgument(arguments, "inFileOffsetSec", 0.0),
                              detailed };
    // The job takes over the result, which leaves context.result empty: nothing may answer through
    // the context after this line. The engine epoch passed below is likewise read at submission,
    // so the job carries the value current at the call, not the one at the end of the decode.
    std::shared_ptr<tramelo::embedding::MethodResult> result(std::move(context.result));
    // Decoded on the asset thread, published on the message thread; loads
    // are prepared one at a time in call order, so they are answered in order.
    AssetJob::submit(context.plugin.getAssetJobPool(), "lambda", context.plugin.getEngineEpoch(), std::move(result),
                     [request = std::move(request)]() -> AssetJob::Completion {
                         // Declared outside the callable because answerOf hands back only an int;
                         // the decoded asset leaves through this variable.
                         std::shared_ptr<DecodedClipAudioAsset> asset;
                         // A decode that throws answers as the synchronous load does
                         // (a source too large for memory: resource exhausted).
                         if (const int failure = ClipSlots::answerOf([&] {
                                 // Only the decode happens here; no clip slot is touched until the
                                 // completion runs.
                                 asset = clips().getClipAsset(fileFromUtf8Path(request.path));
                                 // Reaching this line means the decode did not throw. A null asset
                                 // would count as 0 too and go on to loadClip, whose code then
                                 // decides the answer.
                                 return 0;
                             });
                             failure != 0)
                             return [detailed = request.detailed, failure](tramelo::embedding::MethodResult& answer) {
                                 // A failed decode is answered without calling loadClip, so the
                                 // slot keeps what it held.
                                 answerClipLoad(answer, detailed, failure);
                             };
                         // The request is copied because it is const inside this non-mutable
                         // lambda; the local asset can be moved.
                         return [request, asset = std::move(asset)](tramelo::embedding::MethodResult& answer) {
                             // Publishing may fail in its own right, so the answer takes its code
                             // from here and not from the decode.
                             const int code = clips().loadClip(request.clip, request.row,
                                                                toJuceString(request.path), asset, request.startSec,
                                                                request.lengthSec, request.inFileOffsetSec);
                             answerClipLoad(answer, request.detailed, code);
                         };
                     });
}

// Reads at double precision and narrows at the end, since the clip setters take float: 0.1 arrives
// as the nearest float, about 0.100000001.
float readFloat(const EncodableMap* arguments, std::string_view key, double fallback)
{
    return static_cast<float>(readDoubleArgument(arguments, key, fallback));
}

// Runs a setter on the message thread and answers null, whether or not it ran.
template <typename Setter>
void answerAfter(MethodContext& context, Setter setter)
{
    // Returns once the setter has finished, so the caller sees the change made when the answer
    // comes. What the setter throws is rethrown here, and the answer below is then skipped.
    callOnMessageThread(setter);
    context.result->success();
}

// One update as the engine's property set, or nothing when its "clip" reads below 0.
template <typename AddKeys>
void addClipUpdate(juce::Array<juce::var>& updates, const EncodableMap& entry, AddKeys& addKeys)
{
    // A missing "clip" reads as -1 and is dropped with the negative ones. The single setters
    // default to 0 instead, but in a batch that would let an incomplete entry change clip 0.
    const std::int32_t clip = readIntArgument(&entry, "clip", -1);
    if (clip < 0)
        return;
    static const juce::Identifier clipKey("clip");
    // DynamicObject is reference counted: the var made below takes hold of it, so it must not be
    // deleted here.
    auto* set = new juce::DynamicObject();
    set->setProperty(clipKey, clip);
    addKeys(entry, *set);
    updates.add(juce::var(set));
}

// The "updates" list as the engine's property sets: elements that are not
// maps or whose "clip" reads below 0 are skipped. Large batches come as
// "updateColumns" instead, read record by record into one reused map;
// columns that do not form records read as no updates.
template <typename AddKeys>
juce::Array<juce::var> readClipUpdates(const EncodableMap* arguments, AddKeys addKeys)
{
    juce::Array<juce::var> updates;
    // The columns win when both keys are present; "updates" is then not read, even if the columns
    // turn out unusable.
    if (const auto* columns = findArgument(arguments, "updateColumns"))
    {
        const auto count = tramelo::embedding::recordCountOfColumns(*columns);
        // The empty array still goes to the engine, so the call is answered with the engine's
        // count for no updates.
        if (! count.has_value())
            return updates;
        // JUCE arrays are sized with int, so the count is capped before the cast: 3,000,000,000
        // would otherwise turn into -1,294,967,296. The cap affects the reservation only, not the
        // loop.
        updates.ensureStorageAllocated(static_cast<int>(std::min<std::size_t>(*count, std::numeric_limits<int>::max())));
        // Reuse is possible because addClipUpdate copies the values into a new property set and
        // keeps no reference to the record.
        EncodableMap record;
        for (std::size_t i = 0; i < *count; ++i)
        {
            // The dereference relies on a count having been returned only for columns that are a
            // map.
            tramelo::embedding::readRecordOfColumns(*columns->getIf<EncodableMap>(), i, record);
            addClipUpdate(updates, record, addKeys);
        }
        return updates;
    }
    const auto* list = readListArgument(arguments, "updates");
    if (list == nullptr)
        return updates;
    // An upper bound, as skipped elements leave the array shorter: a list of {clip: 2}, {clip: -1}
    // and the number 5 yields one property set.
    updates.ensureStorageAllocated(static_cast<int>(list->size()));
    for (const auto& element : *list)
        if (const auto* map = element.getIf<EncodableMap>())
            addClipUpdate(updates, *map, addKeys);
    return updates;
}

// One clip and one value, for the setters that take exactly that.
template <typename Value>
void answerClipSetter(MethodContext& context, const char* clipKey, const char* valueKey, Value fallback,
                      void (ClipSlots::*setter)(int, Value))
{
    // The key may be "clip" or "track"; either way the number is passed on as the slot index.
    const std::int32_t clip = readIntArgument(context.arguments, clipKey, 0);
    Value value {};
    // Value is deduced from both the fallback and the setter's parameter, so the two types must
    // agree: a float setter needs 0.0f, as 0.0 would not compile.
    if constexpr (std::is_same_v<Value, bool>)
        value = readBoolArgument(context.arguments, valueKey, fallback);
    else
        value = readFloat(context.arguments, valueKey, fallback);
    // The values are captured by copy, and clips() is called inside the lambda so that it is
    // reached on the message thread.
    answerAfter(context, [=] { (clips().*setter)(clip, value); });
}

// Answers the operation's number as a 32-bit integer. An operation that could not be posted gives
// 0, which the caller cannot tell from a real 0.
template <typename Operation>
void answerCount(MethodContext& context, Operation operation)
{
    context.result->success(EncodableValue(static_cast<std::int32_t>(callOnMessageThread(operation))));
}
} // namespace

// Returns before the clip is loaded; the answer follows from the job's completion.
void loadClip(MethodContext& context)
{
    submitClipLoad(context);
}

// Unlike loadClip, this waits for the load and answers null, so the caller does not learn whether
// it worked.
void loadTrack(MethodContext& context)
{
    const std::int32_t index = readIntArgument(context.arguments, "index", 0);
    // A relative path names no file (empty), as for every other path argument.
    const auto path = fileFromUtf8Path(readStringArgument(context.arguments, "path", {})).getFullPathName();
    answerAfter(context, [index, path] { clips().loadTrack(index, path); });
}

// A missing "clip" reads as 0 and so addresses clip 0; the call is not refused.
void unloadClip(MethodContext& context)
{
    const std::int32_t clip = readIntArgument(context.arguments, "clip", 0);
    answerAfter(context, [clip] { clips().unloadClip(clip); });
}

void removeTrack(MethodContext& context)
{
    const std::int32_t track = readIntArgument(context.arguments, "track", 0);
    answerAfter(context, [track] { clips().removeTrack(track); });
}

void unloadClips(MethodContext& context)
{
    juce::Array<int> indices;
    // Without a list the engine is still called, with no indices.
    if (const auto* list = readListArgument(context.arguments, "clips"))
    {
        indices.ensureStorageAllocated(static_cast<int>(list->size()));
        for (const auto& element : *list)
        {
            // Integers may arrive in 32 or 64 bits; elements of other types are skipped. A 64-bit
            // value keeps its low 32 bits: -1 stays -1, and 4294967298 becomes 2.
            if (const auto* small = element.getIf<std::int32_t>())
                indices.add(*small);
            else if (const auto* large = element.getIf<std::int64_t>())
                indices.add(static_cast<std::int32_t>(static_cast<std::uint32_t>(*large)));
        }
    }
    answerCount(context, [indices] { return clips().unloadClips(indices); });
}

// A missing gain reads as 0 here, while setClipExtraGainLinear and the timeline batch fall back to
// 1.
void setClipGain(MethodContext& context)
{
    answerClipSetter(context, "clip", "gain", 0.0f, &ClipSlots::setClipGain);
}

// Shares the slot setter with setClipGain, so "track" 3 here and "clip" 3 there change the same
// value.
void setTrackVolume(MethodContext& context)
{
    answerClipSetter(context, "track", "volume", 0.0f, &ClipSlots::setClipGain);
}

void setClipExtraGainLinear(MethodContext& context)
{
    answerClipSetter(context, "clip", "gain", 1.0f, &ClipSlots::setClipExtraGainLinear);
}

void setClipPan(MethodContext& context)
{
    answerClipSetter(context, "clip", "pan", 0.0f, &ClipSlots::setClipPan);
}

void setClipFades(MethodContext& context)
{
    // The three fade settings go to the engine together, so a key left out resets its setting to 0
    // and does not preserve it.
    const std::int32_t clip = readIntArgument(context.arguments, "clip", 0);
    const double fadeIn = readDoubleArgument(context.arguments, "fadeInSec", 0.0);
    const double fadeOut = readDoubleArgument(context.arguments, "fadeOutSec", 0.0);
    const std::int32_t curve = readIntArgument(context.arguments, "fadeCurve", 0);
    answerAfter(context, [=] { clips().setClipFades(clip, fadeIn, fadeOut, curve); });
}

// Read as a real number, so fractions of a semitone such as -3.5 reach the engine.
void setClipPitch(MethodContext& context)
{
    answerClipSetter(context, "clip", "semitones", 0.0f, &ClipSlots::setClipPitch);
}

void setClipReversed(MethodContext& context)
{
    answerClipSetter(context, "clip", "reversed", false, &ClipSlots::setClipReversed);
}

void setClipStretchOptions(MethodContext& context)
{
    // Leaving out one option sets it back to its default, ratio 1 or pitch preserved, even when
    // only the other was meant to change.
    const std::int32_t clip = readIntArgument(context.arguments, "clip", 0);
    const double ratio = readDoubleArgument(context.arguments, "tempoRatio", 1.0);
    const bool preserve = readBoolArgument(context.arguments, "preservePitch", true);
    answerAfter(context, [=] { clips().setClipStretchOptions(clip, ratio, preserve); });
}

void muteClip(MethodContext& context)
{
    answerClipSetter(context, "clip", "mute", false, &ClipSlots::muteClip);
}

// Drives the same slot flag as muteClip, so the later of the two calls decides.
void bypassTrack(MethodContext& context)
{
    answerClipSetter(context, "track", "bypass", false, &ClipSlots::muteClip);
}

void moveClipToRow(MethodContext& context)
{
    const std::int32_t clip = readIntArgument(context.arguments, "clip", 0);
    const std::int32_t row = readRowIdArgument(context.arguments, 0);
    answerAfter(context, [=] { clips().moveClipToRow(clip, row); });
}

void setClipTime(MethodContext& context)
{
    // Start, length and offset are replaced together, and a missing one becomes 0. To change just
    // one of them, use updateClipTimelineBatch, which leaves absent keys alone.
    const std::int32_t clip = readIntArgument(context.arguments, "clip", 0);
    const double start = readDoubleArgument(context.arguments, "startSec", 0.0);
    const double length = readDoubleArgument(context.arguments, "lengthSec", 0.0);
    const double offset = readDoubleArgument(context.arguments, "inFileOffsetSec", 0.0);
    answerAfter(context, [=] { clips().setClipTime(clip, start, length, offset); });
}

void updateClipFadesBatch(MethodContext& context)
{
    // Property names made once: an identifier made from text is looked up in
    // JUCE's string pool under a lock, and a large batch makes tens of thousands.
    static const juce::Identifier fadeInSec("fadeInSec"), fadeOutSec("fadeOutSec"), fadeCurve("fadeCurve");
    // Sets the three fade properties on each accepted entry, so absent keys mean 0 here, unlike in
    // the timeline batch. The static identifiers need no capture.
    auto updates = readClipUpdates(context.arguments, [](const EncodableMap& entry, juce::DynamicObject& set) {
        set.setProperty(fadeInSec, readDoubleArgument(&entry, "fadeInSec", 0.0));
        set.setProperty(fadeOutSec, readDoubleArgument(&entry, "fadeOutSec", 0.0));
        set.setProperty(fadeCurve, readIntArgument(&entry, "fadeCurve", 0));
    });
    answerCount(context, [updates] { return clips().updateClipFadesBatch(updates); });
}

void updateClipTimelineBatch(MethodContext& context)
{
    // Presence decides: a key that is there sets its value (the reader's
    // default when unusable); a missing key leaves the setting alone.
    // Property names made once (see updateClipFadesBatch).
    struct Real
    {
        // The plain text finds the argument in the map; the identifier beside it names the
        // property in the set.
        const char* key;
        juce::Identifier name;
        double fallback;
    };
    struct Flag
    {
        const char* key;
        juce::Identifier name;
        bool fallback;
    };
    static const juce::Identifier rowId("rowId");
    // Defaults apply only to a key that is present but unusable: an entry with clip 4 and a text
    // for "gain" sets gain to 1 and leaves its other settings untouched.
    static const Real reals[] = { { "startSec", "startSec", 0.0 },           { "lengthSec", "lengthSec", 0.0 },
                                  { "inFileOffsetSec", "inFileOffsetSec", 0.0 }, { "gain", "gain", 1.0 },
                                  { "extraGainLinear", "extraGainLinear", 1.0 }, { "tempoRatio", "tempoRatio", 1.0 },
                                  { "pitchSemitones", "pitchSemitones", 0.0 } };
    static const Flag flags[] = { { "reversed", "reversed", false }, { "preservePitch", "preservePitch", true },
                                  { "muted", "muted", false } };
    auto updates = readClipUpdates(context.arguments, [](const EncodableMap& entry, juce::DynamicObject& set) {
        const auto present = [&entry](const char* key) { return findArgument(&entry, key) != nullptr; };
        // Read apart from the tables because it is an integer; -1 stands in for an unusable value,
        // so it is not mistaken for row 0.
        if (present("rowId"))
            set.setProperty(rowId, readIntArgument(&entry, "rowId", -1));
        for (const auto& real : reals)
            if (present(real.key))
                set.setProperty(real.name, readDoubleArgument(&entry, real.key, real.fallback));
        for (const auto& flag : flags)
            if (present(flag.key))
                set.setProperty(flag.name, readBoolArgument(&entry, flag.key, flag.fallback));
    });
    answerCount(context, [updates] { return clips().updateClipTimelineBatch(updates); });
}

// Begin and end arrive as separate channel calls and nothing here pairs them; the engine's graph
// batches hold the state in between.
void beginProjectClipLoad(MethodContext& context)
{
    answerAfter(context, [] { engine().graphBatches().beginProjectClipLoad(); });
}

void endProjectClipLoad(MethodContext& context)
{
    answerAfter(context, [] { engine().graphBatches().endProjectClipLoad(); });
}

// Ends the load like endProjectClipLoad but answers the engine's number where that one answers
// null.
void endProjectClipLoadDetailed(MethodContext& context)
{
    answerCount(context, [] { return engine().graphBatches().endProjectClipLoadDetailed(); });
}

void beginGraphMutationBatch(MethodContext& context)
{
    answerAfter(context, [] { engine().graphBatches().beginGraphMutationBatch(); });
}

void endGraphMutationBatch(MethodContext& context)
{
    answerAfter(context, [] { engine().graphBatches().endGraphMutationBatch(); });
}

} // namespace tramelo_engine::methods

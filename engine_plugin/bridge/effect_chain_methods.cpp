/*
 * Exposes the effect chains of clips, rows and the master to the channel. Handlers read their
 * arguments into local values, then pass a small operation to one of the answer helpers, which
 * runs it on the message thread, waits, and encodes its result as null, a flag, a list or text. An
 * effect is addressed by its position in a chain, so positions read earlier may no longer fit once
 * effects have been inserted, removed or reordered. Parameter setters differ in that they skip the
 * engine when no value was sent.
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
// A missing number reads as 0, so an incomplete call addresses the first clip, row or effect and
// is not refused.
std::int32_t chainIntArgument(MethodContext& context, std::string_view key)
{
    return readIntArgument(context.arguments, key, 0);
}

// A missing flag reads as false, so leaving out "bypass" switches the bypass off.
bool chainFlagArgument(MethodContext& context, std::string_view key)
{
    return readBoolArgument(context.arguments, key, false);
}

// Returns an owned JUCE string, which the operations can capture by copy.
juce::String chainTextArgument(MethodContext& context, std::string_view key)
{
    return toJuceString(readStringArgument(context.arguments, key, {}));
}

// Runs the operation on the message thread and answers null.
template <typename Operation>
void answerChainNull(MethodContext& context, Operation&& operation)
{
    // Blocks until the operation has run, so a following read sees its effect. An exception from
    // it is rethrown here, and no answer is then sent from this function.
    callOnMessageThread(std::forward<Operation>(operation));
    context.result->success(EncodableValue());
}

// Runs the operation on the message thread and answers its result, encoded.
template <typename Encode, typename Operation>
void answerEncoded(MethodContext& context, Encode encode, Operation&& operation)
{
    // Encoding happens on the calling thread, after the hop. When the operation cannot be posted,
    // encode receives the result type's default value, so the caller gets false, an empty list or
    // empty text and no error.
    context.result->success(encode(callOnMessageThread(std::forward<Operation>(operation))));
}

// False has two readings: the engine said no, or the operation could not be posted.
template <typename Operation>
void answerChainBool(MethodContext& context, Operation&& operation)
{
    answerEncoded(context, [](bool answer) { return EncodableValue(answer); }, std::forward<Operation>(operation));
}

// The encoder is generic, so the operation may return whichever string container
// stringsToEncodableList accepts.
template <typename Operation>
void answerChainTexts(MethodContext& context, Operation&& operation)
{
    answerEncoded(context, [](const auto& texts) { return stringsToEncodableList(texts); }, std::forward<Operation>(operation));
}

// The "set…Effect" methods reach the engine only when "value" is present.
template <typename Operation>
void answerParameterSet(MethodContext& context, Operation&& operation)
{
    const auto* value = findArgument(context.arguments, "value");
    // Without a value the answer is still null, so the caller cannot tell a skipped set from a
    // completed one.
    if (value != nullptr)
    {
        // Converted once, before the hop; the lambda below may refer to it because this thread
        // waits.
        const auto converted = encodableToVar(*value);
        // Wraps the one-argument operation in a callable without arguments, the form
        // callOnMessageThread needs.
        callOnMessageThread([&operation, &converted] { operation(converted); });
    }
    context.result->success(EncodableValue());
}

// Shared by the clip, row and master queries, so parameter descriptions have one encoding for the
// three kinds of chain.
template <typename Operation>
void answerDescriptions(MethodContext& context, Operation&& operation)
{
    answerEncoded(context, [](const auto& descriptions) { return encodeParameterDescriptions(descriptions); },
                  std::forward<Operation>(operation));
}

// Empty text can also mean that the operation could not be posted, so it is no proof that the
// effect has no state.
template <typename Operation>
void answerStateText(MethodContext& context, Operation&& operation)
{
    answerEncoded(context, [](const juce::String& state) { return EncodableValue(toUtf8(state)); }, std::forward<Operation>(operation));
}
} // namespace

// Clip-level effects: switched off in the engine, kept on the channel.
void getTrackEffects(MethodContext& context)
{
    // The channel says "track", but the number is used as a clip index in this and the other
    // clip-level handlers.
    const auto clip = chainIntArgument(context, "track");
    answerChainTexts(context, [clip] { return chains().getTrackEffects(clip); });
}

void insertEffect(MethodContext& context)
{
    const auto clip = chainIntArgument(context, "track");
    const auto path = chainTextArgument(context, "path");
    // The callback drops its flag, so the null answer does not tell whether the effect was
    // inserted; insertTrackEffect and insertMasterEffect answer a flag instead.
    answerChainNull(context, [clip, path] { chains().insertEffect(clip, path, [](bool) {}); });
}

void removeEffect(MethodContext& context)
{
    const auto clip = chainIntArgument(context, "track");
    const auto effect = chainIntArgument(context, "effect");
    answerChainNull(context, [clip, effect] { chains().removeEffect(clip, effect); });
}

void reorderEffects(MethodContext& context)
{
    // Both positions pass through unchecked; bounds are left to the engine.
    const auto clip = chainIntArgument(context, "track");
    const auto from = chainIntArgument(context, "from");
    const auto to = chainIntArgument(context, "to");
    answerChainNull(context, [clip, from, to] { chains().reorderEffects(clip, from, to); });
}

void setEffect(MethodContext& context)
{
    const auto clip = chainIntArgument(context, "track");
    const auto pluginIndex = chainIntArgument(context, "pluginIndex");
    const auto parameterId = chainTextArgument(context, "paramId");
    // Capturing by reference works because answerParameterSet finishes with the operation before
    // it returns.
    answerParameterSet(context, [&](const juce::var& value) { chains().setEffect(clip, pluginIndex, parameterId, value); });
}

void bypassPlugin(MethodContext& context)
{
    const auto clip = chainIntArgument(context, "track");
    const auto effect = chainIntArgument(context, "effect");
    const auto bypass = chainFlagArgument(context, "bypass");
    answerChainNull(context, [clip, effect, bypass] { chains().bypassPlugin(clip, effect, bypass); });
}

void getPluginBypassState(MethodContext& context)
{
    // An effect that is not bypassed and a call that could not be posted both answer false.
    const auto clip = chainIntArgument(context, "track");
    const auto effect = chainIntArgument(context, "effect");
    answerChainBool(context, [clip, effect] { return chains().getPluginBypassState(clip, effect); });
}

// Row chains (or the chain of the group the row leads).
void insertTrackEffect(MethodContext& context)
{
    const auto row = chainIntArgument(context, "row");
    const auto path = chainTextArgument(context, "path");
    // Takes part in choosing between the row's own chain and its group's. The handlers below read
    // the same key, and an effect position only makes sense with the flag value under which it was
    // obtained.
    const auto force = chainFlagArgument(context, "forceIndividualRow");
    answerChainBool(context, [row, path, force] { return chains().insertTrackEffect(row, path, force); });
}

void removeTrackEffect(MethodContext& context)
{
    const auto row = chainIntArgument(context, "row");
    const auto effect = chainIntArgument(context, "effect");
    const auto force = chainFlagArgument(context, "forceIndividualRow");
    // Removal shifts the positions behind it in an ordered chain, so a caller removing several
    // effects should start from the last.
    answerChainNull(context, [row, effect, force] { chains().removeTrackEffect(row, effect, force); });
}

void reorderTrackEffects(MethodContext& context)
{
    const auto row = chainIntArgument(context, "row");
    const auto from = chainIntArgument(context, "from");
    const auto to = chainIntArgument(context, "to");
    const auto force = chainFlagArgument(context, "forceIndividualRow");
    answerChainNull(context, [row, from, to, force] { chains().reorderTrackEffects(row, from, to, force); });
}

void getTrackEffectsForRow(MethodContext& context)
{
    const auto row = chainIntArgument(context, "row");
    const auto force = chainFlagArgument(context, "forceIndividualRow");
    answerChainTexts(context, [row, force] { return chains().getTrackEffectsForRow(row, force); });
}

// The instance ids come from a call separate from the effect names, so the two lists match only if
// the chain did not change in between.
void getTrackEffectInstanceIdsForRow(MethodContext& context)
{
    const auto row = chainIntArgument(context, "row");
    const auto force = chainFlagArgument(context, "forceIndividualRow");
    answerChainTexts(context, [row, force] { return chains().getTrackEffectInstanceIdsForRow(row, force); });
}

void bypassRowEffect(MethodContext& context)
{
    const auto row = chainIntArgument(context, "row");
    const auto effect = chainIntArgument(context, "effect");
    const auto bypass = chainFlagArgument(context, "bypass");
    const auto force = chainFlagArgument(context, "forceIndividualRow");
    // The two flags are neighbours of the same type, so exchanging them would compile and bypass
    // the wrong thing.
    answerChainNull(context, [row, effect, bypass, force] { chains().bypassRowEffect(row, effect, bypass, force); });
}

void getRowEffectBypassState(MethodContext& context)
{
    const auto row = chainIntArgument(context, "row");
    const auto effect = chainIntArgument(context, "effect");
    const auto force = chainFlagArgument(context, "forceIndividualRow");
    answerChainBool(context, [row, effect, force] { return chains().getRowEffectBypassState(row, effect, force); });
}

// The master chain.
void insertMasterEffect(MethodContext& context)
{
    const auto path = chainTextArgument(context, "path");
    // There is one master chain, so these handlers need neither a row nor the flag that selects a
    // group's chain.
    answerChainBool(context, [path] { return chains().insertMasterEffect(path); });
}

void removeMasterEffect(MethodContext& context)
{
    const auto effect = chainIntArgument(context, "effect");
    answerChainNull(context, [effect] { chains().removeMasterEffect(effect); });
}

void reorderMasterEffects(MethodContext& context)
{
    const auto from = chainIntArgument(context, "from");
    const auto to = chainIntArgument(context, "to");
    // Missing positions both read as 0, which asks the engine to move the first effect onto
    // itself.
    answerChainNull(context, [from, to] { chains().reorderMasterEffects(from, to); });
}

void getMasterEffects(MethodContext& context)
{
    answerChainTexts(context, [] { return chains().getMasterEffects(); });
}

void getMasterEffectInstanceIds(MethodContext& context)
{
    answerChainTexts(context, [] { return chains().getMasterEffectInstanceIds(); });
}

void bypassMasterEffect(MethodContext& context)
{
    const auto effect = chainIntArgument(context, "effect");
    const auto bypass = chainFlagArgument(context, "bypass");
    // Sets the given state and does not toggle, so repeating the call with the same flag asks for
    // the same state.
    answerChainNull(context, [effect, bypass] { chains().bypassMasterEffect(effect, bypass); });
}

void getMasterEffectBypassState(MethodContext& context)
{
    const auto effect = chainIntArgument(context, "effect");
    answerChainBool(context, [effect] { return chains().getMasterEffectBypassState(effect); });
}

void getPluginParameters(MethodContext& context)
{
    const auto clip = chainIntArgument(context, "track");
    const auto effect = chainIntArgument(context, "effect");
    // Addresses a clip's chain; the row and master versions below differ only in how they find the
    // effect.
    answerDescriptions(context, [clip, effect] { return chains().getPluginParameters(clip, effect); });
}

void getTrackPluginParameters(MethodContext& context)
{
    const auto row = chainIntArgument(context, "row");
    const auto effect = chainIntArgument(context, "effect");
    const auto force = chainFlagArgument(context, "forceIndividualRow");
    answerDescriptions(context, [row, effect, force] { return chains().getTrackPluginParameters(row, effect, force); });
}

void getMasterPluginParameters(MethodContext& context)
{
    const auto effect = chainIntArgument(context, "effect");
    answerDescriptions(context, [effect] { return chains().getMasterPluginParameters(effect); });
}

void setTrackEffect(MethodContext& context)
{
    const auto row = chainIntArgument(context, "row");
    const auto effect = chainIntArgument(context, "effect");
    const auto parameterId = chainTextArgument(context, "paramId");
    const auto force = chainFlagArgument(context, "forceIndividualRow");
    answerParameterSet(context, [&](const juce::var& value) {
        // The engine takes the flag last, after the value, unlike the order in which the arguments
        // are read above.
        chains().setTrackEffect(row, effect, parameterId, value, force);
    });
}

void setMasterEffect(MethodContext& context)
{
    const auto effect = chainIntArgument(context, "effect");
    const auto parameterId = chainTextArgument(context, "paramId");
    // The parameter is named by text id and not by position, so the id must come from the same
    // effect's parameter list.
    answerParameterSet(context, [&](const juce::var& value) { chains().setMasterEffect(effect, parameterId, value); });
}

void getTrackEffectState(MethodContext& context)
{
    const auto row = chainIntArgument(context, "row");
    const auto effect = chainIntArgument(context, "effect");
    const auto force = chainFlagArgument(context, "forceIndividualRow");
    // Gives the text that setTrackEffectState takes back as "stateBase64".
    answerStateText(context, [row, effect, force] { return chains().getTrackEffectState(row, effect, force); });
}

void setTrackEffectState(MethodContext& context)
{
    const auto row = chainIntArgument(context, "row");
    const auto effect = chainIntArgument(context, "effect");
    const auto force = chainFlagArgument(context, "forceIndividualRow");
    // Passed on as text without being decoded or checked here; the engine's flag reports whether
    // it was accepted.
    const auto state = chainTextArgument(context, "stateBase64");
    answerChainBool(context,
                    [row, effect, force, state] { return chains().setTrackEffectState(row, effect, state, force); });
}

void getMasterEffectState(MethodContext& context)
{
    const auto effect = chainIntArgument(context, "effect");
    answerStateText(context, [effect] { return chains().getMasterEffectState(effect); });
}

void setMasterEffectState(MethodContext& context)
{
    const auto effect = chainIntArgument(context, "effect");
    const auto state = chainTextArgument(context, "stateBase64");
    // The effect must already be in the chain at this position, as the handler restores state but
    // inserts nothing.
    answerChainBool(context, [effect, state] { return chains().setMasterEffectState(effect, state); });
}

void getTrackEffectIdsForRow(MethodContext& context)
{
    const auto row = chainIntArgument(context, "row");
    const auto force = chainFlagArgument(context, "forceIndividualRow");
    const auto modelIdentity = chainFlagArgument(context, "modelIdentity");
    answerChainTexts(context, [row, force, modelIdentity] {
        // The engine expects modelIdentity before the row flag, the reverse of the capture order.
        // Both are bool, so a swap would compile unnoticed.
        return chains().getTrackEffectIdsForRow(row, modelIdentity, force);
    });
}

void getMasterEffectIds(MethodContext& context)
{
    // Selects which kind of id the engine returns, so lists fetched with different values should
    // not be compared with each other.
    const auto modelIdentity = chainFlagArgument(context, "modelIdentity");
    answerChainTexts(context, [modelIdentity] { return chains().getMasterEffectIds(modelIdentity); });
}

} // namespace tramelo_engine::methods

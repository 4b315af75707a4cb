/*
 * Plays the engine's side of the method channel with chains kept in memory. The fixture's handler
 * records each call, holds it back if the test asked for that, and otherwise passes it to the
 * fake, which finds the chain, reads or changes it and replies. Changes to a chain are also
 * written to a log, whose order the tests compare. Calls set to hang move their result and a
 * function for the answer into a list, and nothing more happens to them until releaseHanging runs
 * that function.
 */
#include "tests/app/helpers/effect_chains/fake_effect_chain_engine.h"

#include <algorithm>

namespace tramelo::testing
{
namespace
{
using embedding::EncodableList;
using embedding::EncodableMap;
using embedding::EncodableValue;
using embedding::MethodReply;

// Returns a reference in every case, so callers need no null check: a missing key, or arguments
// that are not a map, give the one static empty value. A found value lives inside the arguments
// and is valid only as long as they are.
const EncodableValue& argument(const EncodableValue& arguments, const char* key)
{
    static const EncodableValue none;
    const auto* map = arguments.getIf<EncodableMap>();
    if (map == nullptr)
        return none;
    const auto found = map->find(EncodableValue(key));
    return found != map->end() ? found->second : none;
}

// The fallback of -1 lies outside every chain, so a missing or non-integer effect index fails the
// range test in handle and does not hit slot 0.
std::int64_t integerArgument(const EncodableValue& arguments, const char* key)
{
    return reply::integerOr(argument(arguments, key), -1);
}

std::string textArgument(const EncodableValue& arguments, const char* key)
{
    const auto& value = argument(arguments, key);
    return value.is<std::string>() ? value.as<std::string>() : std::string();
}

EncodableList textList(const std::vector<std::string>& texts)
{
    EncodableList list;
    for (const auto& text : texts)
        list.emplace_back(text);
    return list;
}

bool startsWith(const std::string& text, const char* prefix)
{
    // Searching backwards from position 0 can match only at the very start, so the rest of the
    // text is not scanned.
    return text.rfind(prefix, 0) == 0;
}
} // namespace

// A call belongs to the master chain exactly when it carries no row key. Looking up a row that was
// not there yet creates it empty, so a test can insert into a row it did not set up.
std::vector<FakeEffect>& FakeEffectChainEngine::chainOf(const EncodableValue& arguments, bool& isMaster)
{
    const auto* map = arguments.getIf<EncodableMap>();
    isMaster = map == nullptr || map->find(EncodableValue("row")) == map->end();
    return isMaster ? master : rows[integerArgument(arguments, "row")];
}

std::vector<std::string> FakeEffectChainEngine::namesOf(const std::vector<FakeEffect>& chain) const
{
    std::vector<std::string> names;
    for (const auto& effect : chain)
        names.push_back(effect.name);
    return names;
}

// Returning true means that the result has been answered or moved into held, and the caller must
// not touch it again. False means that the result is unused and the caller still owes the reply.
bool FakeEffectChainEngine::handle(const embedding::MethodCall& call, std::unique_ptr<embedding::MethodResult>& result,
                                   HeldCalls& held)
{
    const auto& method = call.method();
    const auto& arguments = call.arguments();
    if (method == "beginGraphMutationBatch")
    {
        ++batchDepth;
        result->reply(MethodReply::makeSuccess({}));
        return true;
    }
    if (method == "endGraphMutationBatch")
    {
        --batchDepth;
        ++batchEnds;
        result->reply(MethodReply::makeSuccess({}));
        return true;
    }
    if (method == "isPluginQuarantined")
    {
        result->reply(MethodReply::makeSuccess(EncodableValue(quarantined.contains(textArgument(arguments, "pluginId")))));
        return true;
    }
    // This test stands before the chain lookup so that unrelated calls don't create a row. The
    // second pattern is needed for names like getTrackPluginParameters, which don't contain
    // "Effect".
    const bool chainCall = method.find("Effect") != std::string::npos || method.find("PluginParameters") != std::string::npos;
    if (! chainCall)
        return false;

    bool isMaster = false;
    auto& chain = chainOf(arguments, isMaster);
    const auto effect = integerArgument(arguments, "effect");
    const bool inRange = effect >= 0 && effect < static_cast<std::int64_t>(chain.size());
    // Log lines start with the row number or "m" for the master chain, as in "0 remove 1" or "m
    // remove 0".
    const auto where = (isMaster ? std::string("m") : std::to_string(integerArgument(arguments, "row"))) + " ";

    if (method == "getTrackEffectsForRow" || method == "getMasterEffects")
        result->reply(MethodReply::makeSuccess(EncodableValue(textList(namesOf(chain)))));
    else if (method == "getTrackEffectIdsForRow" || method == "getMasterEffectIds")
    {
        std::vector<std::string> ids;
        for (const auto& slot : chain)
            ids.push_back(slot.id);
        // Dropping the last id makes the list one shorter than the names; an empty chain is left
        // alone and still gives two equal lists.
        if (idsShorterThanNames && ! ids.empty())
            ids.pop_back();
        result->reply(MethodReply::makeSuccess(EncodableValue(textList(ids))));
    }
    else if (method == "getTrackEffectInstanceIdsForRow" || method == "getMasterEffectInstanceIds")
    {
        std::vector<std::string> ids;
        for (const auto& slot : chain)
            ids.push_back(slot.instanceId);
        result->reply(MethodReply::makeSuccess(EncodableValue(textList(ids))));
    }
    else if (method == "getTrackPluginParameters" || method == "getMasterPluginParameters")
    {
        EncodableList list;
        bool listing = inRange && chain[static_cast<std::size_t>(effect)].listsParameters;
        // Each read uses up one of the late reads: with a count of 2, the first two replies are
        // empty and the third lists the parameters. A slot that does not list at all keeps its
        // count.
        if (listing && chain[static_cast<std::size_t>(effect)].unlistedParameterReads > 0)
        {
            --chain[static_cast<std::size_t>(effect)].unlistedParameterReads;
            listing = false;
        }
        if (listing)
            for (const auto& [name, value] : chain[static_cast<std::size_t>(effect)].parameters)
                list.emplace_back(EncodableMap { { EncodableValue("id"), EncodableValue(name) },
                                                 { EncodableValue("name"), EncodableValue(name) },
                                                 { EncodableValue("value"), EncodableValue(value) } });
        // Erasing the id arms the hang for a single read; the next one for the same id is answered
        // at once. The list is copied into the answer, so it shows the values at the time of the
        // call, not of the release.
        if (inRange && hangingParameterReads.erase(chain[static_cast<std::size_t>(effect)].id) > 0)
        {
            held.emplace_back(std::move(result), [list] { return EncodableValue(list); });
            return true;
        }
        result->reply(MethodReply::makeSuccess(EncodableValue(std::move(list))));
    }
    else if (method == "getRowEffectBypassState" || method == "getMasterEffectBypassState")
        result->reply(MethodReply::makeSuccess(EncodableValue(inRange && chain[static_cast<std::size_t>(effect)].bypassed)));
    else if (method == "getTrackEffectState" || method == "getMasterEffectState")
        result->reply(MethodReply::makeSuccess(EncodableValue(inRange ? chain[static_cast<std::size_t>(effect)].state : std::string())));
    else if (method == "removeTrackEffect" || method == "removeMasterEffect")
    {
        if (inRange)
            chain.erase(chain.begin() + effect);
        // The request is logged and answered with success even if the index was out of range and
        // nothing was removed, so the log tells what was asked for.
        log.push_back(where + "remove " + std::to_string(effect));
        result->reply(MethodReply::makeSuccess({}));
    }
    else if (method == "insertTrackEffect" || method == "insertMasterEffect")
    {
        const auto path = textArgument(arguments, "path");
        log.push_back(where + "insert " + path);
        // A refusal is a successful reply holding false, not an error reply. The attempt is
        // already in the log by then, but no instance number has been used.
        if (refusedInserts.contains(path))
        {
            result->reply(MethodReply::makeSuccess(EncodableValue(false)));
            return true;
        }
        FakeEffect inserted;
        inserted.id = path;
        // Cuts the five characters of the prefix, so "VST3:Comp" is listed under the name "Comp"
        // while its id keeps the full path.
        inserted.name = startsWith(path, "VST3:") ? path.substr(5) : path;
        inserted.instanceId = "fx" + std::to_string(nextInstance++);
        inserted.listsParameters = ! silentParameters.contains(path);
        if (const auto late = lateParameters.find(path); late != lateParameters.end())
            inserted.unlistedParameterReads = late->second;
        if (const auto found = parametersOf.find(path); found != parametersOf.end())
            inserted.parameters = found->second;
        // The new slot is copied in, so everything about it has to be set above. The chain is held
        // by reference, and a hanging insert runs this after handle has returned, so that chain
        // must still exist then. An invisible insert adds nothing yet is answered with true.
        const auto land = [&chain, inserted, invisible = invisibleInserts.contains(path)] {
            if (! invisible)
                chain.push_back(inserted);
        };
        if (hangingInserts.contains(path))
        {
            // The chain stays unchanged until the release. The effect then goes to the end of the
            // chain as it is at that moment, behind whatever was inserted in the meantime.
            held.emplace_back(std::move(result), [land] {
                land();
                return EncodableValue(true);
            });
            return true;
        }
        land();
        result->reply(MethodReply::makeSuccess(EncodableValue(true)));
    }
    else if (method == "setTrackEffectState" || method == "setMasterEffectState")
    {
        // An index out of range counts as refused too, and a refused state leaves the old one in
        // place.
        const bool accepted = inRange && ! refusedStates.contains(chain[static_cast<std::size_t>(effect)].id);
        if (accepted)
            chain[static_cast<std::size_t>(effect)].state = textArgument(arguments, "stateBase64");
        log.push_back(where + "state " + std::to_string(effect) + (accepted ? "" : " refused"));
        result->reply(MethodReply::makeSuccess(EncodableValue(accepted)));
    }
    else if (method == "setTrackEffect" || method == "setMasterEffect")
    {
        const auto id = textArgument(arguments, "paramId");
        const auto value = reply::realOr(argument(arguments, "value"), 0.0);
        if (inRange)
        {
            auto& parameters = chain[static_cast<std::size_t>(effect)].parameters;
            // Parameters are matched by name, because the listing above gives out the name as the
            // id. An unknown id changes nothing but is still logged.
            const auto found = std::find_if(parameters.begin(), parameters.end(), [&id](const auto& p) { return p.first == id; });
            if (found != parameters.end())
                found->second = value;
        }
        log.push_back(where + "set " + std::to_string(effect) + " " + id);
        result->reply(MethodReply::makeSuccess({}));
    }
    else if (method == "reorderTrackEffects" || method == "reorderMasterEffects")
    {
        const auto from = integerArgument(arguments, "from");
        const auto to = integerArgument(arguments, "to");
        const auto size = static_cast<std::int64_t>(chain.size());
        // The target counts in the chain after the removal: moving 0 to 2 in A, B, C leaves B, C
        // and then gives B, C, A. Since the target is below the old size, it is at most the end of
        // the shortened chain.
        if (from >= 0 && from < size && to >= 0 && to < size)
        {
            auto moved = chain[static_cast<std::size_t>(from)];
            chain.erase(chain.begin() + from);
            chain.insert(chain.begin() + to, std::move(moved));
        }
        log.push_back(where + "reorder " + std::to_string(from) + " " + std::to_string(to));
        result->reply(MethodReply::makeSuccess({}));
    }
    else if (method == "bypassRowEffect" || method == "bypassMasterEffect")
    {
        // Only a real true sets the bypass; a missing value or one of another type clears it.
        if (inRange)
            chain[static_cast<std::size_t>(effect)].bypassed = reply::isExactlyTrue(argument(arguments, "bypass"));
        log.push_back(where + "bypass " + std::to_string(effect));
        result->reply(MethodReply::makeSuccess({}));
    }
    else
        return false;
    return true;
}

// The order of the checks matters. The call is recorded first, so held calls are counted too; a
// method named in held gets no answer and does not reach the engine; and the general answer is
// used only for what the engine did not take.
void FakeEffectChainTest::SetUp()
{
    FakeEngineTest::SetUp();
    engineChannel().setMethodCallHandler([this](const embedding::MethodCall& call, std::unique_ptr<embedding::MethodResult> result) {
        calls.push_back({ call.method(), call.arguments() });
        if (held.contains(call.method()))
        {
            heldResults.push_back(std::move(result));
            return;
        }
        if (engine.handle(call, result, hanging))
            return;
        result->reply(answerFor(call.method()));
    });
}

// Drops the waiting calls without running their answers, so hanging inserts don't land, and does
// it while the base fixture is still standing.
void FakeEffectChainTest::TearDown()
{
    hanging.clear();
    FakeEngineTest::TearDown();
}

void FakeEffectChainTest::releaseHanging()
{
    // The list is moved out first, because a reply can lead to new calls that hang and are added
    // to it during the loop; those wait for the next release. Each answer is worked out before its
    // reply goes out, so an insert is in the chain by the time the caller hears of it.
    auto waiting = std::move(hanging);
    hanging.clear();
    for (auto& [result, answer] : waiting)
        result->reply(embedding::MethodReply::makeSuccess(answer()));
}

} // namespace tramelo::testing

/*
 * Runs retainUnavailableEffects over a table of saved and live effect chains written as short
 * strings, and compares the merged chain as strings too. The chain helper turns names into slots
 * and namesOf turns the result back, so each row reads as plain lists. The saved chain is built
 * first because a live list may refer to its slots by index.
 */
#include "app/screens/audio_editor/effect_chain_merge.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tramelo
{
namespace
{

using Names = std::vector<std::string>;

// Slots named by effect id; "instance@id" gives a slot an engine instance too;
// "=N" is slot N of `from` itself (the same slot, as a saved capture holds it).
EffectChain chain(const Names& names, const EffectChain& from = {})
{
    EffectChain slots;
    for (const auto& name : names)
    {
        if (name.starts_with('='))
        {
            // Copies the slot out of `from` instead of making a new one, so "=2" yields the third
            // saved slot with whatever make gave it. The index is zero-based, and at() throws when
            // it is out of range, as any "=N" is with the default empty `from`.
            slots.push_back(from.at(std::stoul(name.substr(1))));
            continue;
        }
        const auto at = name.find('@');
        // Without an '@' the whole name is the effect id; "i1@EQ" splits at index 2 into instance
        // "i1" and effect "EQ".
        auto slot = EffectSnapshot::make(at == std::string::npos ? name : name.substr(at + 1), false, Json::object());
        if (at != std::string::npos)
            slot.runtimeInstanceId = name.substr(0, at);
        slots.push_back(slot);
    }
    return slots;
}

// Writes slots in the notation chain reads, except that a slot taken by "=N" comes back under its
// own name. Expected lists therefore spell out "Gone", never "=2".
Names namesOf(const EffectChain& slots)
{
    Names names;
    for (const auto& slot : slots)
        names.push_back(slot.runtimeInstanceId.empty() ? slot.effectId : slot.runtimeInstanceId + "@" + slot.effectId);
    return names;
}

TEST(RetainUnavailableEffects, PutsSavedUnavailableSlotsBackBeforeTheNextSavedSlotStillLive)
{
    struct Case
    {
        const char* name;
        Names saved;
        Names live;
        Names merged;
    };
    // "Gone" and "Lost" are the unavailable plug-ins.
    const Case cases[] = {
        { "nothing unavailable: the live chain", { "A", "B" }, { "B", "C" }, { "B", "C" } },
        { "an unavailable slot keeps its place", { "A", "Gone", "B" }, { "A", "B" }, { "A", "Gone", "B" } },
        { "new live slots come before it", { "A", "Gone", "B" }, { "A", "N", "B" }, { "A", "N", "Gone", "B" } },
        { "a saved slot no longer live drops out and the pending slot waits",
          { "Gone", "A", "B" }, { "B" }, { "Gone", "B" } },
        { "trailing unavailable slots, then the rest of the live chain",
          { "A", "Lost", "Gone" }, { "A", "N" }, { "A", "Lost", "Gone", "N" } },
        { "an empty live chain keeps only the unavailable slots", { "A", "Gone" }, {}, { "Gone" } },
        { "instances tell two slots of one effect apart",
          { "i1@EQ", "Gone", "i2@EQ" }, { "i2@EQ" }, { "Gone", "i2@EQ" } },
        { "a slot without an instance matches by its effect", { "EQ", "Gone", "Comp" }, { "i9@EQ", "i8@Comp" },
          { "i9@EQ", "Gone", "i8@Comp" } },
        { "a reordered live chain pairs along the longest common run",
          { "A", "Gone", "B", "C" }, { "C", "A", "B" }, { "C", "A", "Gone", "B" } },
        // A saved capture, which holds its unavailable slots, merged once more.
        { "an unavailable slot the live list holds is kept once", { "Gone", "N", "B" }, { "Gone", "A" }, { "Gone", "A" } },
        { "of two equal unavailable slots only the one not held is put back",
          { "Gone", "A", "Gone" }, { "Gone", "A" }, { "Gone", "A", "Gone" } },
        { "the slot held is the same slot before an equal one",
          { "Gone", "A", "Gone" }, { "A", "=2" }, { "Gone", "A", "Gone" } },
    };
    // Looks at the effect id alone, so an instance prefix would not change the answer.
    const auto unavailable = [](const EffectSnapshot& slot) { return slot.effectId == "Gone" || slot.effectId == "Lost"; };
    for (const auto& each : cases)
    {
        // Adds the row's name to a failure message, since all rows share one EXPECT_EQ, which lets
        // the loop go on after a mismatch.
        SCOPED_TRACE(each.name);
        const auto saved = chain(each.saved);
        EXPECT_EQ(namesOf(retainUnavailableEffects(saved, chain(each.live, saved), unavailable)), each.merged);
    }
}

} // namespace
} // namespace tramelo

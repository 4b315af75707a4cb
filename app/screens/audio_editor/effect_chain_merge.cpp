/*
 * Maps between a saved effect chain, which may hold slots of unavailable plug-ins, and the live
 * chain. The merge first sets the unavailable slots aside, pairs the remaining saved slots with
 * live ones in order, then walks the saved chain once and weaves the set-aside slots in before the
 * next paired slot. The caller's isUnavailable predicate decides throughout which saved slots
 * count as missing, so index lookup and merge agree only when they are given the same one.
 */
#include "app/screens/audio_editor/effect_chain_merge.h"

#include <algorithm>
#include <cstddef>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace tramelo
{
namespace
{

// The same slot: by engine instance when both have one, else by effect id.
bool sameSlot(const EffectSnapshot& saved, const EffectSnapshot& live)
{
    // Two different instance ids never match, even for the same effect. An id missing on either
    // side falls back to the effect id.
    if (! saved.runtimeInstanceId.empty() && ! live.runtimeInstanceId.empty())
        return saved.runtimeInstanceId == live.runtimeInstanceId;
    return saved.effectId == live.effectId;
}

// Pairs kept saved slots with live ones along a longest common subsequence;
// answers the live index of each paired kept index.
std::map<std::size_t, std::size_t> pairSlots(const EffectChain& kept, const EffectChain& live)
{
    const auto keptCount = kept.size();
    const auto liveCount = live.size();
    // lengths[j][i] is the longest match between kept from j on and live from i on. The extra row
    // and column of zeros are the ends of the chains, so the table is filled backwards.
    std::vector<std::vector<std::size_t>> lengths(keptCount + 1, std::vector<std::size_t>(liveCount + 1, 0));
    for (std::size_t j = keptCount; j-- > 0;)
        for (std::size_t i = liveCount; i-- > 0;)
            lengths[j][i] = sameSlot(kept[j], live[i]) ? lengths[j + 1][i + 1] + 1
                                                       : std::max(lengths[j + 1][i], lengths[j][i + 1]);
    std::map<std::size_t, std::size_t> pairs;
    std::size_t j = 0;
    std::size_t i = 0;
    while (j < keptCount && i < liveCount)
    {
        // On a tie the kept slot is skipped. With kept A, B and live B, A both ways give length 1,
        // so A is passed over and B pairs with live index 0; the live A is then carried over as an
        // unpaired slot.
        if (sameSlot(kept[j], live[i]))
            pairs[j++] = i++;
        else if (lengths[j + 1][i] < lengths[j][i + 1])
            ++i;
        else
            ++j;
    }
    return pairs;
}

// Which saved unavailable slots the live list holds already (a saved
// capture merged again): one for one, the same slot, else the same content
// (a chain read back from a file).
std::vector<bool> unavailableSlotsHeld(const EffectChain& saved, const EffectChain& live,
                                       const std::function<bool(const EffectSnapshot&)>& isUnavailable)
{
    std::vector<bool> held(saved.size(), false);
    // A live slot claims at most one saved slot, and a claimed one is not offered again. With two
    // equal saved slots and one live copy, one is held and the other is still put back.
    const auto take = [&](const EffectSnapshot& slot, auto same) {
        for (std::size_t i = 0; i < saved.size(); ++i)
            if (! held[i] && isUnavailable(saved[i]) && same(saved[i], slot))
            {
                held[i] = true;
                return true;
            }
        return false;
    };
    for (const auto& slot : live)
        if (isUnavailable(slot) && ! take(slot, sameSlotIdentity))
            take(slot, [](const EffectSnapshot& a, const EffectSnapshot& b) { return a == b; });
    return held;
}

} // namespace

EffectChain retainUnavailableEffects(const EffectChain& saved, const EffectChain& live,
                                     const std::function<bool(const EffectSnapshot&)>& isUnavailable)
{
    if (std::none_of(saved.begin(), saved.end(), isUnavailable))
        return live;
    // Pairing runs on the available slots alone, so the keys of pairs are positions in kept, not
    // in saved; keptSeen below counts along to match.
    EffectChain kept;
    std::copy_if(saved.begin(), saved.end(), std::back_inserter(kept), [&](const auto& slot) { return ! isUnavailable(slot); });
    const auto pairs = pairSlots(kept, live);
    const auto held = unavailableSlotsHeld(saved, live, isUnavailable);

    EffectChain merged;
    EffectChain pending;
    std::size_t nextLive = 0;
    std::size_t keptSeen = 0;
    // Saved A, X, B with X unavailable and live A, N, B: A is copied, X waits in pending, then at
    // B the live N goes in first, X next and B last, giving A, N, X, B. Paired live indexes only
    // rise, so the range from nextLive is never reversed.
    for (std::size_t i = 0; i < saved.size(); ++i)
    {
        const auto& slot = saved[i];
        if (isUnavailable(slot))
        {
            if (! held[i])
                pending.push_back(slot);
            continue;
        }
        const auto paired = pairs.find(keptSeen++);
        // The saved slot has no live partner and drops out, but pending is kept for the next slot
        // that has one.
        if (paired == pairs.end())
            continue;
        merged.insert(merged.end(), live.begin() + static_cast<std::ptrdiff_t>(nextLive),
                      live.begin() + static_cast<std::ptrdiff_t>(paired->second));
        merged.insert(merged.end(), pending.begin(), pending.end());
        pending.clear();
        merged.push_back(live[paired->second]);
        nextLive = paired->second + 1;
    }
    // Slots still pending had no paired slot after them. They go ahead of the remaining live ones:
    // saved A, X and live A, N gives A, X, N.
    merged.insert(merged.end(), pending.begin(), pending.end());
    merged.insert(merged.end(), live.begin() + static_cast<std::ptrdiff_t>(nextLive), live.end());
    return merged;
}

std::function<bool(const EffectSnapshot&)> unavailableUnlessLive(const EffectChain& live,
                                                                 std::function<bool(const EffectSnapshot&)> isUnavailable)
{
    // The ids are copied into the predicate, so it does not depend on the live chain after this
    // returns.
    std::set<std::string> instances;
    for (const auto& effect : live)
        if (! effect.runtimeInstanceId.empty())
            instances.insert(effect.runtimeInstanceId);
    return [instances = std::move(instances), isUnavailable = std::move(isUnavailable)](const EffectSnapshot& effect) {
        return ! (! effect.runtimeInstanceId.empty() && instances.contains(effect.runtimeInstanceId)) && isUnavailable(effect);
    };
}

std::optional<std::int64_t> liveEffectIndex(const EffectChain& saved, std::int64_t savedIndex,
                                            const std::function<bool(const EffectSnapshot&)>& isUnavailable)
{
    if (savedIndex < 0 || savedIndex >= static_cast<std::int64_t>(saved.size()))
        return savedIndex;
    const auto at = saved.begin() + savedIndex;
    if (isUnavailable(*at))
        return std::nullopt;
    // For saved A, X, B with X unavailable, index 2 becomes 1, as only A counts before B.
    return static_cast<std::int64_t>(std::count_if(saved.begin(), at, [&](const EffectSnapshot& slot) { return ! isUnavailable(slot); }));
}

} // namespace tramelo

/*
 * Counts attempts by key in one map under a mutex and locks a key for a growing time once its
 * failures reach the free limit. beginAttempt counts the attempt at once; a caller whose attempt
 * succeeds takes it back with withdrawAttempt, handing over the Begun it was given, or erases the
 * key with forget.
 */
#include "local_backend/attempt_throttle.h"

#include <algorithm>

namespace tramelo::local_backend
{

AttemptThrottle::Begun AttemptThrottle::beginAttempt(const std::string& key, std::int64_t now)
{
    const std::lock_guard lock(mutex);
    if (const auto found = failures.find(key); found != failures.end() && found->second.lockedUntil > now)
        return { .wait = found->second.lockedUntil - now };
    if (failures.size() >= keyLimit && failures.find(key) == failures.end())
        dropForgotten(now);
    auto& entry = failures[key];
    // Saved before the entry is reset or changed, as withdrawAttempt can restore only from these.
    Begun begun { .lastBefore = entry.last, .lockedUntilBefore = entry.lockedUntil };
    if (entry.count > 0 && now - entry.last >= rules.forgetAfterSeconds)
        entry = {};
    ++entry.count;
    entry.last = now;
    // With the default rules the third failure locks for 1 second, the fourth for 2 and the
    // twelfth for 512; the thirteenth would give 1024 and is held to 900.
    if (entry.count >= rules.freeFailures)
    {
        // The limit of 30 doublings keeps the shift in range however high the count climbs.
        const int doublings = std::min(entry.count - rules.freeFailures, 30);
        entry.lockedUntil = now + std::min(rules.firstLockSeconds << doublings, rules.longestLockSeconds);
    }
    begun.last = entry.last;
    begun.lockedUntil = entry.lockedUntil;
    return begun;
}

void AttemptThrottle::withdrawAttempt(const std::string& key, const Begun& begun)
{
    const std::lock_guard lock(mutex);
    const auto found = failures.find(key);
    if (found == failures.end())
        return;
    auto& entry = found->second;
    entry.count = std::max(0, entry.count - 1);
    // A later attempt's lock or time is its own and stays.
    if (entry.lockedUntil == begun.lockedUntil)
        entry.lockedUntil = begun.lockedUntilBefore;
    if (entry.last == begun.last)
        entry.last = begun.lastBefore;
}

void AttemptThrottle::forget(const std::string& key)
{
    const std::lock_guard lock(mutex);
    failures.erase(key);
}

void AttemptThrottle::dropForgotten(std::int64_t now)
{
    std::erase_if(failures, [&](const auto& entry) { return now - entry.second.last >= rules.forgetAfterSeconds; });
    // Still full: the oldest go, so a flood of names cannot grow the map.
    while (failures.size() >= keyLimit)
        failures.erase(std::min_element(failures.begin(), failures.end(),
                                        [](const auto& a, const auto& b) { return a.second.last < b.second.last; }));
}

} // namespace tramelo::local_backend

#pragma once

// Exponential back-off of failed attempts (sign-ins, code checks), by key: an
// account or a client address. Once a few failures are reached, each one
// locks the key, for twice as long as the one before, up to a cap. Failures
// are forgotten after a quiet spell, or at once for an account that succeeds.
// An attempt counts as failed from its start, so that attempts sent side by
// side cannot all pass the check before the first of them has failed.
// In memory only, bounded, thread-safe; times are the store's seconds.

#include <cstdint>
#include <map>
#include <mutex>
#include <string>

namespace tramelo::local_backend
{

struct AttemptThrottleRules
{
    int freeFailures = 3; // the failure that locks first
    std::int64_t firstLockSeconds = 1;
    std::int64_t longestLockSeconds = 15 * 60;
    std::int64_t forgetAfterSeconds = 60 * 60;
};

class AttemptThrottle
{
public:
    explicit AttemptThrottle(AttemptThrottleRules rules) : rules(rules) {}

    // What beginning an attempt changed, so that withdrawing it can put back
    // what no later attempt has changed since.
    struct Begun
    {
        std::int64_t wait = 0; // seconds until the key may try again; 0 when it may now
        std::int64_t last = 0;
        std::int64_t lockedUntil = 0;
        std::int64_t lastBefore = 0;
        std::int64_t lockedUntilBefore = 0;
    };

    // When the wait is 0 the attempt is counted as a failure until
    // withdrawAttempt or forget.
    Begun beginAttempt(const std::string& key, std::int64_t now);
    // An attempt begun under the key did not fail after all: it leaves the key
    // no worse off than before it began.
    void withdrawAttempt(const std::string& key, const Begun& begun);
    void forget(const std::string& key);

private:
    struct Failures
    {
        int count = 0;
        std::int64_t last = 0;
        std::int64_t lockedUntil = 0;
    };
    void dropForgotten(std::int64_t now);

    static constexpr std::size_t keyLimit = 10000;
    AttemptThrottleRules rules;
    std::mutex mutex;
    std::map<std::string, Failures> failures;
};

} // namespace tramelo::local_backend

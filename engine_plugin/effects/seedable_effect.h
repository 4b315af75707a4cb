#pragma once

#include <juce_core/juce_core.h>

namespace tramelo_engine
{

// An effect whose sound draws on random numbers. Each instance seeds itself
// randomly when it is constructed; a test gives a seed instead, so that two
// instances, or one before and after a reset, can be compared sample by sample.
class SeedableEffect
{
public:
    virtual ~SeedableEffect() = default;
    // Message thread, before the blocks that should use the seed.
    virtual void seedRandomness(juce::int64 seed) noexcept = 0;
};

} // namespace tramelo_engine

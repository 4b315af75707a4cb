#include "engine_plugin/instruments/sampled_instrument.h"

#include "tests/support/allocation_counter.h"

#include <gtest/gtest.h>

namespace tramelo_engine
{
namespace
{
// What runs at note time on the audio thread: region choice, the drum fold,
// the per-note window and its length. None of it may touch the heap, not even
// to copy a region's path text.
TEST(NoteTimeAllocation, RegionChoiceAndWindowsAllocateNothing)
{
    auto pcm = std::make_shared<DecodedSamplePcm>();
    pcm->left.assign(4800, 0.1f);
    pcm->right = pcm->left;
    pcm->sampleRate = 48000;
    SampledDefinition definition;
    for (int key = 0; key < 128; key += 4)
    {
        SampledRegion region;
        region.loKey = key;
        region.hiKey = key + 3;
        region.pitchKeyCenter = key + 1;
        region.decoded = pcm;
        region.samplePath = "assets/instruments/Some-Long-Library-Name/Samples/Region " + std::to_string(key) + ".wav";
        definition.regions.push_back(region);
    }
    InstrumentParams params;
    params.sliceMode = 1;
    double total = 0.0;

    tramelo::testing::resetCountedAllocations();
    {
        tramelo::testing::ScopedAllocationCount counting;
        for (int i = 0; i < 2000; ++i)
        {
            const int note = remapGmDrumNote(i % 2 == 0, i % 128);
            if (const auto* region = chooseSampledRegion(definition, note, sampledVelocity((i % 10) / 10.0), i))
            {
                const auto window = applySamplerParamsToRegion(*region, params, note);
                total += sampledRegionPlaybackSeconds(window, note, 48000.0);
            }
        }
    }
    EXPECT_EQ(tramelo::testing::countedAllocations(), 0);
    EXPECT_GT(total, 0.0);

    // The counter sees a region copy, which is what the window form avoids.
    tramelo::testing::resetCountedAllocations();
    {
        tramelo::testing::ScopedAllocationCount counting;
        const SampledRegion copy = definition.regions[3];
        total += copy.samplePath.size();
    }
    EXPECT_GT(tramelo::testing::countedAllocations(), 0);
}

} // namespace
} // namespace tramelo_engine

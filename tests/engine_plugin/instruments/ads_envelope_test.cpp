#include "engine_plugin/instruments/ads_envelope.h"

#include <gtest/gtest.h>

namespace tramelo_engine
{
namespace
{
TEST(AdsEnvelope, AttackDecaySustain)
{
    struct Case
    {
        double t, attack, decay, sustain, expected;
    };
    const Case cases[] = {
        { 0.5, 1.0, 1.0, 0.5, 0.5 },   // rising
        { 1.5, 1.0, 1.0, 0.5, 0.75 },  // halfway down to the sustain
        { 3.0, 1.0, 1.0, 0.5, 0.5 },   // held
        { 0.0, 0.0, 0.0, 0.7, 0.7 },   // no attack, no decay
        { 0.0, -1.0, 2.0, 0.0, 1.0 },  // negative attack counts as 0: decay starts at full level
        { 5.0, 1.0, 1.0, 1.5, 1.0 },   // sustain clamped to 1
        { 5.0, 1.0, 1.0, -0.5, 0.0 },  // and to 0
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(adsEnvelope(c.t, c.attack, c.decay, c.sustain), c.expected)
            << c.t << " " << c.attack << " " << c.decay << " " << c.sustain;
}
} // namespace
} // namespace tramelo_engine

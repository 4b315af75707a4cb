/*
 * Checks the stress test's planning step apart from its timed run. The first test feeds raw
 * arguments to stressTestPlan() and compares the limited values and the derived counts with a
 * table. The second builds one small plan, hands it to runStressTest() twice and looks at the
 * report: its keys and their order, its counts, the equality of both checksums and how the timings
 * relate. Timings are compared only with each other and with the plan's budget, so the speed of
 * the machine does not decide the result.
 */
#include "engine_plugin/engine/engine_stress_test.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace tramelo_engine::testing
{
namespace
{
TEST(EngineStressTest, PlanLimitsTheArgumentsAndDerivesTheCounts)
{
    struct Case
    {
        const char* name;
        int clipCount, blockCount, blockSize;
        double sampleRate;
        int clips, rows, pitchClips, blocks, size;
        double rate;
        int edits;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Rows are one per 8 clips and pitch clips one per 32, both rounded down, but rows stay at 1
    // or more: 31 clips give 3 rows and 0 pitch clips, 32 give 4 and 1. Edits are one per 64
    // blocks, rounded up: 1024 blocks give 16, 65 give 2 and 20000 give 313.
    const Case cases[] = {
        { "defaults", 256, 1024, 512, 48000.0, 256, 32, 8, 1024, 512, 48000.0, 16 },
        { "31 clips", 31, 1024, 512, 48000.0, 31, 3, 0, 1024, 512, 48000.0, 16 },
        { "32 clips", 32, 1024, 512, 48000.0, 32, 4, 1, 1024, 512, 48000.0, 16 },
        { "7 clips", 7, 1024, 512, 48000.0, 7, 1, 0, 1024, 512, 48000.0, 16 },
        { "lower limits", 0, 0, 10, 1000.0, 1, 1, 0, 1, 64, 8000.0, 1 },
        { "negative counts", -5, -1, -1, -48000.0, 1, 1, 0, 1, 64, 8000.0, 1 },
        { "upper limits", 100000, 50000, 65536, 384000.0, 16384, 2048, 512, 20000, 32768, 192000.0, 313 },
        { "NaN rate", 8, 65, 64, nan, 8, 1, 0, 65, 64, 8000.0, 2 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const auto plan = stressTestPlan(c.clipCount, c.blockCount, c.blockSize, c.sampleRate);
        EXPECT_EQ(plan.clips, c.clips);
        EXPECT_EQ(plan.rows, c.rows);
        EXPECT_EQ(plan.pitchClips, c.pitchClips);
        EXPECT_EQ(plan.blocks, c.blocks);
        EXPECT_EQ(plan.blockSize, c.size);
        // NaN equals nothing, so a plan that let it through would fail here; the table expects the
        // lowest rate, 8000, in its place.
        EXPECT_EQ(plan.sampleRate, c.rate);
        EXPECT_EQ(plan.edits, c.edits);
        EXPECT_DOUBLE_EQ(plan.renderedSeconds, c.blocks * static_cast<double>(c.size) / c.rate);
        EXPECT_DOUBLE_EQ(plan.budgetMs, c.size * 1000.0 / c.rate);
    }
    const auto defaults = stressTestPlan(256, 1024, 512, 48000.0);
    EXPECT_NEAR(defaults.renderedSeconds, 10.92, 0.005);
    EXPECT_NEAR(defaults.budgetMs, 10.67, 0.005);
    // The asset holds the render plus a second, at least two and at most thirty.
    EXPECT_EQ(defaults.assetSamples, static_cast<int>(std::ceil(48000.0 * (defaults.renderedSeconds + 1.0))));
    // One block of 64 at 8000 lasts 0.008 s, and a second more is still under two, so 2 * 8000 =
    // 16000. The render on the next line lasts 81920 s and is held to 30 * 8000 = 240000.
    EXPECT_EQ(stressTestPlan(1, 1, 64, 8000.0).assetSamples, 16000);
    EXPECT_EQ(stressTestPlan(1, 20000, 32768, 8000.0).assetSamples, 240000);
}

TEST(EngineStressTest, RunReportsSeventeenKeysAndARepeatableChecksum)
{
    const auto plan = stressTestPlan(40, 130, 128, 48000.0);
    const auto first = runStressTest(plan);
    const auto second = runStressTest(plan);

    const std::vector<std::string> keys { "stressClipCount", "stressRowCount", "stressPitchClipCount",
                                          "stressBlockCount", "stressBlockSize", "stressSampleRate",
                                          "stressRenderedSeconds", "stressTotalBlockMs", "stressAvgBlockMs",
                                          "stressMaxBlockMs", "stressCallbackBudgetMs", "stressOverBudgetBlocks",
                                          "stressEditCount", "stressAvgEditMs", "stressMaxEditMs", "stressChecksum",
                                          "stressRealtimeSafe" };
    // Fatal on a mismatch, because the loop below indexes keys by the size of the report.
    ASSERT_EQ(first.size(), static_cast<int>(keys.size()));
    for (int i = 0; i < first.size(); ++i)
        EXPECT_EQ(first.getName(i).toString().toStdString(), keys[static_cast<std::size_t>(i)]);

    EXPECT_EQ(static_cast<int>(first["stressClipCount"]), 40);
    EXPECT_EQ(static_cast<int>(first["stressRowCount"]), 5);
    EXPECT_EQ(static_cast<int>(first["stressPitchClipCount"]), 1);
    EXPECT_EQ(static_cast<int>(first["stressEditCount"]), 3);
    EXPECT_TRUE(first["stressRealtimeSafe"].isBool());
    const double checksum = first["stressChecksum"];
    // Two runs that both gave 0 would pass the equality below without showing anything.
    EXPECT_NE(checksum, 0.0);
    EXPECT_EQ(checksum, static_cast<double>(second["stressChecksum"]));
    EXPECT_GE(static_cast<double>(first["stressMaxBlockMs"]), static_cast<double>(first["stressAvgBlockMs"]));
    EXPECT_GE(static_cast<double>(first["stressTotalBlockMs"]), static_cast<double>(first["stressMaxBlockMs"]));
    const bool safe = first["stressRealtimeSafe"];
    // Either answer is accepted as long as the flag agrees with the figures it summarises: no
    // block over budget and the longest block within plan.budgetMs.
    EXPECT_EQ(safe, static_cast<int>(first["stressOverBudgetBlocks"]) == 0
                        && static_cast<double>(first["stressMaxBlockMs"]) <= plan.budgetMs);
}

} // namespace
} // namespace tramelo_engine::testing

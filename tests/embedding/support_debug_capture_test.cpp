/*
 * Checks a scoped recorder of debug output: creating one redirects writes to it, and destroying it
 * hands them back to the one before.
 */
#include "tests/support/debug_capture.h"

#include <gtest/gtest.h>

#include <thread>

namespace
{
using tramelo::testing::DebugCapture;

TEST(DebugCapture, SplitsLinesAndKeepsAnUnterminatedTail)
{
    DebugCapture capture;
    tramelo::writeDebugOutput("one\ntw");
    tramelo::writeDebugOutput("o\n\nthree");
    EXPECT_EQ(capture.writes(), (std::vector<std::string> { "one\ntw", "o\n\nthree" }));
    // Lines are cut from the joined writes, so "tw" and "o" meet, and the empty line stays.
    EXPECT_EQ(capture.lines(), (std::vector<std::string> { "one", "two", "", "three" }));
}

TEST(DebugCapture, NestedCapturesRestoreTheOuterOne)
{
    DebugCapture outer;
    {
        DebugCapture inner;
        tramelo::writeDebugOutput("inner\n");
        EXPECT_EQ(inner.text(), "inner\n");
    }
    tramelo::writeDebugOutput("outer\n");
    EXPECT_EQ(outer.text(), "outer\n");
}

TEST(DebugCapture, RecordsEveryWriteFromSeveralThreads)
{
    constexpr int threadCount = 4;
    constexpr int writesPerThread = 500;
    DebugCapture capture;
    {
        std::vector<std::thread> writers;
        for (int t = 0; t < threadCount; ++t)
            writers.emplace_back([] {
                for (int i = 0; i < writesPerThread; ++i)
                    tramelo::writeDebugOutput("x\n");
            });
        // Joining first ensures that all 4 * 500 = 2000 writes are finished before they are
        // counted.
        for (auto& writer : writers)
            writer.join();
    }
    EXPECT_EQ(capture.writes().size(), static_cast<size_t>(threadCount * writesPerThread));
}
} // namespace

/*
 * Checks that engineDebugLog turns a text into one prefixed line and passes it on in a single
 * write. Two tests read the writes back through a capture; the third sends lines from several
 * threads to a redirected stderr and compares the resulting file with what was sent.
 */
#include "engine_plugin/bridge/engine_debug_log.h"

#include "tests/support/debug_capture.h"
#include "tests/support/stderr_to_file.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>
#include <unistd.h>

namespace
{
using tramelo::testing::DebugCapture;
using tramelo::testing::StderrToFile;
using tramelo_engine::engineDebugLog;

struct LineCase
{
    const char* name;
    std::string text;
};

// 1016 bytes is the longest text whose line fits the stack buffer.
const LineCase lineCases[] = {
    { "plain", "device opened" },
    { "empty", "" },
    { "utf8", "프로젝트 プロジェクト 一覧 \xF0\x9F\x8E\xB5" },
    { "fitsTheStackBuffer", std::string(1016, 'a') },
    { "oneByteOverTheStackBuffer", std::string(1017, 'b') },
    { "long", std::string(5000, 'c') },
};

// The prefix takes 7 bytes and the newline 1, so a 1016-byte text makes a line of 1024 bytes and a
// 1017-byte text one of 1025.
TEST(EngineDebugLog, WritesPrefixTextAndNewlineAsOneWrite)
{
    for (const auto& c : lineCases)
    {
        SCOPED_TRACE(c.name);
        DebugCapture capture;
        engineDebugLog(c.text.c_str());
        EXPECT_EQ(capture.writes(), (std::vector<std::string> { "[JUCE] " + c.text + "\n" }));
    }
}

TEST(EngineDebugLog, WritesNothingForANullText)
{
    DebugCapture capture;
    engineDebugLog(nullptr);
    EXPECT_TRUE(capture.writes().empty());
}

// The stand-in for the debugger's output is stderr itself: lines from several
// threads, long ones included, must arrive whole and unmixed.
TEST(EngineDebugLog, ConcurrentWritersToStderrProduceWholeLines)
{
    constexpr int threadCount = 4;
    constexpr int linesPerThread = 200;
    auto textFor = [](int thread, int index)
    {
        // Every seventh line is long enough to need more than the stack buffer.
        const std::string body = "t" + std::to_string(thread) + "-" + std::to_string(index) + ":";
        // The filler is the thread's own letter, so thread 2 writes c and a line mixed from two
        // threads matches no expected one.
        return body + std::string(index % 7 == 0 ? 5000 : 40, static_cast<char>('a' + thread));
    };

    StderrToFile redirect;
    {
        std::vector<std::thread> writers;
        for (int t = 0; t < threadCount; ++t)
            writers.emplace_back([t, &textFor] {
                for (int i = 0; i < linesPerThread; ++i)
                    engineDebugLog(textFor(t, i).c_str());
            });
        for (auto& writer : writers)
            writer.join();
    }
    const std::string written = redirect.finish();

    // A multiset ignores the order in which the threads took turns but still counts lines, so a
    // lost or repeated line shows.
    std::multiset<std::string> expected;
    for (int t = 0; t < threadCount; ++t)
        for (int i = 0; i < linesPerThread; ++i)
            expected.insert("[JUCE] " + textFor(t, i));

    std::multiset<std::string> actual;
    std::istringstream in(written);
    for (std::string line; std::getline(in, line);)
        actual.insert(line);

    ASSERT_FALSE(written.empty());
    // std::getline accepts a last line without its newline, so the end of the file is checked
    // separately.
    EXPECT_EQ(written.back(), '\n');
    EXPECT_TRUE(actual == expected) << "lines were split, mixed or lost";
}
} // namespace

/*
 * Checks how a probe's text becomes a length, and when the cache measures a file again instead of
 * answering from memory. The fixture's scripted() probe answers from outputs and logs its paths in
 * runs, so comparing runs with the asks shows which ones were answered without a new run. Tests of
 * overlapping asks use Completers instead and settle them by hand, which lets them choose the
 * order of events. The last test covers lengths that arrive as seconds rather than as text.
 */
#include "app/helpers/media/sample_duration_cache.h"

#include "embedding/async/completer.h"
#include "tests/support/task_loop_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>

namespace tramelo::testing
{
namespace
{
using std::chrono::milliseconds;

class SampleDurationCacheTest : public TaskLoopTest
{
protected:
    // Answers each path with its scripted output (success) or a failed run.
    SampleDurationCache::Probe scripted()
    {
        return [this](const std::filesystem::path& file) -> async::Task<MediaSession> {
            runs.push_back(file.string());
            MediaSession session;
            const auto found = outputs.find(file.string());
            // A path without a scripted output reports exit code 1, which the cache answers with
            // no length. A test therefore gets a failed run just by leaving a path out.
            session.returnCode = found == outputs.end() ? 1 : 0;
            if (found != outputs.end())
                session.output = found->second;
            co_return session;
        };
    }

    std::optional<milliseconds> resolve(SampleDurationCache& cache, const std::string& path)
    {
        return finish(cache.resolveSampleDuration(path)).value();
    }

    std::map<std::string, std::string> outputs;
    // Holds one entry per run in the order they started, repeats included, so a second measurement
    // of a path shows up as a second entry.
    std::vector<std::string> runs;
};

TEST_F(SampleDurationCacheTest, ReadsTheFirstNonEmptyLineAsSeconds)
{
    // The first line with content must be a number as a whole once its surrounding blanks are
    // gone, and it must be finite and above zero. 12.3456 s is 12345.6 ms and rounds to 12346. The
    // upper bound is 3650 days of 86400 s, or 315360000000 ms; it has to apply before the
    // conversion to whole milliseconds, because 1e300 does not fit an integer. Infinity is
    // refused, not bounded.
    const struct
    {
        const char* output;
        std::optional<milliseconds> expected;
    } cases[] = {
        { "\n\n12.3456\n", milliseconds(12346) },
        { "  3 \r\n7\n", milliseconds(3000) },
        { "0.0004\n", milliseconds(0) }, // above zero: rounds down to nothing, still a length
        { "N/A\n", std::nullopt },
        { "", std::nullopt },
        { "\n \n", std::nullopt },
        { "0\n", std::nullopt },
        { "-2.5\n", std::nullopt },
        { "inf\n", std::nullopt },
        { "nan\n", std::nullopt },
        { "12.5 seconds\n", std::nullopt },
        { "\nN/A\n12\n", std::nullopt }, // only the first line counts
        // A damaged header's claim is bounded to ten years, as the engine's answer is.
        { "100000000000000\n", milliseconds(315360000000) },
        { "1e300\n", milliseconds(315360000000) },
    };
    for (const auto& testCase : cases)
        EXPECT_EQ(SampleDurationCache::durationFromProbeOutput(testCase.output), testCase.expected) << testCase.output;
}

TEST_F(SampleDurationCacheTest, MeasuresEachPathOncePerProjectLoad)
{
    outputs = { { "/a/none.wav", "N/A\n" }, { "/a/kick.wav", "\n\n12.3456" } };
    SampleDurationCache cache(scripted());
    EXPECT_EQ(resolve(cache, "/a/none.wav"), std::nullopt);
    EXPECT_EQ(resolve(cache, "/a/none.wav"), std::nullopt);
    EXPECT_EQ(resolve(cache, "/a/kick.wav"), milliseconds(12346));
    EXPECT_EQ(resolve(cache, "/a/kick.wav"), milliseconds(12346));
    EXPECT_EQ(resolve(cache, "/a/failed.wav"), std::nullopt);
    EXPECT_EQ(resolve(cache, "/a/failed.wav"), std::nullopt);
    // Six asks cost three runs: an unreadable length and a failed run are remembered just as a
    // good length is.
    EXPECT_EQ(runs, (std::vector<std::string> { "/a/none.wav", "/a/kick.wav", "/a/failed.wav" }));

    // A project load forgets; the file may have been fixed meanwhile.
    cache.clear();
    outputs["/a/none.wav"] = "4\n";
    EXPECT_EQ(resolve(cache, "/a/none.wav"), milliseconds(4000));
    // Three runs before the clear and one after it.
    EXPECT_EQ(runs.size(), 4u);
}

TEST_F(SampleDurationCacheTest, AsksMeanwhileShareOneRunAndRemovedRootsAreMeasuredAgain)
{
    async::Completer<MediaSession> answer;
    int started = 0;
    SampleDurationCache cache([&](const std::filesystem::path&) {
        ++started;
        return answer.task();
    });
    auto first = cache.resolveSampleDuration("/samples/loop.wav");
    // Asked before the answer exists, so this ask has to join the run already under way; started
    // would reach 2 if only finished lengths were shared.
    auto second = cache.resolveSampleDuration("/samples/loop.wav");
    MediaSession session;
    session.returnCode = 0;
    session.output = "1.5\n";
    answer.complete(session);
    EXPECT_EQ(finish(first).value(), milliseconds(1500));
    EXPECT_EQ(finish(second).value(), milliseconds(1500));
    EXPECT_EQ(started, 1);

    // The removal of a root drops only its own files.
    outputs = { { "/samples/a.wav", "1\n" }, { "/samples-old/b.wav", "2\n" } };
    SampleDurationCache scriptedCache(scripted());
    resolve(scriptedCache, "/samples/a.wav");
    resolve(scriptedCache, "/samples-old/b.wav");
    // "/samples-old" starts with the same characters as "/samples", so the match must go by whole
    // folder names. A plain text prefix would drop b.wav too and add a fourth run.
    scriptedCache.removeUnder("/samples");
    resolve(scriptedCache, "/samples/a.wav");
    resolve(scriptedCache, "/samples-old/b.wav");
    EXPECT_EQ(runs, (std::vector<std::string> { "/samples/a.wav", "/samples-old/b.wav", "/samples/a.wav" }));
}

// A path written anew while its old file is measured (an import's copy under
// a name that came free again): the new file is measured, and the old
// file's length is neither its answer nor kept for it, whichever ends first.
TEST_F(SampleDurationCacheTest, AFileWrittenAnewWhileMeasuredIsMeasuredAgain)
{
    for (const bool oldEndsFirst : { true, false })
    {
        SCOPED_TRACE(oldEndsFirst ? "the old length answered first" : "the old length answered last");
        std::vector<async::Completer<MediaSession>> answers;
        SampleDurationCache cache([&](const std::filesystem::path&) {
            answers.emplace_back();
            return answers.back().task();
        });
        const auto answer = [&](std::size_t run, const char* output) {
            MediaSession session;
            session.returnCode = 0;
            session.output = output;
            answers.at(run).complete(session);
        };
        auto old = cache.resolveSampleDuration("/project/audio/Vocals.wav");
        // Cuts the path loose from run 0, so the next ask starts run 1. The caller that already
        // waits on run 0 still gets that run's 9 s.
        cache.forget("/project/audio/Vocals.wav");
        auto anew = cache.resolveSampleDuration("/project/audio/Vocals.wav");
        ASSERT_EQ(answers.size(), 2u) << "the new file waits for the old file's length";
        // In the order 1, 0 the old length arrives when 500 ms is already known for the path, and
        // must not overwrite it.
        for (const std::size_t run : oldEndsFirst ? std::vector<std::size_t> { 0, 1 } : std::vector<std::size_t> { 1, 0 })
            answer(run, run == 0 ? "9\n" : "0.5\n");
        EXPECT_EQ(finish(old).value(), milliseconds(9000));
        EXPECT_EQ(finish(anew).value(), milliseconds(500));
        // Answered from the cache: the new file's length is the one kept, and there are still only
        // two runs.
        EXPECT_EQ(finish(cache.resolveSampleDuration("/project/audio/Vocals.wav")).value(), milliseconds(500));
        EXPECT_EQ(answers.size(), 2u);
    }
}

// Unusable input gives zero here, where durationFromProbeOutput gives no value: negative, infinite
// and not-a-number seconds all become 0 ms. Only a finite value is bounded, so 1e12 s becomes ten
// years. 2.0005 s is 2000.5 ms and rounds up to 2001.
TEST(ClipSourceDuration, EngineAnswersAreBoundedToTenYears)
{
    const struct
    {
        double seconds;
        milliseconds expected;
    } cases[] = {
        { -1.0, milliseconds(0) },
        { 1e12, milliseconds(315360000000) },
        { std::numeric_limits<double>::infinity(), milliseconds(0) },
        { std::nan(""), milliseconds(0) },
        { 2.0005, milliseconds(2001) },
        { 0.0, milliseconds(0) },
    };
    for (const auto& testCase : cases)
        EXPECT_EQ(clipSourceDurationFromEngineSeconds(testCase.seconds), testCase.expected) << testCase.seconds;
}

} // namespace
} // namespace tramelo::testing

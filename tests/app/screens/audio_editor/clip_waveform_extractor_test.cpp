/*
 * Drives ClipWaveformExtractor with fake decoders and a fake clock, and checks which clips get
 * peaks, how many decodes that costs and what remains after failures, reloads and deletions. A
 * test starts an extraction, lets the loop run until the task is done or the time is used up, then
 * reads the clip's waveform, the cache and the failure counts. The fixture records its decodes
 * with their times, and some tests swap in a decoder of their own. Tests that run several cases on
 * one extractor clear it at the start of each pass.
 */
#include "app/screens/audio_editor/clip_waveform_extractor.h"
#include "tests/support/fake_time.h"
#include "tests/support/temporary_folder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>

namespace tramelo
{
namespace
{
using std::chrono::milliseconds;

// The services read level, throwing and shown when they are called, not when they are built, so a
// test can change them at any point and the next decode or retry goes by the new value.
class ClipWaveformExtractorTest : public testing::FakeTimeTest
{
protected:
    void SetUp() override
    {
        FakeTimeTest::SetUp();
        file = temporary.path() / "a.wav";
        std::ofstream(file) << "x";
        ClipWaveformExtractor::Services services;
        services.isShown = [this] { return shown; };
        services.rebuildView = [this](const std::function<void()>& change) {
            change();
            ++rebuilds;
        };
        services.markWaveformRevision = [this] { ++revisions; };
        services.overviewWorkFinished = [this] { ++overviewEnds; };
        services.decoders.overview = [this](const std::string& path, int points, double) -> ClipWaveformExtractor::Peaks {
            // Decodes run beside the test's own thread, so the record is guarded. It is written
            // before the throw, which makes a failed decode count as an attempt.
            const std::lock_guard lock(mutex);
            decodes.push_back({ path, scheduler.now() });
            if (throwing)
                throw std::runtime_error("tool crashed");
            return std::vector<double>(static_cast<std::size_t>(points), level);
        };
        // Tile 0 is the failing job. Other tiles echo their request, so a test can tell which one
        // was answered.
        services.decoders.tile = [](const WaveformDetailTileRequest& request) -> std::optional<WaveformDetailTile> {
            if (request.tileIndex == 0)
                throw std::runtime_error("tile failed");
            return WaveformDetailTile { request.source.key, request.tileIndex, request.startMs(), { 0.5f } };
        };
        extractor = std::make_unique<ClipWaveformExtractor>(std::move(services));
    }

    void TearDown() override
    {
        // The extractor goes first, while all that its services point to still exists. Left to the
        // destructor, it would outlive the mutex and the decode list, since members are destroyed
        // in reverse order of declaration and those are declared after it.
        extractor.reset();
        FakeTimeTest::TearDown();
    }

    // Each call makes a new clip object, even for the same path, so sharing seen in a test is the
    // extractor's doing. The length sets the number of points: 60'000 ms gives 9000, the default
    // 1000 ms gives 256.
    EditorClip clipOf(std::filesystem::path path, milliseconds length = milliseconds(1000))
    {
        AudioTrack track;
        track.file = std::move(path);
        track.sourceLength = length;
        return EditorClip(std::move(track));
    }

    // Overview decodes that each wait until released passes their number
    // (from 0): the first reads 0.75 (or fails), the later ones 0.25.
    void holdDecodes(std::atomic<int>& started, std::atomic<int>& released, bool firstFails)
    {
        extractor->replaceDecodersForTesting(
            [&started, &released, firstFails](const std::string&, int points, double) -> ClipWaveformExtractor::Peaks {
                // The number is taken before the wait, so started shows a decode under way while
                // it is still held. With released at 1 only number 0 goes on. Both counters are
                // the caller's and are held by reference, so its decodes must end before the
                // counters go out of scope.
                const auto index = started++;
                while (index >= released.load())
                    std::this_thread::sleep_for(milliseconds(1));
                if (index == 0 && firstFails)
                    throw std::runtime_error("tool crashed");
                return std::vector<double>(static_cast<std::size_t>(points), index == 0 ? 0.75 : 0.25);
            },
            {});
    }

    struct Decode
    {
        std::string path;
        // The fake clock's time at the start of the decode, from which the retry delays are
        // checked.
        std::chrono::milliseconds at;
    };

    testing::TemporaryFolder temporary;
    std::filesystem::path file;
    std::unique_ptr<ClipWaveformExtractor> extractor;
    std::mutex mutex;
    std::vector<Decode> decodes;
    // The value of every decoded point. 0.0 is silence and counts as a failed decode.
    double level = 0.25;
    bool throwing = false;
    bool shown = true;
    int rebuilds = 0;
    int revisions = 0;
    int overviewEnds = 0;
};

// Without these a decoded waveform would never reach the timeline.
TEST_F(ClipWaveformExtractorTest, EveryViewServiceIsRequired)
{
    // isShown is left empty in all cases. As each message must name the service that was removed,
    // its absence is not what gets reported.
    ClipWaveformExtractor::Services complete;
    complete.rebuildView = [](const std::function<void()>& change) { change(); };
    complete.markWaveformRevision = [] {};
    complete.overviewWorkFinished = [] {};
    complete.decoders = waveform_decoding::toolDecoders();
    const std::pair<const char*, std::function<void(ClipWaveformExtractor::Services&)>> cases[] = {
        { "rebuildView", [](auto& s) { s.rebuildView = nullptr; } },
        { "markWaveformRevision", [](auto& s) { s.markWaveformRevision = nullptr; } },
        { "overviewWorkFinished", [](auto& s) { s.overviewWorkFinished = nullptr; } },
        { "decoders.overview", [](auto& s) { s.decoders.overview = nullptr; } },
        { "decoders.tile", [](auto& s) { s.decoders.tile = nullptr; } },
    };
    for (const auto& [name, remove] : cases)
    {
        // A fresh copy each time, so that a service removed in one case is back for the next.
        auto services = complete;
        remove(services);
        try
        {
            ClipWaveformExtractor made(services);
            ADD_FAILURE() << name << " was not required";
        }
        catch (const std::invalid_argument& e)
        {
            EXPECT_NE(std::string(e.what()).find(name), std::string::npos) << e.what();
        }
    }
}

TEST_F(ClipWaveformExtractorTest, ClipsOfOneFileShareOneDecode)
{
    const auto first = clipOf(file, milliseconds(60'000));
    // The dot is another spelling of the same path. Paths are normalised, so it must not lead to a
    // second decode.
    const auto second = clipOf(temporary.path() / "." / "a.wav", milliseconds(60'000));
    const auto a = extractor->startWaveformExtraction(first);
    const auto b = extractor->startWaveformExtraction(second);
    // Until the decode ends, the first clip shows a flat placeholder.
    EXPECT_EQ(extractor->waveformOf(*first)->values().size(), 9000u);
    // The placeholder already has its final number of points, so ready is what tells it from real
    // peaks.
    EXPECT_FALSE(extractor->waveformOf(*first)->ready);
    ASSERT_TRUE(runUntil([&] { return a.isDone() && b.isDone(); }));

    EXPECT_EQ(decodes.size(), 1u);
    for (const auto& clip : { first, second })
    {
        const auto* waveform = extractor->waveformOf(*clip);
        ASSERT_NE(waveform, nullptr);
        EXPECT_TRUE(waveform->ready);
        EXPECT_EQ(waveform->values(), std::vector<double>(9000, 0.25));
    }
    // The end is reported once for the decode, not once for each clip that waited on it.
    EXPECT_EQ(overviewEnds, 1);
    EXPECT_FALSE(extractor->isOverviewWorkPending());

    // A later clip of the file takes the cached waveform without a decode.
    const auto third = clipOf(file, milliseconds(60'000));
    // The task in the capture list is made once, together with the lambda, and the predicate only
    // polls it. Started in the body, an extraction would begin at every poll.
    ASSERT_TRUE(runUntil([&, task = extractor->startWaveformExtraction(third)] { return task.isDone(); }));
    EXPECT_EQ(decodes.size(), 1u);
    EXPECT_TRUE(extractor->waveformOf(*third)->ready);
}

// A file cut into many clips is held once: the clips of one file, whichever
// way they got their waveform, keep one list of its peaks.
TEST_F(ClipWaveformExtractorTest, TheClipsOfOneFileHoldOneListOfItsPeaks)
{
    std::vector<EditorClip> clips;
    std::vector<async::Task<>> running;
    // All ten are started before the loop is run, so the later ones join a decode and do not find
    // a cached result.
    for (int i = 0; i < 10; ++i)
    {
        clips.push_back(clipOf(file, milliseconds(60'000)));
        running.push_back(extractor->startWaveformExtraction(clips.back()));
    }
    ASSERT_TRUE(runUntil([&] { return std::all_of(running.begin(), running.end(), [](const auto& t) { return t.isDone(); }); }));
    clips.push_back(clipOf(file, milliseconds(60'000)));   // from the cache
    ASSERT_TRUE(runUntil([&, task = extractor->startWaveformExtraction(clips.back())] { return task.isDone(); }));
    clips.push_back(clipOf(file, milliseconds(60'000)));   // a copy
    extractor->shareWaveform(*clips.front(), clips.back());

    // Addresses are collected, because equal copies would pass the comparison of values. Clips
    // that shared the decode, took the cached peaks or were given them by shareWaveform must all
    // come down to one address.
    std::set<const std::vector<double>*> lists;
    for (const auto& clip : clips)
    {
        const auto shown = extractor->displayWaveformData(*clip);
        ASSERT_NE(shown, nullptr);
        EXPECT_EQ(*shown, std::vector<double>(9000, 0.25));
        lists.insert(shown.get());
    }
    EXPECT_EQ(decodes.size(), 1u);
    EXPECT_EQ(lists.size(), 1u) << "one list for " << clips.size() << " clips of one file";
}

// A pasted or duplicated clip made while its source's decode is still under way,
// or after the source's state was forgotten, gets the waveform when it comes.
TEST_F(ClipWaveformExtractorTest, ACopyOfAClipWithoutAWaveformYetGetsItWhenTheDecodeEnds)
{
    struct Case
    {
        const char* name;
        bool sourceDecoding;
    } const cases[] = { { "source still decoding", true }, { "source without state", false } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Without this the second case would find the first one's peaks in the cache and need no
        // decode.
        extractor->clear();
        decodes.clear();
        const auto source = clipOf(file, milliseconds(60'000));
        const auto copy = clipOf(file, milliseconds(60'000));
        if (c.sourceDecoding)
            extractor->startWaveformExtraction(source);
        // With the source still decoding, the copy waits for that decode. With no state at all,
        // this call has to bring the decode about itself.
        extractor->shareWaveform(*source, copy);
        ASSERT_TRUE(runUntil([&] {
            const auto* waveform = extractor->waveformOf(*copy);
            return waveform != nullptr && waveform->ready && ! extractor->isOverviewWorkPending();
        }));
        EXPECT_EQ(decodes.size(), 1u);
        EXPECT_EQ(extractor->waveformOf(*copy)->values(), std::vector<double>(9000, 0.25));
        ASSERT_NE(extractor->displayWaveformData(*copy), nullptr);
    }
}

TEST_F(ClipWaveformExtractorTest, SilentAndFailingDecodesAreTriedThreeTimesThenLeft)
{
    // Attempts fall at 0, 300 and 900 ms. The failing tool has a level of 0.5, so its exception is
    // the only reason for it to fail.
    struct Case
    {
        const char* name;
        double level;
        bool throwing;
    } const cases[] = { { "silent", 0.0, false }, { "tool failure", 0.5, true } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The failure count has to go as well: both cases use one file, and it has used up its
        // three attempts after the first.
        extractor->clear();
        decodes.clear();
        level = c.level;
        throwing = c.throwing;
        const auto start = scheduler.now();
        const auto clip = clipOf(file);
        extractor->startWaveformExtraction(clip);
        // The predicate never holds, so all five seconds pass and a fourth attempt would show in
        // the count below. Running out of time is the expected end, hence the ignored result.
        runUntil([] { return false; }, std::chrono::seconds(5));
        ASSERT_EQ(decodes.size(), 3u);
        EXPECT_EQ(decodes[1].at - start, milliseconds(300));
        EXPECT_EQ(decodes[2].at - decodes[1].at, milliseconds(600));
        EXPECT_FALSE(extractor->waveformOf(*clip)->ready);
        // Failures are counted by normalised path, not by clip.
        EXPECT_EQ(extractor->failures().at(ClipWaveformExtractor::normalizedPath(file.string())), 3);
        EXPECT_TRUE(extractor->cache().empty());
    }
}

// A decode that fails (throws, gives nothing or gives silence) fails once for
// every clip of its file: the clips sharing it are retried together, 300 ms
// and 600 ms later, and all get the waveform.
TEST_F(ClipWaveformExtractorTest, ClipsOfOneFileAreRetriedTogetherAfterAFailedDecode)
{
    enum class Failure
    {
        throws,
        noResult,
        silent,
    };
    struct Case
    {
        const char* name;
        Failure failure;
        int clipCount;
    } const cases[] = {
        { "tool failure, 1 clip", Failure::throws, 1 },   { "tool failure, 2 clips", Failure::throws, 2 },
        { "tool failure, 3 clips", Failure::throws, 3 },  { "no result, 2 clips", Failure::noResult, 2 },
        { "no result, 3 clips", Failure::noResult, 3 },   { "silent, 2 clips", Failure::silent, 2 },
        { "silent, 3 clips", Failure::silent, 3 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const int clipCount = c.clipCount;
        extractor->clear();
        std::vector<std::chrono::milliseconds> starts;
        extractor->replaceDecodersForTesting(
            [&](const std::string&, int points, double) -> ClipWaveformExtractor::Peaks {
                const std::lock_guard lock(mutex);
                starts.push_back(scheduler.now());
                const auto count = static_cast<std::size_t>(points);
                // The size is read after the push, so the first two calls fail and the third
                // returns peaks.
                if (starts.size() <= 2)
                {
                    if (c.failure == Failure::throws)
                        throw std::runtime_error("tool crashed");
                    if (c.failure == Failure::noResult)
                        return std::nullopt;
                    return std::vector<double>(count, 0.0);
                }
                return std::vector<double>(count, 0.5);
            },
            {});
        const auto start = scheduler.now();
        std::vector<EditorClip> clips;
        for (int i = 0; i < clipCount; ++i)
        {
            clips.push_back(clipOf(file));
            extractor->startWaveformExtraction(clips.back());
        }
        runUntil([] { return false; }, std::chrono::seconds(5));
        // Three decodes whatever the number of clips, at 0, 300 and 900 ms. Clips retried on their
        // own would raise the count or shift the times.
        ASSERT_EQ(starts.size(), 3u);
        EXPECT_EQ(starts[1] - start, milliseconds(300));
        EXPECT_EQ(starts[2] - starts[1], milliseconds(600));
        for (const auto& clip : clips)
        {
            EXPECT_TRUE(extractor->waveformOf(*clip)->ready);
            EXPECT_EQ(extractor->waveformOf(*clip)->values(), std::vector<double>(256, 0.5));
        }
        // The success wipes out the two failures before it, so they do not count against the file
        // later.
        EXPECT_TRUE(extractor->failures().empty());
    }
}

// A reload (a restored version, say) opens the same files while the previous
// load's decode is still under way: that decode's end, success or failure,
// belongs to clips no longer shown and must leave the new load's decode,
// cache and failure count alone.
TEST_F(ClipWaveformExtractorTest, ADecodeOfThePreviousLoadLandsNowhere)
{
    for (const bool previousFails : { false, true })
    {
        SCOPED_TRACE(previousFails ? "previous decode fails" : "previous decode succeeds");
        extractor->clear();
        decodes.clear();
        std::atomic<int> released { 0 };
        std::atomic<int> started { 0 };
        holdDecodes(started, released, previousFails);
        const auto previous = extractor->startWaveformExtraction(clipOf(file));
        ASSERT_TRUE(turnLoopUntil([&] { return started.load() == 1; }));

        extractor->clear();
        const auto reloaded = clipOf(file);
        const auto current = extractor->startWaveformExtraction(reloaded);
        // Number 0 may end while number 1 stays held. The checks after the wait see the moment
        // when the old load's result has come and the new one's has not, so a cache entry or a
        // failure could only stem from the old decode.
        released = 1;
        ASSERT_TRUE(turnLoopUntil([&] { return previous.isDone() && started.load() == 2; }));
        EXPECT_TRUE(extractor->isOverviewWorkPending()) << "the reload's own decode still runs";
        EXPECT_TRUE(extractor->cache().empty());
        EXPECT_TRUE(extractor->failures().empty());

        // A clip added now joins the reload's decode.
        const auto added = clipOf(file);
        const auto joining = extractor->startWaveformExtraction(added);
        released = 100;
        ASSERT_TRUE(runUntil([&] { return current.isDone() && joining.isDone(); }));
        // Two more seconds cover the 300 ms and 600 ms delays, so a retry set off by the old
        // failure would turn up as a third decode.
        runUntil([] { return false; }, std::chrono::seconds(2));
        EXPECT_EQ(started.load(), 2) << "one decode for the reload, none again";
        for (const auto& clip : { reloaded, added })
        {
            ASSERT_NE(extractor->waveformOf(*clip), nullptr);
            EXPECT_TRUE(extractor->waveformOf(*clip)->ready);
            EXPECT_EQ(extractor->waveformOf(*clip)->values(), std::vector<double>(256, 0.25));
        }
    }
}

// A file written anew under its path while the old one still decodes (a copy
// name freed and taken again by an import): the old decode's peaks are drawn
// for no clip and kept for no later one, and the clips of the path, old and
// new, show what the file holds now.
TEST_F(ClipWaveformExtractorTest, ADecodeOfAFileWrittenAnewMeanwhileIsDrawnNowhere)
{
    for (const bool oldDecodeFails : { false, true })
    {
        SCOPED_TRACE(oldDecodeFails ? "old decode fails" : "old decode succeeds");
        extractor->clear();
        std::atomic<int> released { 0 };
        std::atomic<int> started { 0 };
        holdDecodes(started, released, oldDecodeFails);
        const auto before = clipOf(file);
        const auto previous = extractor->startWaveformExtraction(before);
        ASSERT_TRUE(turnLoopUntil([&] { return started.load() == 1; }));

        // Decode 0 is still held at this point, which is what makes its result outdated. The clip
        // made before the call is still in use and has to end up with the new peaks too.
        extractor->forget(file.string());
        const auto anew = clipOf(file);
        const auto current = extractor->startWaveformExtraction(anew);
        released = 100;
        ASSERT_TRUE(runUntil([&] { return previous.isDone() && current.isDone() && ! extractor->isOverviewWorkPending(); }));
        EXPECT_EQ(started.load(), 2) << "the new file was never decoded";
        for (const auto& clip : { before, anew })
        {
            ASSERT_NE(extractor->waveformOf(*clip), nullptr);
            EXPECT_TRUE(extractor->waveformOf(*clip)->ready);
            EXPECT_EQ(extractor->waveformOf(*clip)->values(), std::vector<double>(256, 0.25));
        }
        // Held decodes give 0.75 for number 0 and 0.25 for later ones, so the value tells which
        // decode filled the cache.
        const auto cached = extractor->cache().find(ClipWaveformExtractor::normalizedPath(file.string()));
        ASSERT_NE(cached, extractor->cache().end());
        EXPECT_EQ(*cached->second, std::vector<double>(256, 0.25)) << "a later clip would show the old file";
        EXPECT_TRUE(extractor->failures().empty()) << "the old file's failure counts against the new one";
    }
}

// Deleting clips and letting their undo steps go must free their waveforms:
// the clip objects are not kept alive for them.
TEST_F(ClipWaveformExtractorTest, AClipNoLongerHeldAnywhereLeavesNoWaveformBehind)
{
    std::vector<std::weak_ptr<AudioTrack>> gone;
    for (int i = 0; i < 3; ++i)
    {
        const auto clip = clipOf(file, milliseconds(60'000));
        // A weak pointer watches the clip without owning it. The clip leaves scope at the end of
        // the pass, so whatever still owned it would have to be the extractor.
        gone.push_back(clip.shared());
        ASSERT_TRUE(runUntil([&, task = extractor->startWaveformExtraction(clip)] { return task.isDone(); }));
        ASSERT_TRUE(extractor->waveformOf(*clip)->ready);
    }
    // A fourth clip after the others are gone is served from the cache, hence the single decode:
    // the file's peaks outlive the clips, the clips themselves do not stay.
    const auto kept = clipOf(file, milliseconds(60'000));
    ASSERT_TRUE(runUntil([&, task = extractor->startWaveformExtraction(kept)] { return task.isDone(); }));
    for (const auto& clip : gone)
        EXPECT_TRUE(clip.expired());
    EXPECT_TRUE(extractor->waveformOf(*kept)->ready) << "a clip still held keeps its waveform";
    EXPECT_EQ(decodes.size(), 1u);
}

TEST_F(ClipWaveformExtractorTest, MidiClipsNeedNoDecodeAndHiddenEditorsNoRetry)
{
    // The path is that of the audio file, so the kind alone is what makes the clip ready without a
    // decode.
    auto midi = clipOf(file);
    midi->clipKind = ClipKind::midi;
    ASSERT_TRUE(runUntil([&, task = extractor->startWaveformExtraction(midi)] { return task.isDone(); }));
    EXPECT_TRUE(extractor->waveformOf(*midi)->ready);
    EXPECT_TRUE(decodes.empty());

    // A silent decode is normally tried again after 300 ms. With the editor hidden the first
    // attempt still runs and has to stay the only one.
    level = 0.0;
    shown = false;
    extractor->startWaveformExtraction(clipOf(file));
    runUntil([] { return false; }, std::chrono::seconds(5));
    EXPECT_EQ(decodes.size(), 1u);
}

TEST_F(ClipWaveformExtractorTest, AFailingJobNeverBlocksTheNext)
{
    const WaveformDetailSource source { file.string(), "k", 10'000.0 };
    // Both jobs are under way before the loop is run. The exception for tile 0 must end in that
    // job's own outcome and leave tile 3 to be decoded.
    const auto failing = extractor->extractWaveformDetailTile({ source, 0 });
    const auto next = extractor->extractWaveformDetailTile({ source, 3 });
    ASSERT_TRUE(runUntil([&] { return failing.isDone() && next.isDone(); }));
    EXPECT_FALSE(failing.outcome().succeeded());
    ASSERT_TRUE(next.outcome().succeeded());
    // There are two layers: the outcome says whether the job ran through, the optional whether it
    // gave a tile.
    ASSERT_TRUE(next.outcome().value().has_value());
    EXPECT_EQ(next.outcome().value()->tileIndex, 3);
}

TEST_F(ClipWaveformExtractorTest, AReversedClipShowsItsWaveformReversedUntilItGetsANewOne)
{
    // Rising values, a different start per file, so the order shows.
    extractor->replaceDecodersForTesting(
        [](const std::string& path, int points, double) -> ClipWaveformExtractor::Peaks {
            // Clips of one second get 256 points, so a.wav holds 0 to 255 and b.wav 0.5 to 255.5.
            std::vector<double> values(static_cast<std::size_t>(points));
            for (std::size_t i = 0; i < values.size(); ++i)
                values[i] = static_cast<double>(i) + (path.ends_with("b.wav") ? 0.5 : 0.0);
            return values;
        },
        {});
    const auto other = temporary.path() / "b.wav";
    std::ofstream(other) << "x";
    const auto clip = clipOf(file);
    const auto source = clipOf(other);
    for (const auto& c : { clip, source })
        ASSERT_TRUE(runUntil([&, task = extractor->startWaveformExtraction(c)] { return task.isDone(); }));

    const auto forward = extractor->displayWaveformData(*clip);
    ASSERT_NE(forward, nullptr);
    EXPECT_EQ(*forward, extractor->waveformOf(*clip)->values()) << "a clip played forward shows its waveform itself";
    // The flag is set on the clip without a call to the extractor, so displayWaveformData has to
    // look at it when asked.
    clip->isReversed = true;
    const auto reversed = extractor->displayWaveformData(*clip);
    ASSERT_NE(reversed, nullptr);
    EXPECT_EQ(*reversed, std::vector<double>(forward->rbegin(), forward->rend()));
    EXPECT_EQ(extractor->displayWaveformData(*clip), reversed) << "the copy is kept while the waveform stays";

    // The clip now has the peaks of b.wav and must drop the mirrored copy of the old ones. The
    // variable reversed keeps that copy alive, so the new list cannot share its address, and the
    // first value shown is 255.5, the last of b.wav.
    extractor->shareWaveform(*source, clip);
    const auto renewed = extractor->displayWaveformData(*clip);
    ASSERT_NE(renewed, nullptr);
    EXPECT_NE(renewed, reversed);
    EXPECT_EQ(renewed->front(), extractor->waveformOf(*source)->values().back());
}

} // namespace
} // namespace tramelo

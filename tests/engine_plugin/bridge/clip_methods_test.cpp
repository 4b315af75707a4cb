/*
 * Exercises clip and track methods through the channel, checking both the reply and the slot state
 * left in the engine. Loads can be sent without waiting, which lets tests look at answer order and
 * at a shutdown overtaking a load. The detailed load answers an integer code inside a success
 * reply, where the plain load answers true or false. Batch edits are sent both as lists of maps
 * and as columns, and their replies count the records applied.
 */
#include "embedding/record_columns.h"
#include "tests/engine_plugin/bridge/bridge_test_fixture.h"
#include "tests/engine_plugin/engine/audio_test_files.h"
#include "tests/support/temporary_folder.h"

#include <fstream>
#include <new>

namespace tramelo_engine::testing
{
namespace
{
class ClipMethodsTest : public EngineChannelTest
{
protected:
    void SetUp() override
    {
        EngineChannelTest::SetUp();
        ASSERT_EQ(callQuietly("initialise"), MethodReply::makeSuccess({}));
        wav = (folder / "clip.wav").string();
        // 44100 frames at 44100 Hz make exactly one second, the length and duration the tests
        // expect.
        ASSERT_TRUE(writeTestWav(juce::File(wav), 2, 44100, 44100.0, rampValue));
    }

    static MethodReply ok(EncodableValue value = {}) { return MethodReply::makeSuccess(std::move(value)); }

    // The extras are written after the defaults, so an extra "path" replaces the fixture's wav and
    // other keys are simply added.
    EncodableValue load(int clip, std::initializer_list<std::pair<const char*, EncodableValue>> extra = {})
    {
        EncodableMap map { { EncodableValue("clip"), EncodableValue(clip) }, { EncodableValue("path"), EncodableValue(wav) } };
        for (const auto& [key, value] : extra)
            map[EncodableValue(key)] = value;
        return EncodableValue(std::move(map));
    }

    // Sends calls without waiting; their replies arrive in `replies` in answer order.
    void send(const std::string& method, EncodableValue arguments)
    {
        // The call's number is taken before sending and travels with its reply handler, so a reply
        // can be matched to its call whatever order the answers come in.
        const auto index = sent++;
        channel.invokeMethod(method, std::move(arguments),
                             tramelo::embedding::MethodResultFunctions::forReply([this, index](MethodReply reply) {
                                 replies.push_back({ index, std::move(reply) });
                             }));
    }

    // Looks the slot up afresh each time, so a check made after another call reads the engine's
    // present state.
    const ClipSlot& slot(int clip) { return JuceEngineTestAccess::clipSlots(JuceEngine::getInstance())[static_cast<size_t>(clip)]; }

    tramelo::testing::TemporaryFolder folder;
    std::string wav;
    int sent = 0;
    std::vector<std::pair<int, MethodReply>> replies;
};

TEST_F(ClipMethodsTest, LoadsAnswerTheirCodesInCallOrder)
{
    const int row = JuceEngine::getInstance().addRow("Second", 0);
    send("loadClipDetailed", load(0, { { "startSec", EncodableValue(1.5) } }));
    send("loadClip", load(1, { { "rowId", EncodableValue(1) }, { "row", EncodableValue(row) } }));
    // The last two calls fail in different ways: an absolute path to a file that does not exist,
    // and a relative path. They must still answer in turn behind the two loads that succeed.
    send("loadClipDetailed", load(2, { { "path", EncodableValue(wav + ".missing") } }));
    send("loadClip", load(3, { { "path", EncodableValue("relative.wav") } }));
    ASSERT_TRUE(pumpUntil([this] { return replies.size() == 4; }));
    ASSERT_EQ(replies.size(), 4u);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(replies[static_cast<size_t>(i)].first, i) << "answered in the order of the calls";
    EXPECT_EQ(replies[0].second, ok(std::int32_t { 0 }));
    EXPECT_EQ(replies[1].second, ok(true));
    EXPECT_EQ(replies[2].second, ok(std::int32_t { 2 })) << "missing media";
    EXPECT_EQ(replies[3].second, ok(false));
    EXPECT_EQ(slot(0).startSeconds, 1.5);
    EXPECT_EQ(slot(1).rowId, row) << "\"row\" beats \"rowId\"";
    EXPECT_NEAR(slot(0).lengthSeconds, 1.0, 1e-9);
}

// A format whose reader runs out of memory reading: a source too large to decode.
class ExhaustingFormat : public juce::AudioFormat
{
public:
    ExhaustingFormat() : juce::AudioFormat("Exhausting", ".exhausting") {}
    juce::Array<int> getPossibleSampleRates() override { return { 44100 }; }
    juce::Array<int> getPossibleBitDepths() override { return { 32 }; }
    bool canDoStereo() override { return true; }
    bool canDoMono() override { return true; }
    juce::AudioFormatReader* createReaderFor(juce::InputStream* input, bool) override
    {
        // The reader describes a plausible one-second stereo source, so opening it succeeds and
        // the failure comes when samples are asked for.
        struct Reader : juce::AudioFormatReader
        {
            explicit Reader(juce::InputStream* in) : juce::AudioFormatReader(in, "Exhausting")
            {
                sampleRate = 44100.0;
                numChannels = 2;
                bitsPerSample = 32;
                lengthInSamples = 44100;
                usesFloatingPointData = true;
            }
            bool readSamples(int* const*, int, int, juce::int64, int) override { throw std::bad_alloc(); }
        };
        // The caller owns the returned reader, and the reader's base class takes over the input
        // stream and deletes it.
        return new Reader(input);
    }
    juce::AudioFormatWriter* createWriterFor(juce::OutputStream*, double, unsigned int, int, const juce::StringPairArray&, int) override
    {
        return nullptr;
    }
};

// A decode that runs out of memory is the device's limit, not a failed call.
TEST_F(ClipMethodsTest, ALoadWhoseDecodeRunsOutOfMemoryAnswersResourceExhausted)
{
    auto& formats = JuceEngineTestAccess::audioFormats(JuceEngine::getInstance());
    // The engine's own formats again afterwards, for the tests after this one.
    const struct Restore
    {
        juce::AudioFormatManager& formats;
        // Runs on leaving the test however it ends. Clearing deletes the exhausting format, since
        // the manager owns what was registered with it, and the basic formats are then put back.
        ~Restore()
        {
            formats.clearFormats();
            formats.registerBasicFormats();
        }
    } restore { formats };
    formats.registerFormat(new ExhaustingFormat(), false);
    const auto source = folder / "huge.exhausting";
    // The temporary stream is flushed and closed at the end of this statement, so the file is on
    // disk before the load looks for it. Its content is irrelevant because the reader throws
    // before using it.
    std::ofstream(source) << std::string(4096, 'x');
    EXPECT_EQ(call("loadClipDetailed", load(0, { { "path", EncodableValue(source.string()) } })), ok(std::int32_t { 3 }));
    EXPECT_FALSE(slot(0).active);
    EXPECT_EQ(call("loadClipDetailed", load(1)), ok(std::int32_t { 0 })) << "the next load goes on";
}

// A path names a file only when it is absolute, whatever the working folder holds.
TEST_F(ClipMethodsTest, LoadTrackTakesOnlyAbsolutePaths)
{
    // This file really exists in the folder about to become the working folder, so a relative path
    // would resolve if it were let through.
    ASSERT_TRUE(writeTestWav(juce::File((folder / "x.wav").string()), 2, 44100, 44100.0, rampValue));
    struct WorkingFolder
    {
        explicit WorkingFolder(const std::filesystem::path& folder) { std::filesystem::current_path(folder); }
        // This guard is a local and the temporary folder is a fixture member, so the process has
        // left the folder before the folder object is destroyed.
        ~WorkingFolder() { std::filesystem::current_path(previous); }
        // A member initialiser runs before the constructor body, so this records the old folder
        // before the body changes it.
        std::filesystem::path previous = std::filesystem::current_path();
    } const inFolder(folder.path());
    struct Case
    {
        std::string path;
        double duration;
    };
    const Case cases[] = {
        { wav, 1.0 },
        { "x.wav", 0.0 },
        { "./x.wav", 0.0 },
    };
    for (const auto& c : cases)
    {
        // loadTrack gives the same empty success for accepted and refused paths, so the outcome
        // has to be read from the track's duration: 1.0 when loaded, 0.0 when not.
        EXPECT_EQ(callQuietly("loadTrack", args({ { "index", EncodableValue(0) }, { "path", EncodableValue(c.path) } })), ok());
        const auto duration = call("getTrackDuration", args({ { "track", EncodableValue(0) } }));
        const auto* seconds = duration.value.getIf<double>();
        ASSERT_NE(seconds, nullptr) << c.path;
        EXPECT_NEAR(*seconds, c.duration, 1e-9) << c.path;
        // Without the removal, the one-second track from the first case could still be there when
        // the relative paths are tried.
        EXPECT_EQ(call("removeTrack", args({ { "track", EncodableValue(0) } })), ok());
    }
}

TEST_F(ClipMethodsTest, AShutdownDuringALoadCancelsIt)
{
    // Neither send pumps the loop, so the shutdown is issued before the test has waited for any
    // answer to the load.
    send("loadClipDetailed", load(0));
    send("shutdown", {});
    ASSERT_TRUE(pumpUntil([this] { return replies.size() == 2; }));
    // The two answers may come in either order, so the load's reply is picked by its call number,
    // 0.
    const auto& loadReply = replies[0].first == 0 ? replies[0].second : replies[1].second;
    EXPECT_EQ(loadReply, MethodReply::makeError("JUCE_CANCELLED", std::string("Engine restarted during asset preparation")));
    EXPECT_TRUE(JuceEngineTestAccess::clipSlots(JuceEngine::getInstance()).empty());
}

TEST_F(ClipMethodsTest, UnloadsEditsAndBatchesThroughTheChannel)
{
    for (const int clip : { 3, 5 })
        ASSERT_EQ(call("loadClipDetailed", load(clip)), ok(std::int32_t { 0 }));
    const auto clips = [](std::vector<EncodableValue> values) { return EncodableValue(EncodableList(values.begin(), values.end())); };

    // Clip 99 was never loaded, and that one id makes the whole batch answer -1. Clip 3 stays
    // loaded: it is edited below and still counted by the unload near the end. The 99 is sent as a
    // 64-bit integer, so both integer widths appear in one list.
    EXPECT_EQ(call("unloadClips", args({ { "clips", clips({ EncodableValue(3), EncodableValue(std::int64_t { 99 }) }) } })),
              ok(std::int32_t { -1 }));
    EXPECT_EQ(call("setClipGain", args({ { "clip", EncodableValue(3) } })), ok());
    EXPECT_EQ(slot(3).gain, 0.0f) << "a missing gain is 0, not unity";
    EXPECT_EQ(call("setClipStretchOptions", args({ { "clip", EncodableValue(3) } })), ok());
    EXPECT_TRUE(slot(3).preservePitch);

    // Four entries, of which two count: the negative clip and the entry that is not a map are
    // skipped without stopping the ones after them. The first entry names just "muted", so the
    // clip's other values must stay as they were.
    const EncodableList updates {
        args({ { "clip", EncodableValue(3) }, { "muted", EncodableValue(true) } }),
        args({ { "clip", EncodableValue(-2) }, { "muted", EncodableValue(true) } }),
        EncodableValue("not a map"),
        args({ { "clip", EncodableValue(5) }, { "row", EncodableValue(0) }, { "gain", EncodableValue() } }),
    };
    EXPECT_EQ(call("updateClipTimelineBatch", args({ { "updates", EncodableValue(updates) } })), ok(std::int32_t { 2 }));
    EXPECT_TRUE(slot(3).muted);
    EXPECT_EQ(slot(3).startSeconds, 0.0) << "only the mute changed";
    EXPECT_EQ(slot(5).gain, 1.0f) << "a present but unusable gain reads the default 1.0";
    EXPECT_EQ(call("updateClipFadesBatch", args({ { "updates", EncodableValue(EncodableList {
                                                         args({ { "clip", EncodableValue(5) }, { "fadeInSec", EncodableValue(0.25) } }) }) } })),
              ok(std::int32_t { 1 }));
    EXPECT_EQ(slot(5).fadeInSeconds, 0.25);

    // The same batches as columns: every record has every column's key.
    tramelo::embedding::RecordColumns timeline;
    // Record i is made of the i-th value of each column. Record 0 puts clip 3 at 1.5 unmuted,
    // record 1 names clip -2 and is skipped, and record 2 puts clip 5 at 2.5 muted, which gives
    // the count of 2.
    timeline.integers("clip") = { 3, -2, 5 };
    timeline.reals("startSec") = { 1.5, 9.0, 2.5 };
    timeline.flags("muted") = { 0, 1, 1 };
    EXPECT_EQ(call("updateClipTimelineBatch", args({ { "updateColumns", EncodableValue(timeline.columns()) } })),
              ok(std::int32_t { 2 }));
    EXPECT_FALSE(slot(3).muted);
    EXPECT_EQ(slot(3).startSeconds, 1.5);
    EXPECT_TRUE(slot(5).muted);
    EXPECT_EQ(slot(5).startSeconds, 2.5);
    tramelo::embedding::RecordColumns fades;
    fades.integers("clip") = { 5 };
    fades.reals("fadeInSec") = { 0.5 };
    fades.reals("fadeOutSec") = { 0.125 };
    fades.integers("fadeCurve") = { 2 };
    EXPECT_EQ(call("updateClipFadesBatch", args({ { "updateColumns", EncodableValue(fades.columns()) } })), ok(std::int32_t { 1 }));
    EXPECT_EQ(slot(5).fadeInSeconds, 0.5);
    EXPECT_EQ(slot(5).fadeOutSeconds, 0.125);
    // "fadeOutSec" now holds two values while the other columns hold one. The whole batch is
    // refused, so the fade-out keeps its 0.125.
    fades.reals("fadeOutSec").push_back(1.0);
    EXPECT_EQ(call("updateClipFadesBatch", args({ { "updateColumns", EncodableValue(fades.columns()) } })), ok(std::int32_t { 0 }))
        << "columns of different lengths are no records";
    EXPECT_EQ(slot(5).fadeOutSeconds, 0.125);

    // Clip 3 is listed twice but counted once, so three entries answer 2.
    EXPECT_EQ(call("unloadClips", args({ { "clips", clips({ EncodableValue(3), EncodableValue(3), EncodableValue(5) }) } })),
              ok(std::int32_t { 2 }));
    EXPECT_EQ(call("unloadClips"), ok(std::int32_t { 0 }));
    // With no project load begun in this test the end call answers 1. After a begin it answers 0.
    EXPECT_EQ(call("endProjectClipLoadDetailed"), ok(std::int32_t { 1 }));
    EXPECT_EQ(call("beginProjectClipLoad"), ok());
    EXPECT_EQ(call("endProjectClipLoadDetailed"), ok(std::int32_t { 0 }));
}

} // namespace
} // namespace tramelo_engine::testing

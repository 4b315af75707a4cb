/*
 * Drives the engine's recorder against a virtual audio device that feeds a 440 Hz tone into its
 * inputs, and checks the reported result, the timeline position and the file on disk. A take
 * begins as a prepared session activated by token and generation, through startRecording with the
 * transport played afterwards, or through openCaptureWriter and activateCapture. Blocks reach it
 * from renderBlocks or a direct pushCaptureBlock; a finish, a discard, a release or an engine
 * shutdown ends it. Cases in one loop share the engine, so each has to leave the transport, the
 * inputs and the capture ready for the next.
 */
#include "tests/app/core/scoped_file_size_limit.h"
#include "tests/engine_plugin/engine/engine_test_support.h"
#include "tests/engine_plugin/engine/held_page.h"
#include "tests/engine_plugin/engine/wav_read_back.h"
#include "tests/support/allocation_counter.h"
#include "tests/support/blocking_call_probe.h"
#include "tests/support/lock_counter.h"
#include "tests/support/process_resources.h"
#include "tests/support/temporary_folder.h"
#include "tests/support/thread_cpu_time.h"
#include "embedding/discarded_take_name.h"

#include <chrono>
#include <cmath>
#include <filesystem>
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>
#include <fstream>
#include <limits>
#include <mutex>
#include <thread>
#include <vector>

namespace tramelo_engine::testing
{
namespace
{
constexpr double notANumber = std::numeric_limits<double>::quiet_NaN();
constexpr double positiveInfinity = std::numeric_limits<double>::infinity();

// The largest deviation of a channel from a sine of the given frequency:
// a sine obeys s[i+2] = 2 cos(w) s[i+1] - s[i], whatever its phase.
double sineResidual(const juce::AudioBuffer<float>& buffer, int channel, double frequency, double rate)
{
    // At 440 Hz and a rate of 44100 Hz, w is about 0.06269 and this factor about 1.99607. A sample
    // lost near a zero crossing of a tone with peak 0.25 leaves a residual of about 0.0157, while
    // rounding to 24 bits stays within a few 1e-7, so a limit of 1e-5 tells a gap from rounding.
    const double twoCos = 2.0 * std::cos(juce::MathConstants<double>::twoPi * frequency / rate);
    const float* s = buffer.getReadPointer(channel);
    double worst = 0.0;
    // The recurrence needs three neighbouring samples, so a shorter buffer gives 0. Silence gives
    // 0 as well, which is why a test that wants the tone itself also checks the magnitude.
    for (int i = 0; i + 2 < buffer.getNumSamples(); ++i)
        worst = std::max(worst, std::abs(s[i + 2] - (twoCos * s[i + 1] - s[i])));
    return worst;
}

std::string fileText(const juce::File& file)
{
    return file.loadFileAsString().toStdString();
}

// A push held inside the capture, as an audio thread stalled where the push
// reads its block's channels: the channel list lies in a held page.
struct StalledPush
{
    // The thread captures this object by address and the recorder by reference, so the object must
    // stay where it was built and the recorder must outlive it. The constructor returns after
    // waitForReader, with the answer kept in held.
    StalledPush(EngineRecorder& recorder, int samplesToPush) : samples(samplesToPush), block(1, samplesToPush)
    {
        block.clear();
        // Without a usable page no thread starts: held stays false and release() has nothing to
        // join.
        if (! page.usable())
            return;
        pusher = std::thread([this, &recorder] {
            // The page's address is passed as the array of channel pointers, so the push stops at
            // its first read of that list, before it can reach a sample.
            recorder.pushCaptureBlock(static_cast<const float* const*>(page.address()), 1, samples, 0, 0.0);
        });
        held = page.waitForReader();
    }

    // A std::thread destroyed while still joinable ends the process, and the push still reads page
    // and block. Joining here, before the members are destroyed, covers a test that returns early
    // on a failed assertion.
    ~StalledPush() { release(); }

    // Lets the push run on by filling the page with the channel list it is waiting for, then joins
    // its thread. Once joined, the thread is no longer joinable, so the destructor's call after an
    // explicit release does nothing.
    void release()
    {
        if (! pusher.joinable())
            return;
        // The page receives the bytes of the pointer itself, hence the address of this local and
        // its size. That makes a list of one entry, which matches the channel count of 1 given to
        // the push.
        const float* channel = block.getReadPointer(0);
        page.release(&channel, sizeof channel);
        pusher.join();
    }

    HeldPage page;
    int samples;
    juce::AudioBuffer<float> block;
    std::thread pusher;
    // Whether a reader was seen waiting on the page. Tests assert it first, since without a
    // stalled push the checks that follow would prove nothing.
    bool held = false;
};

// Fixture with a running engine, a tone on the inputs and two inputs open. Each test gets its own
// temporary folder for its takes, so fixed names such as take.wav do not clash between tests.
class JuceEngineRecordingTest : public EngineTest
{
protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        savedOptions = VirtualAudioIODeviceType::getOptions();
        // The options are changed on a copy and set before initialiseQuietly, so the device opens
        // with the tone already chosen. Working from the current options keeps what a derived
        // fixture has put there, such as its latencies.
        auto options = savedOptions;
        options.input = VirtualAudioDeviceOptions::Input::testTone;
        VirtualAudioIODeviceType::setOptions(options);
        initialiseQuietly();
        {
            const EngineLogCapture quiet;
            ASSERT_TRUE(engine->devices().prepareRecordingInputs(2, "test-inputs"));
        }
        // JUCE's device manager announces changes asynchronously. Delivering the notice of the
        // opened inputs here keeps it from arriving in the middle of a test's take.
        drainMessages();
    }

    void TearDown() override
    {
        {
            const EngineLogCapture quiet;
            // Ends a take that a failed assertion left running, while the engine still exists. For
            // a take that a test has already finished this changes nothing: a second finish
            // returns the earlier result and keeps the file.
            engine->recorder().finishRecordingCapture(true);
        }
        EngineTest::TearDown();
        VirtualAudioIODeviceType::setOptions(savedOptions);
    }

    juce::File takeFile(const std::string& name = "take.wav") const
    {
        return juce::File((folder / name).string());
    }

    // The bridge's order of steps up to a confirmed session; the reply of the confirmation.
    juce::NamedValueSet prepareSession(int channelStart, int channelCount, const juce::File& file)
    {
        const EngineLogCapture quiet;
        // The device is asked for the inputs from the first up to the last one the take reads, not
        // just for the count of the take: channel 1 alone needs 1 + 1 = 2 inputs.
        if (! engine->devices().prepareRecordingInputs(channelStart + channelCount, "recording-ready"))
            return {};
        drainMessages();
        // The generation is read only after the pending notices are delivered, because a device
        // change moves it on and activation refuses a generation that is out of date.
        engine->recorder().snapshotRecordingDevice(engine->recorder().getRecordingReadinessGeneration(), {}, {});
        const auto reuse = engine->recorder().reusePreparedRecordingSession(channelStart, channelCount);
        // The writer takes the answer of the reuse step, and the confirmation then takes its token
        // and generation. If a step fails the reply is empty, so callers look for the token key
        // before they go on.
        if (! engine->recorder().prepareRecordingWriter(file, reuse))
            return {};
        return engine->recorder().confirmPreparedRecordingSession(reuse.token, reuse.generation);
    }

    void renderBlocks(int count)
    {
        // The device is looked up on every call, because tests close and reopen it. This assertion
        // only leaves the helper, not the test that called it.
        ASSERT_NE(device(), nullptr);
        device()->renderBlocks(count);
    }

    int blockSize() const { return device()->getCurrentBufferSizeSamples(); }

    RecordingCaptureResult finishQuietly(bool discard = false)
    {
        const EngineLogCapture quiet;
        return engine->recorder().finishRecordingCapture(discard);
    }

    // A reference to the engine's live session, not a copy: a value that has to survive the next
    // snapshot must be copied out, and a test that writes to the plain fields takes the session's
    // mutex first.
    PreparedRecordingSession& session() { return JuceEngineTestAccess::preparedSession(*engine); }

    VirtualAudioDeviceOptions savedOptions;
    tramelo::testing::TemporaryFolder folder;
};

TEST_F(JuceEngineRecordingTest, EverySnapshotRenewsTheTokenAndRefusesEarlierOnes)
{
    {
        const EngineLogCapture quiet;
        ASSERT_TRUE(engine->devices().prepareRecordingInputs(1, "recording-ready"));
    }
    engine->recorder().snapshotRecordingDevice(0, {}, {});
    // Copied by value, since the next snapshot replaces the token inside the same session.
    const auto first = session().token;
    engine->recorder().snapshotRecordingDevice(0, {}, {});
    const auto second = session().token;

    EXPECT_EQ(second.length(), 32);
    EXPECT_TRUE(second.containsOnly("0123456789abcdef"));
    EXPECT_NE(first, second);
    EXPECT_FALSE(engine->recorder().sessionTokenMatches(first));
    EXPECT_TRUE(engine->recorder().sessionTokenMatches(second));
    // An empty token matches nothing, so a caller left with the empty answer of a refused reuse
    // cannot pass for the owner of the session.
    EXPECT_FALSE(engine->recorder().sessionTokenMatches({}));
    // Empty names stand for the device's own.
    EXPECT_EQ(session().inputDeviceName, device()->getName());
}

TEST_F(JuceEngineRecordingTest, AConfirmedSessionActivatesOnceAndRecordsTheTone)
{
    const auto reply = prepareSession(0, 2, takeFile());
    ASSERT_TRUE(reply.contains("success"));
    EXPECT_EQ(reply["token"].toString().length(), 32);
    EXPECT_EQ(static_cast<juce::int64>(reply["generation"]), engine->recorder().getRecordingReadinessGeneration());
    EXPECT_EQ(static_cast<double>(reply["sampleRate"]), device()->getCurrentSampleRate());
    EXPECT_EQ(static_cast<int>(reply["bufferFrames"]), blockSize());
    EXPECT_EQ(static_cast<int>(reply["channelCount"]), 2);
    EXPECT_TRUE(engine->recorder().hasRetainedRecordingInput());

    const auto token = reply["token"].toString();
    const auto generation = static_cast<juce::int64>(reply["generation"]);
    // Mode 1 with position 2.0 seeks and starts the transport as part of the activation, so no
    // separate play() is needed here. Mode 0 is the punch-in, which needs a transport that already
    // moves.
    ASSERT_TRUE(engine->recorder().activatePreparedRecording(token, generation, "take-1", 1, 2.0));
    EXPECT_TRUE(engine->recorder().isRecording());
    EXPECT_TRUE(engine->isPlaying());
    // The first activation used the session up, so the same token and generation are refused even
    // under another take name.
    EXPECT_FALSE(engine->recorder().activatePreparedRecording(token, generation, "take-2", 1, 2.0));

    renderBlocks(20);
    const auto timing = engine->recorder().getPreparedRecordingTiming();
    EXPECT_EQ(timing["takeId"].toString(), "take-1");
    // Samples are counted per channel: 20 blocks of 512, for example, give 10240, whether the take
    // has one channel or two.
    EXPECT_EQ(static_cast<juce::int64>(timing["acceptedSamples"]), 20 * blockSize());
    EXPECT_GE(static_cast<double>(timing["firstAcceptedMs"]), static_cast<double>(timing["activationMs"]));
    EXPECT_NEAR(engine->recorder().getRecordingPeak(), 0.25, 1.0e-3);
    // Reading the peak also resets it: the first read gives the tone's 0.25, and a second with no
    // block in between gives 0.
    EXPECT_EQ(engine->recorder().getRecordingPeak(), 0.0);

    const auto result = finishQuietly();
    EXPECT_TRUE(result.success);
    EXPECT_EQ(result.diagnosticCode, "ok");
    EXPECT_EQ(result.acceptedSamples, 20 * blockSize());
    // Equal counts mean that no sample was dropped on the way to the writer.
    EXPECT_EQ(result.attemptedSamples, result.acceptedSamples);
    // The position was given in seconds and the result is in milliseconds, so 2.0 becomes 2000.
    EXPECT_NEAR(result.timelineStartMs, 2000.0, 1.0e-6);

    const auto wav = readWav(takeFile());
    ASSERT_TRUE(wav.opened);
    EXPECT_EQ(wav.bits, 24);
    EXPECT_EQ(wav.channels, 2);
    EXPECT_EQ(wav.samples.getNumSamples(), result.acceptedSamples);
    for (int channel = 0; channel < 2; ++channel)
    {
        // The peak shows that the tone is there and at its level, the residual that it runs on
        // without a gap. Neither check is enough alone.
        EXPECT_NEAR(wav.samples.getMagnitude(channel, 0, wav.samples.getNumSamples()), 0.25, 1.0e-3);
        EXPECT_LT(sineResidual(wav.samples, channel, 440.0, wav.rate), 1.0e-5);
    }
}

// A prepared take records from its activation on, but the transport starts
// just after it: blocks that arrive in between lead up to the start position,
// so that what is played from the start lines up with it.
TEST_F(JuceEngineRecordingTest, BlocksBeforeTheTransportStartsLeadUpToTheStartPosition)
{
    const double rate = device()->getCurrentSampleRate();
    // With blocks of 512 samples at 44100 Hz a block lasts about 11.61 ms. Three blocks before the
    // start then put the take at about 2000 - 34.83 = 1965.17 ms, and none leaves it at 2000 ms.
    const double blockMs = blockSize() * 1000.0 / rate;
    for (const int stoppedBlocks : { 0, 1, 3 })
    {
        SCOPED_TRACE(std::to_string(stoppedBlocks) + " blocks before the start");
        const auto file = takeFile("lead-" + std::to_string(stoppedBlocks) + ".wav");
        ASSERT_TRUE(engine->recorder().openCaptureWriter(file, rate, 1, 0, 0.0));
        // The start position has to be set before the capture is activated, so that the blocks
        // rendered while stopped can be counted back from it.
        engine->setTransportSeconds(2.0);
        ASSERT_TRUE(engine->recorder().activateCapture(1));
        renderBlocks(stoppedBlocks);
        ASSERT_TRUE(engine->play());
        renderBlocks(3);
        // Stops the transport so that the next round again begins with blocks on a stopped
        // transport.
        engine->pause();
        const auto result = finishQuietly();
        EXPECT_EQ(result.diagnosticCode, "ok");
        EXPECT_EQ(result.acceptedSamples, (stoppedBlocks + 3) * blockSize());
        EXPECT_NEAR(result.timelineStartMs, 2000.0 - stoppedBlocks * blockMs, 1.0e-6);
    }
}

// A device that reports its input and output latency.
class LatentDeviceRecordingTest : public JuceEngineRecordingTest
{
protected:
    static constexpr int inputLatency = 64;
    static constexpr int outputLatency = 192;

    void SetUp() override
    {
        // The latencies have to be in the options before the base SetUp runs, because that is
        // where the device is opened. The base then adds only the tone input to them.
        auto options = VirtualAudioIODeviceType::getOptions();
        options.inputLatencySamples = inputLatency;
        options.outputLatencySamples = outputLatency;
        VirtualAudioIODeviceType::setOptions(options);
        JuceEngineRecordingTest::SetUp();
    }
};

// What the player heard at a position reaches the input the device's input
// and output latency later: the take starts that much earlier on the
// timeline, whichever way it was started.
TEST_F(LatentDeviceRecordingTest, ATakeLiesWhereItWasHeard)
{
    // The latencies add up to 64 + 192 = 256 samples, about 5.80 ms at 44100 Hz. A take started at
    // 2.0 s then lies at about 1994.20 ms.
    const double latencyMs = (inputLatency + outputLatency) * 1000.0 / device()->getCurrentSampleRate();
    struct Case
    {
        const char* name;
        std::function<void(const juce::File&)> start;
    };
    const Case cases[] = {
        { "prepared",
          [this](const juce::File& file) {
              const auto reply = prepareSession(0, 1, file);
              ASSERT_TRUE(reply.contains("token"));
              ASSERT_TRUE(engine->recorder().activatePreparedRecording(
                  reply["token"].toString(), static_cast<juce::int64>(reply["generation"]), "take", 1, 2.0));
          } },
        { "started at once",
          [this](const juce::File& file) {
              // startRecording takes no position, so the transport is moved first. The prepared
              // case passes the same 2.0 s to the activation instead, and both must end at the
              // same place on the timeline.
              engine->setTransportSeconds(2.0);
              const EngineLogCapture quiet;
              ASSERT_TRUE(engine->recorder().startRecording(file, 0, 1));
              ASSERT_TRUE(engine->play());
          } },
    };
    int index = 0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const auto file = takeFile("heard-" + std::to_string(index++) + ".wav");
        c.start(file);
        // A failed ASSERT inside the lambda returns from the lambda only. Without this check the
        // test would go on to render and finish a take that never started.
        if (HasFatalFailure())
            return;
        renderBlocks(4);
        engine->pause();
        const auto result = finishQuietly();
        {
            const EngineLogCapture quiet;
            engine->recorder().stopRecording();
        }
        EXPECT_EQ(result.diagnosticCode, "ok");
        EXPECT_NEAR(result.recordingLatencyMs, latencyMs, 1.0e-9);
        EXPECT_NEAR(result.timelineStartMs, 2000.0 - latencyMs, 1.0e-6);
    }
}

TEST_F(JuceEngineRecordingTest, ActivationFollowsTheDeviceSnapshot)
{
    // A rate within half a hertz is the same device; a block size is not.
    struct Case
    {
        const char* name;
        double rateOffset;
        int blockOffset;
        bool activates;
    };
    const Case cases[] = {
        { "unchanged", 0.0, 0, true },
        { "rate 0.4 Hz off", 0.4, 0, true },
        { "rate 0.6 Hz off", 0.6, 0, false },
        { "block size changed", 0.0, 256, false },
    };
    int index = 0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const auto file = takeFile("drift-" + std::to_string(index++) + ".wav");
        const auto reply = prepareSession(0, 1, file);
        ASSERT_TRUE(reply.contains("token"));
        {
            // The device itself stays as it is and the session's memory of it is shifted, which
            // gives the same mismatch without a restart. The lock is the session's own mutex and
            // must be released again before the activation below.
            const std::lock_guard<std::recursive_mutex> lock(session().mutex);
            session().sampleRate += c.rateOffset;
            session().blockSize += c.blockOffset;
        }
        // An activation that succeeded in the case before left the transport playing. Each case
        // has to start from a stopped one.
        engine->pause();
        EXPECT_EQ(engine->recorder().activatePreparedRecording(reply["token"].toString(),
                                                    static_cast<juce::int64>(reply["generation"]), "take", 1, 0.0),
                  c.activates);
        EXPECT_EQ(engine->recorder().isRecording(), c.activates);
        // Discards whatever the case left behind, a running take or a writer whose activation was
        // refused. Either way the file must go, and the next case can open its own.
        finishQuietly(true);
        EXPECT_FALSE(file.exists());
    }
}

TEST_F(JuceEngineRecordingTest, ReuseRefusesChannelsTheDeviceDoesNotHave)
{
    {
        const EngineLogCapture quiet;
        ASSERT_TRUE(engine->devices().prepareRecordingInputs(3, "recording-ready"));
    }
    // Three inputs were asked for and the device has two, so the request succeeds with fewer
    // channels than wanted. That is why the reuse step has to check the range itself.
    ASSERT_EQ(device()->getActiveInputChannels().countNumberOfSetBits(), 2);
    engine->recorder().snapshotRecordingDevice(engine->recorder().getRecordingReadinessGeneration(), {}, {});
    // Channels 1 and 2 are wanted, but the last one the device has is 1. The whole request is
    // refused rather than cut down to one channel, and the refusal shows as an empty token and
    // zeroes.
    const auto reuse = engine->recorder().reusePreparedRecordingSession(1, 2);
    EXPECT_TRUE(reuse.token.isEmpty());
    EXPECT_EQ(reuse.channelCount, 0);
    EXPECT_EQ(reuse.sampleRate, 0.0);
    // A refusal leaves the session prepared.
    EXPECT_TRUE(session().prepared.load());
}

TEST_F(JuceEngineRecordingTest, ActivationWithUnusableArgumentsTouchesNothing)
{
    const auto reply = prepareSession(0, 1, takeFile());
    ASSERT_TRUE(reply.contains("token"));
    const auto token = reply["token"].toString();
    const auto generation = static_cast<juce::int64>(reply["generation"]);
    // Set to 1.0, which no case uses as its position, so a refused call that moved the transport
    // all the same would show.
    engine->setTransportSeconds(1.0);
    const auto takeIdBefore = session().takeId;

    struct Case
    {
        const char* takeId;
        double position;
        int mode;
    };
    // One bad argument at a time: an empty take name, a position that is not finite, and modes
    // above and below the accepted ones. The position 0.0 of the other cases is valid, so it
    // cannot be the reason for their refusal.
    const Case cases[] = { { "", 0.0, 1 }, { "take", notANumber, 1 }, { "take", positiveInfinity, 1 }, { "take", 0.0, 3 },
                           { "take", 0.0, -1 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::string(c.takeId) + " " + std::to_string(c.position) + " " + std::to_string(c.mode));
        EXPECT_FALSE(engine->recorder().activatePreparedRecording(token, generation, c.takeId, c.mode, c.position));
        EXPECT_FALSE(engine->recorder().isRecording());
        EXPECT_FALSE(engine->isPlaying());
        EXPECT_EQ(engine->getTransportSeconds(), 1.0);
        EXPECT_EQ(session().takeId, takeIdBefore);
        // A refused call must not use the session up; the activation at the end succeeds only
        // because this flag is still clear.
        EXPECT_FALSE(session().consumed.load());
    }
    // A stale generation is refused too, and the session still works after all that.
    EXPECT_FALSE(engine->recorder().activatePreparedRecording(token, -1, "take", 1, 0.0));
    EXPECT_TRUE(engine->recorder().activatePreparedRecording(token, generation, "take", 1, 0.0));
}

TEST_F(JuceEngineRecordingTest, PunchInWhileStoppedFailsAndMarksTheTakeInvalid)
{
    const auto reply = prepareSession(0, 1, takeFile());
    ASSERT_TRUE(reply.contains("token"));
    // Mode 0 with a stopped transport. The failure is noted on the take as one invalid block
    // although no block was rendered, so the finish reports a bad shape and removes the file
    // instead of keeping an empty take.
    EXPECT_FALSE(engine->recorder().activatePreparedRecording(reply["token"].toString(),
                                                   static_cast<juce::int64>(reply["generation"]), "take", 0, 0.0));
    EXPECT_FALSE(engine->recorder().isRecording());
    const auto result = finishQuietly();
    EXPECT_EQ(result.diagnosticCode, "capture_shape_invalid");
    EXPECT_EQ(result.invalidBlockCount, 1);
    EXPECT_FALSE(takeFile().exists());
}

// Released after a failed activation, the session's writer goes with it: its
// file is removed and the next preparation can open one.
TEST_F(JuceEngineRecordingTest, ReleaseAfterAFailedActivationFreesTheWriter)
{
    const auto reply = prepareSession(0, 1, takeFile());
    ASSERT_TRUE(reply.contains("token"));
    const auto token = reply["token"].toString();
    ASSERT_FALSE(engine->recorder().activatePreparedRecording(token, static_cast<juce::int64>(reply["generation"]),
                                                              "take", 0, 0.0));
    // The failed activation does not take the token's right to release away. The release removes
    // the file without a finish in between.
    EXPECT_TRUE(engine->recorder().releasePreparedRecording(token));
    EXPECT_FALSE(takeFile().exists());

    // Runs a whole take under a new name, because a writer still held by the failed session would
    // show only when the next one is opened and recorded into.
    const auto next = prepareSession(0, 1, takeFile("next.wav"));
    ASSERT_TRUE(next.contains("token"));
    ASSERT_TRUE(engine->recorder().activatePreparedRecording(next["token"].toString(),
                                                             static_cast<juce::int64>(next["generation"]), "take", 1, 0.0));
    renderBlocks(2);
    EXPECT_EQ(finishQuietly().diagnosticCode, "ok");
}

TEST_F(JuceEngineRecordingTest, ReleaseDiscardsAnArmedWriterButNeverARunningTake)
{
    const auto reply = prepareSession(0, 1, takeFile());
    const auto token = reply["token"].toString();
    ASSERT_TRUE(takeFile().existsAsFile());
    // A token that is not the session's changes nothing, so the right one still works on the next
    // line.
    EXPECT_FALSE(engine->recorder().releasePreparedRecording("someone-else"));
    EXPECT_TRUE(engine->recorder().releasePreparedRecording(token));
    EXPECT_FALSE(takeFile().exists());
    // Once released, the token and generation that were valid before can no longer start a take.
    EXPECT_FALSE(engine->recorder().activatePreparedRecording(token, static_cast<juce::int64>(reply["generation"]), "t", 1, 0.0));

    const auto second = prepareSession(0, 1, takeFile("second.wav"));
    const auto secondToken = second["token"].toString();
    ASSERT_TRUE(engine->recorder().activatePreparedRecording(secondToken, static_cast<juce::int64>(second["generation"]), "t", 1,
                                                  0.0));
    // While the take runs its own token is refused too, and the blocks rendered afterwards still
    // reach the file.
    EXPECT_FALSE(engine->recorder().releasePreparedRecording(secondToken));
    EXPECT_TRUE(engine->recorder().isRecording());
    renderBlocks(4);
    EXPECT_EQ(finishQuietly().diagnosticCode, "ok");
}

TEST_F(JuceEngineRecordingTest, FailedTakesEndWithTheirCodeAndLeaveNoFile)
{
    struct Case
    {
        const char* name;
        const char* code;
        std::function<void()> duringTake;
    };
    const std::vector<Case> cases = {
        { "nothing accepted", "writer_finalize_failed", [] {} },
        { "device restarted", "capture_shape_invalid",
          [this] {
              renderBlocks(4);
              const EngineLogCapture quiet;
              auto& manager = engine->getDeviceManager();
              // Closing and restarting gives the same kind of device with the same settings, yet
              // the take is marked invalid: blocks that went by in between cannot be accounted
              // for. Blocks accepted before the restart do not save it.
              manager.closeAudioDevice();
              manager.restartLastAudioDevice();
              renderBlocks(4);
          } },
        { "a block the callback could not use", "capture_shape_invalid",
          [this] {
              renderBlocks(2);
              // Longer than the device announced: silent, and its input lost to the take.
              const int samples = 2 * blockSize();
              juce::AudioBuffer<float> inputs(2, samples), outputs(2, samples);
              inputs.clear();
              // Calls the device callback directly, since the virtual device only renders blocks
              // of the size it announced. The buffers are twice that long, and the lost input must
              // fail the take even though a normal block follows.
              engine->getMetronome()->audioDeviceIOCallbackWithContext(
                  inputs.getArrayOfReadPointers(), 2, outputs.getArrayOfWritePointers(), 2, samples, {});
              renderBlocks(2);
          } },
        { "FIFO overflow", "capture_overrun",
          [this] {
              renderBlocks(2);
              // More than the two seconds the FIFO holds, in one block.
              const int samples = static_cast<int>(3 * device()->getCurrentSampleRate());
              juce::AudioBuffer<float> block(1, samples);
              block.clear();
              // Pushed straight into the capture, past the device, because no device block is this
              // long. At 44100 Hz it is 132300 samples against a FIFO of 88200.
              engine->recorder().pushCaptureBlock(block.getArrayOfReadPointers(), 1, samples, 0, 0.0);
          } },
    };
    int index = 0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const auto file = takeFile("failed-" + std::to_string(index++) + ".wav");
        // Opens and activates the capture without a session, so a case fails for what happens
        // during the take and not for a token or a generation.
        ASSERT_TRUE(engine->recorder().openCaptureWriter(file, 44100.0, 1, 0, 0.0));
        ASSERT_TRUE(engine->recorder().activateCapture(1));
        c.duringTake();
        const auto result = finishQuietly();
        EXPECT_FALSE(result.success);
        EXPECT_EQ(result.diagnosticCode, c.code);
        // Holds for failed takes as well: a sample offered to the capture is counted either as
        // accepted or as dropped.
        EXPECT_EQ(result.attemptedSamples, result.acceptedSamples + result.droppedSamples);
        EXPECT_FALSE(file.exists());
    }
}

// A disk that fills during the take: the writer's failure ends the take as
// failed however many samples the audio thread handed over, and finishing
// does not wait on the refused writes.
TEST_F(JuceEngineRecordingTest, ATakeTheDiskRefusesEndsFailed)
{
    struct Case
    {
        const char* name;
        std::uint64_t bytesTheDiskTakes;
    };
    const Case cases[] = { { "not even the header", 0 }, { "part of the audio", 32768 } };
    // Rounded up to at least a second of audio: with blocks of 512 this is 87 blocks or 44544
    // samples. Even at two bytes a sample that is 89088 bytes, well over the 32768 of the larger
    // limit, and still under the 88200 samples of the FIFO.
    const int blocks = static_cast<int>(std::ceil(44100.0 / blockSize()));
    int index = 0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const auto file = takeFile("full-" + std::to_string(index++) + ".wav");
        // Opened before the limit applies, so creating the file succeeds and it is the later
        // writes that are refused.
        ASSERT_TRUE(engine->recorder().openCaptureWriter(file, 44100.0, 1, 0, 0.0));
        ASSERT_TRUE(engine->recorder().activateCapture(1));
        RecordingCaptureResult result;
        {
            const tramelo::testing::ScopedFileSizeLimit fullDisk(c.bytesTheDiskTakes);
            ASSERT_TRUE(fullDisk.isApplied());
            // A second of audio: more than the disk takes, less than the FIFO holds.
            renderBlocks(blocks);
            // Finished while the limit still holds, so the last writes of the finish are refused
            // too. With the limit lifted first, the rest of the audio could still reach the disk.
            result = finishQuietly();
        }
        EXPECT_FALSE(result.success);
        EXPECT_EQ(result.diagnosticCode, "writer_finalize_failed");
        // All samples count as accepted and none as dropped, because the FIFO took them. The
        // counts alone therefore do not show a failed write; the diagnostic code does.
        EXPECT_EQ(result.acceptedSamples, static_cast<std::int64_t>(blocks) * blockSize());
        EXPECT_EQ(result.droppedSamples, 0);
        EXPECT_FALSE(file.exists());
    }
}

TEST_F(JuceEngineRecordingTest, TheFifoHoldsTwoWholeSecondsAndNoMore)
{
    // Pushed in one block before the writer can take any of it.
    struct Case
    {
        double rate;
        int samples;
        const char* code;
    };
    // Two seconds are 2 x 44100 = 88200 and 2 x 96000 = 192000 samples, and one more overflows.
    // The size follows the rate given to the writer, not the device's own.
    const Case cases[] = { { 44100.0, 88200, "ok" }, { 44100.0, 88201, "capture_overrun" },
                           { 96000.0, 192000, "ok" }, { 96000.0, 192001, "capture_overrun" } };
    int index = 0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.rate) + " Hz, " + std::to_string(c.samples) + " samples");
        const auto file = takeFile("fifo-" + std::to_string(index++) + ".wav");
        ASSERT_TRUE(engine->recorder().openCaptureWriter(file, c.rate, 1, 0, 0.0));
        ASSERT_TRUE(engine->recorder().activateCapture(1));
        juce::AudioBuffer<float> block(1, c.samples);
        block.clear();
        engine->recorder().pushCaptureBlock(block.getArrayOfReadPointers(), 1, c.samples, 0, 0.0);
        const auto result = finishQuietly();
        EXPECT_EQ(result.diagnosticCode, c.code);
        // An overrun by a single sample costs the whole take: the file stays only when the code is
        // ok.
        EXPECT_EQ(file.existsAsFile(), std::string(c.code) == "ok");
    }
}

TEST_F(JuceEngineRecordingTest, FinishingTwiceAnswersTheSameResultAndKeepsTheFile)
{
    // Starts at channel 1, the device's second input. The 3.5 is the latency in milliseconds,
    // which the result hands back unchanged.
    ASSERT_TRUE(engine->recorder().openCaptureWriter(takeFile(), 44100.0, 1, 1, 3.5));
    ASSERT_TRUE(engine->recorder().activateCapture(1));
    renderBlocks(3);
    const auto first = finishQuietly();
    ASSERT_EQ(first.diagnosticCode, "ok");
    EXPECT_EQ(first.recordingLatencyMs, 3.5);
    // The second finish asks for a discard, but the take has already ended as kept. It must
    // neither remove the file nor change the stored result.
    const auto second = finishQuietly(true);
    EXPECT_EQ(second.diagnosticCode, first.diagnosticCode);
    EXPECT_EQ(second.acceptedSamples, first.acceptedSamples);
    EXPECT_TRUE(second.success);
    EXPECT_TRUE(takeFile().existsAsFile());
}

TEST_F(JuceEngineRecordingTest, OpeningRefusesBadShapesAndExistingFiles)
{
    struct Case
    {
        const char* name;
        double rate;
        int channels;
        int start;
    };
    const Case cases[] = { { "three channels", 44100.0, 3, 0 },
                           { "no channels", 44100.0, 0, 0 },
                           { "rate 0", 0.0, 1, 0 },
                           { "rate NaN", notANumber, 1, 0 },
                           { "negative start", 44100.0, 1, -1 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // All cases share one path. A refusal has to come before the file is created, or the
        // leftover would make the next case fail for the wrong reason.
        EXPECT_FALSE(engine->recorder().openCaptureWriter(takeFile(), c.rate, c.channels, c.start, 0.0));
        EXPECT_FALSE(takeFile().exists());
    }

    // A file already at the path is neither appended to nor removed.
    ASSERT_TRUE(takeFile().replaceWithText("keep me"));
    EXPECT_FALSE(engine->recorder().openCaptureWriter(takeFile(), 44100.0, 1, 0, 0.0));
    {
        const EngineLogCapture quiet;
        // Both ways to open a take refuse an existing file, and the text read back below shows
        // that neither has touched it.
        EXPECT_FALSE(engine->recorder().startRecording(takeFile(), 0, 1));
    }
    EXPECT_FALSE(engine->recorder().isRecording());
    EXPECT_EQ(fileText(takeFile()), "keep me");
}

TEST_F(JuceEngineRecordingTest, StartRecordingClampsTheChannelsToTheDevice)
{
    struct Case
    {
        int start;
        int count;
        int recordedStart;
        int recordedCount;
    };
    // The device has two inputs, 0 and 1. Start 5 is cut to 1; two channels from 1 leave room for
    // one; start -3 and count 0 are raised to 0 and 1. The first two columns are the request, the
    // last two what is recorded.
    const Case cases[] = { { 5, 1, 1, 1 }, { 1, 2, 1, 1 }, { 0, 2, 0, 2 }, { -3, 0, 0, 1 } };
    int index = 0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.start) + "+" + std::to_string(c.count));
        const auto file = takeFile("direct-" + std::to_string(index++) + ".wav");
        {
            const EngineLogCapture quiet;
            ASSERT_TRUE(engine->recorder().startRecording(file, c.start, c.count));
        }
        EXPECT_EQ(JuceEngineTestAccess::monitorChannelStart(*engine), c.recordedStart);
        EXPECT_EQ(JuceEngineTestAccess::monitorChannelCount(*engine), c.recordedCount);
        // A direct take records only once the transport plays.
        renderBlocks(2);
        // Two blocks have gone by with the take open and the transport stopped, and none has been
        // counted.
        EXPECT_EQ(engine->recorder().getPreparedRecordingTiming()["acceptedSamples"], juce::var(juce::int64 { 0 }));
        ASSERT_TRUE(engine->play());
        renderBlocks(2);
        engine->pause();
        // Rendered after the pause and counted all the same: 2 + 1 = 3 blocks. The transport has
        // to play for a direct take to begin, but once begun it records until it is finished.
        renderBlocks(1);
        const auto result = finishQuietly();
        EXPECT_EQ(result.diagnosticCode, "ok");
        EXPECT_EQ(result.channelCount, c.recordedCount);
        EXPECT_EQ(result.acceptedSamples, 3 * blockSize());
        {
            const EngineLogCapture quiet;
            engine->recorder().stopRecording();
        }
        // Stopping gives the row's input channels back, so the next case does not start with those
        // of this one.
        EXPECT_EQ(JuceEngineTestAccess::monitorChannelCount(*engine), 0);
    }
}

TEST_F(JuceEngineRecordingTest, StopKeepsTheInputsOfAMatchingSessionOnly)
{
    const auto reply = prepareSession(0, 2, takeFile());
    ASSERT_TRUE(reply.contains("token"));
    const auto generation = engine->recorder().getRecordingReadinessGeneration();
    {
        const EngineLogCapture quiet;
        // With a session still prepared, the stop neither closes its two inputs nor moves the
        // generation, so the token stays good.
        engine->recorder().stopRecording();
    }
    EXPECT_EQ(engine->recorder().getRecordingReadinessGeneration(), generation);
    EXPECT_EQ(device()->getActiveInputChannels().countNumberOfSetBits(), 2);

    engine->recorder().releasePreparedRecording(reply["token"].toString());
    // With the session released and this flag cleared nothing is left to keep the inputs for, so
    // the next stop closes them.
    session().prepared.store(false);
    {
        const EngineLogCapture quiet;
        engine->recorder().stopRecording();
    }
    // The inputs are looked at only after the messages have run, so that work the stop has put on
    // the message thread is done.
    drainMessages();
    EXPECT_EQ(device()->getActiveInputChannels().countNumberOfSetBits(), 0);
}

// A take started at once with other inputs than a session prepared before
// reconfigures the device first; the device manager's notice of that change
// arrives only once the take runs, and is no change during the take.
TEST_F(JuceEngineRecordingTest, ATakeStartedAtOnceIsNotSpoiltByItsOwnReconfiguration)
{
    struct Case
    {
        const char* name;
        std::function<void()> before;
    };
    const Case cases[] = {
        { "after a prepared session was released",
          [this] {
              const auto reply = prepareSession(0, 2, takeFile("released.wav"));
              ASSERT_TRUE(reply.contains("token"));
              ASSERT_TRUE(engine->recorder().releasePreparedRecording(reply["token"].toString()));
          } },
        { "beside a snapshot of the device that was never used",
          [this] {
              const EngineLogCapture quiet;
              ASSERT_TRUE(engine->devices().prepareRecordingInputs(2, "recording-ready"));
              drainMessages();
              engine->recorder().snapshotRecordingDevice(engine->recorder().getRecordingReadinessGeneration(), {}, {});
          } },
    };
    int index = 0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        c.before();
        // Delivers what the preparation itself has caused, so that the only notice left to arrive
        // during the take is that of the take's own reconfiguration.
        drainMessages();
        const auto file = takeFile("at-once-" + std::to_string(index++) + ".wav");
        {
            const EngineLogCapture quiet;
            ASSERT_TRUE(engine->recorder().startRecording(file, 0, 1));
        }
        // The device went from two inputs to one, which proves that a reconfiguration took place.
        // Without one the case would test nothing.
        ASSERT_EQ(device()->getActiveInputChannels().countNumberOfSetBits(), 1);
        ASSERT_TRUE(engine->play());
        {
            const EngineLogCapture quiet;
            // Delivered on purpose after play(), while the take runs. If the notice counted as a
            // device change here, the take would end with an invalid block.
            drainMessages();
        }
        renderBlocks(8);
        engine->pause();
        const auto result = finishQuietly();
        {
            const EngineLogCapture quiet;
            engine->recorder().stopRecording();
        }
        drainMessages();
        EXPECT_EQ(result.diagnosticCode, "ok");
        EXPECT_EQ(result.invalidBlockCount, 0);
        EXPECT_EQ(result.acceptedSamples, 8 * blockSize());
        EXPECT_TRUE(file.existsAsFile());
    }
}

TEST_F(JuceEngineRecordingTest, DeviceRestartsMoveTheGenerationAndCallTheBridgeOffTheRenderPath)
{
    const auto reply = prepareSession(0, 1, takeFile());
    ASSERT_TRUE(reply.contains("token"));
    std::atomic<int> calls { 0 };
    std::atomic<int> callsInsideRender { 0 };
    engine->recorder().setRecordingReadinessCallback([&] {
        calls.fetch_add(1);
        // Asked inside the callback, on whatever thread makes the call, because the answer is only
        // known there. The counters are atomic for the same reason.
        if (VirtualAudioIODevice::isInsideDeviceCallback())
            callsInsideRender.fetch_add(1);
    });
    const auto before = engine->recorder().getRecordingReadinessGeneration();
    {
        const EngineLogCapture quiet;
        auto& manager = engine->getDeviceManager();
        manager.closeAudioDevice();
        manager.restartLastAudioDevice();
    }
    // Blocks are rendered before the callback is taken away, so a call made late from the render
    // path would still be counted.
    renderBlocks(4);
    // The callback refers to local counters, so it has to be removed before they go out of scope.
    engine->recorder().setRecordingReadinessCallback({});

    EXPECT_GT(engine->recorder().getRecordingReadinessGeneration(), before);
    // The bridge hears of each step of the generation exactly once: if the restart moves it by
    // two, there are two calls.
    EXPECT_EQ(calls.load(), engine->recorder().getRecordingReadinessGeneration() - before);
    EXPECT_EQ(callsInsideRender.load(), 0);
    EXPECT_FALSE(engine->recorder().hasRetainedRecordingInput());
    // The restart moved the generation on, so the reply from before it no longer activates
    // anything.
    EXPECT_FALSE(engine->recorder().activatePreparedRecording(reply["token"].toString(),
                                                   static_cast<juce::int64>(reply["generation"]), "take", 1, 0.0));
}

TEST_F(JuceEngineRecordingTest, ShutdownDiscardsARunningTakeAndStopsItsWriter)
{
    const int threadsBefore = tramelo::testing::runningThreads();
    {
        const EngineLogCapture quiet;
        ASSERT_TRUE(engine->recorder().startRecording(takeFile(), 0, 1));
    }
    ASSERT_TRUE(engine->play());
    renderBlocks(4);
    // An open take adds exactly one thread, and the count has to return to the old value after the
    // shutdown.
    EXPECT_EQ(tramelo::testing::runningThreads(), threadsBefore + 1); // the writer
    {
        const EngineLogCapture quiet;
        engine->shutdownEngine();
    }
    EXPECT_FALSE(engine->recorder().isRecording());
    // A stopped JUCE thread is detached and reports itself ended just before
    // it returns, so it can stay in the task list a moment after stopThread.
    EXPECT_TRUE(pumpUntil([&] { return tramelo::testing::runningThreads() == threadsBefore; }))
        << tramelo::testing::runningThreads() << " threads, " << threadsBefore << " before";
    EXPECT_FALSE(takeFile().exists());
    // A discarded take reports the same code as one whose file could not be completed, though
    // nothing went wrong with its writer.
    EXPECT_EQ(engine->recorder().getLastCaptureResult().diagnosticCode, "writer_finalize_failed");
}

// Hosted plug-ins are told a take runs: the graph's play head reports
// recording while it does, and only then.
TEST_F(JuceEngineRecordingTest, ThePlayHeadReportsRecordingWhileATakeRuns)
{
    {
        const EngineLogCapture quiet;
        ASSERT_TRUE(engine->recorder().startRecording(takeFile(), 0, 1));
    }
    ASSERT_TRUE(engine->play());
    renderBlocks(2);
    const auto* head = JuceEngineTestAccess::graph(*engine).getPlayHead();
    ASSERT_NE(head, nullptr);
    EXPECT_TRUE(head->getPosition()->getIsRecording());
    EXPECT_TRUE(head->getPosition()->getIsPlaying());

    EXPECT_TRUE(finishQuietly().success);
    // The play head is asked again only after one more block has been rendered under the finished
    // take. The transport was not paused, so it must still report playing.
    renderBlocks(1);
    EXPECT_FALSE(head->getPosition()->getIsRecording());
    EXPECT_TRUE(head->getPosition()->getIsPlaying());
}

// What the user does while a take records changes what is heard, never the
// take: every block reaches the file, the tone runs on unbroken, and the take
// stays where it started, also when the transport wraps in a loop under it.
TEST_F(JuceEngineRecordingTest, EditsWhileATakeRecordsCostItNothing)
{
    struct Case
    {
        const char* name;
        std::function<void()> edit;
    };
    const Case cases[] = {
        { "monitoring switched on", [this] { engine->inputMonitor().setLiveInputMonitoringEnabled(true); } },
        { "monitoring switched off",
          [this] {
              engine->inputMonitor().setLiveInputMonitoringEnabled(true);
              drainMessages();
              // Monitoring has to be connected and rendering before it is switched off, or the
              // case would remove connections that never carried any sound.
              renderBlocks(2);
              engine->inputMonitor().setLiveInputMonitoringEnabled(false);
          } },
        { "monitoring moved to another row",
          [this] {
              engine->inputMonitor().setLiveInputMonitoringEnabled(true);
              // Adds the row that the target then moves to, so the graph changes under the running
              // take in two ways at once.
              engine->addRow("Second", 0);
              engine->inputMonitor().setRowMonitorTarget(1, 1, 0);
          } },
        // A loop of a tenth of a second from the start: the transport wraps
        // several times while the take records on.
        { "the transport wrapping in a loop", [this] { engine->setLoopRegion(true, 1.0, 1.1); } },
        { "a seek", [this] { engine->setTransportSeconds(5.0); } },
    };
    int index = 0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const auto file = takeFile("edited-" + std::to_string(index++) + ".wav");
        engine->setTransportSeconds(1.0);
        {
            const EngineLogCapture quiet;
            ASSERT_TRUE(engine->recorder().startRecording(file, 0, 1));
        }
        ASSERT_TRUE(engine->play());
        renderBlocks(4);
        {
            const EngineLogCapture quiet;
            c.edit();
        }
        // Edits may finish their work on the message thread, so it runs before the blocks that are
        // to show their effect.
        drainMessages();
        renderBlocks(24);
        const auto result = finishQuietly();
        engine->pause();
        {
            const EngineLogCapture quiet;
            engine->recorder().stopRecording();
            // Monitoring and the loop are put back to off, so the next case records with its own
            // edit alone.
            engine->inputMonitor().setLiveInputMonitoringEnabled(false);
            engine->setLoopRegion(false, 0.0, 0.0);
        }
        drainMessages();

        EXPECT_EQ(result.diagnosticCode, "ok");
        EXPECT_EQ(result.acceptedSamples, result.attemptedSamples);
        // The take began at 1.0 s and stays at 1000 ms, even where the edit moved the transport to
        // 5.0 s or wrapped it.
        EXPECT_NEAR(result.timelineStartMs, 1000.0, 1.0e-6);
        const auto wav = readWav(file);
        ASSERT_TRUE(wav.opened);
        EXPECT_EQ(wav.samples.getNumSamples(), result.acceptedSamples);
        // The residual runs over the whole file, across the point of the edit, so a block lost or
        // doubled there would break the sine even if the sample count were right.
        EXPECT_LT(sineResidual(wav.samples, 0, 440.0, wav.rate), 1.0e-5);
    }
}

// A take started while the engine is not initialised (the recording call
// reaches the device without the engine's start) is thrown away by the
// shutdown all the same, so it neither keeps its file nor holds the capture
// against the next session's take.
TEST_F(JuceEngineRecordingTest, ShutdownDiscardsATakeOfAnEngineNotInitialised)
{
    {
        const EngineLogCapture quiet;
        // The fixture has started the engine, so it is shut down first. The take below then begins
        // on an engine that is not initialised, and the second shutdown must still find it.
        engine->shutdownEngine();
        ASSERT_TRUE(engine->recorder().startRecording(takeFile(), 0, 1));
    }
    ASSERT_TRUE(engine->recorder().isRecording());
    {
        const EngineLogCapture quiet;
        engine->shutdownEngine();
    }
    EXPECT_FALSE(engine->recorder().isRecording());
    EXPECT_FALSE(takeFile().exists());
    EXPECT_EQ(engine->recorder().getLastCaptureResult().diagnosticCode, "writer_finalize_failed");
}

// The engine shut down under a take, or under a writer prepared for one,
// throws the take away on the message thread: that thread only renames it to
// its discarded name, so the take has left its own name when the shutdown
// returns, however late its teardown thread runs; it neither writes the take
// out, nor reads it back, nor removes it, and the file goes all the same.
TEST_F(JuceEngineRecordingTest, AThrownAwayTakeCostsTheMessageThreadOnlyItsRename)
{
    if (! tramelo::testing::ScopedBlockingCallWatch::available())
        GTEST_SKIP() << "the sanitizers keep the C library's calls to themselves";
    struct Case
    {
        const char* name;
        std::function<void(const juce::File&)> begin;
    };
    const std::vector<Case> cases = {
        { "a running take",
          [this](const juce::File& file) {
              {
                  const EngineLogCapture quiet;
                  ASSERT_TRUE(engine->recorder().startRecording(file, 0, 1));
              }
              ASSERT_TRUE(engine->play());
              renderBlocks(8);
          } },
        { "a prepared writer", [this](const juce::File& file) { ASSERT_TRUE(prepareSession(0, 1, file).contains("token")); } },
        { "a prepared take that failed to start",
          [this](const juce::File& file) {
              const auto reply = prepareSession(0, 1, file);
              ASSERT_TRUE(reply.contains("token"));
              engine->pause(); // a punch-in needs a moving transport
              ASSERT_FALSE(engine->recorder().activatePreparedRecording(
                  reply["token"].toString(), static_cast<juce::int64>(reply["generation"]), "take", 0, 0.0));
              renderBlocks(4);
          } },
    };
    int index = 0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const auto file = takeFile("thrown-away-" + std::to_string(index++) + ".wav");
        // The index was raised just above, so this holds from the second case on. The case before
        // shut the engine down, and it needs a new start with its inputs open.
        if (index > 1)
        {
            initialiseQuietly();
            const EngineLogCapture quiet;
            ASSERT_TRUE(engine->devices().prepareRecordingInputs(2, "test-inputs"));
        }
        c.begin(file);
        ASSERT_TRUE(file.existsAsFile());

        const auto path = file.getFullPathName().toStdString();
        // Hides the fixture's folder of the same name within the loop. The trailing slash lets a
        // path be built by simply adding a name.
        const auto folder = file.getParentDirectory().getFullPathName().toStdString() + "/";
        const auto stem = file.getFileNameWithoutExtension().toStdString();
        std::vector<std::string> calls;
        {
            // The teardown thread, should it rename anything, waits until the checks are done.
            const tramelo::testing::ScopedRenameHold teardownHeld(folder);
            {
                const EngineLogCapture quiet;
                const tramelo::testing::ScopedBlockingCallWatch watch;
                engine->shutdownEngine();
                // Copied while the watch still exists, right after the shutdown, so that the
                // checks below add no calls of their own.
                calls = watch.calls();
            }
            EXPECT_FALSE(file.exists()) << "the take still has its own name";
        }
        std::vector<std::string> ofTheTake;
        // A shutdown can make blocking calls that have nothing to do with the take. Only those
        // that name the file count here, with or without a dot in front of its stem.
        for (const auto& call : calls)
            if (call.find(folder + stem) != std::string::npos || call.find(folder + "." + stem) != std::string::npos)
                ofTheTake.push_back(call);
        ASSERT_EQ(ofTheTake.size(), 2u) << ::testing::PrintToString(ofTheTake);
        EXPECT_EQ(ofTheTake[0], "lstat " + path) << "the check that the file is still the one created";
        // An entry is the name of the call, a space and a path. Cutting at the first space keeps a
        // path that itself contains spaces whole.
        const auto renamedTo = ofTheTake[1].substr(ofTheTake[1].find(' ') + 1);
        EXPECT_EQ(ofTheTake[1].substr(0, ofTheTake[1].find(' ')), "renameat2");
        EXPECT_TRUE(tramelo::isDiscardedTakeName(std::filesystem::path(renamedTo).filename())) << renamedTo;
        // The hold is gone by now, so the teardown can go on. It removes the file under its new
        // name, and the old name must not come back.
        EXPECT_TRUE(pumpUntil([&] { return ! file.exists() && ! std::filesystem::exists(renamedTo); }));
        EXPECT_EQ(engine->recorder().getLastCaptureResult().diagnosticCode, "writer_finalize_failed");
    }
}

// What happens to the names in a folder, in order, until a file in it is
// removed (or the generous limit passes, only to fail).
std::vector<std::pair<std::uint32_t, std::string>> folderEventsUntilARemoval(int watch)
{
    std::vector<std::pair<std::uint32_t, std::string>> events;
    const auto deadline = juce::Time::getMillisecondCounter() + 15000;
    while (juce::Time::getMillisecondCounter() < deadline)
    {
        pollfd ready { watch, POLLIN, 0 };
        // Waits at most 100 ms at a time, so the deadline is looked at again even if nothing
        // happens in the folder.
        if (::poll(&ready, 1, 100) <= 0)
            continue;
        // The bytes are read as inotify_event structures below, so the buffer needs the alignment
        // of that type. One read can return several events.
        alignas(inotify_event) char buffer[4096];
        const auto length = ::read(watch, buffer, sizeof(buffer));
        // A failed read gives -1, and the loop then does not run.
        for (ssize_t at = 0; at < length;)
        {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            // The length covers the null bytes that pad the name, so the name is built up to its
            // first null and not from the length. An event without a name has length 0 and no
            // field to read.
            events.emplace_back(event->mask, event->len > 0 ? std::string(event->name) : std::string());
            // The full length, padding included, leads to the next event.
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
        // Looked at only after the whole read has been taken in, so events that came in together
        // with the removal are returned too and an unexpected one shows in the count.
        for (const auto& [mask, name] : events)
            if ((mask & IN_DELETE) != 0)
                return events;
    }
    return events;
}

// A take thrown away is renamed to its discarded form before it is closed
// and removed, whether the engine's shutdown throws it away in the
// background or a finish does it in place: a process ending in between
// leaves nothing the recovery of staged takes would take for a kept take.
TEST_F(JuceEngineRecordingTest, AThrownAwayTakeLeavesItsNameBeforeItsFileGoes)
{
    struct Case
    {
        const char* name;
        std::function<void()> discard;
    };
    const std::vector<Case> cases = {
        { "the shutdown's discard", [this] {
              const EngineLogCapture quiet;
              engine->shutdownEngine();
          } },
        { "a finish with discard", [this] { finishQuietly(true); } },
    };
    int index = 0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Every case has a folder of its own with nothing in it but the take, so any event seen
        // belongs to it and the folder must be empty at the end.
        const tramelo::testing::TemporaryFolder staging;
        const std::string name = "take-" + std::to_string(index++) + ".wav";
        const juce::File file((staging / name).string());
        if (index > 1)
        {
            initialiseQuietly();
            const EngineLogCapture quiet;
            ASSERT_TRUE(engine->devices().prepareRecordingInputs(2, "test-inputs"));
        }
        {
            const EngineLogCapture quiet;
            ASSERT_TRUE(engine->recorder().startRecording(file, 0, 1));
        }
        ASSERT_TRUE(engine->play());
        renderBlocks(8);
        ASSERT_TRUE(file.existsAsFile());

        const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        ASSERT_GE(watch, 0);
        // Added only once the take runs, and limited to renames and removals: creating the file or
        // writing to it causes no event here.
        ASSERT_GE(::inotify_add_watch(watch, staging.path().c_str(), IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE), 0);
        c.discard();
        // The shutdown's discard goes on in the background after it returns, so the events are
        // waited for. A finish with discard is done already, and its events lie ready to be read.
        const auto events = folderEventsUntilARemoval(watch);
        ::close(watch);

        // Exactly one rename, seen as a pair of events, and one removal. A file removed under its
        // own name would give a single event.
        ASSERT_EQ(events.size(), 3u);
        EXPECT_EQ(events[0], std::make_pair(std::uint32_t { IN_MOVED_FROM }, name));
        EXPECT_EQ(events[1].first, std::uint32_t { IN_MOVED_TO });
        EXPECT_TRUE(tramelo::isDiscardedTakeName(events[1].second)) << events[1].second;
        EXPECT_EQ(events[2], std::make_pair(std::uint32_t { IN_DELETE }, events[1].second)) << "removed under that name";
        EXPECT_TRUE(std::filesystem::is_empty(staging.path()));
    }
}

// The audio thread stalls inside a push as a take ends. The finish waits
// for that push up to its limit without holding a core, then keeps the take
// as far as it reached the file; the FIFO the push writes into outlives it.
// The next take does not open while that push could still count into it.
TEST_F(JuceEngineRecordingTest, APushStalledAsTheTakeEndsCostsNoCoreAndLosesNoTake)
{
    if (! HeldPage().usable())
        GTEST_SKIP() << "no user page faults to hold a thread with";
    constexpr int samples = 512;
    juce::AudioBuffer<float> tone(1, samples);
    for (int i = 0; i < samples; ++i)
        tone.setSample(0, i, 0.5f * std::sin(0.05f * static_cast<float>(i)));
    const auto push = [&](int blocks) {
        for (int i = 0; i < blocks; ++i)
            engine->recorder().pushCaptureBlock(tone.getArrayOfReadPointers(), 1, samples, 0, 0.0);
    };
    // Counted before the writer is opened, so the later comparison also covers the writer's thread
    // and whatever waits for the stalled push.
    const int threadsBefore = tramelo::testing::runningThreads();
    ASSERT_TRUE(engine->recorder().openCaptureWriter(takeFile(), 44100.0, 1, 0, 0.0));
    ASSERT_TRUE(engine->recorder().activateCapture(1));
    push(3);
    {
        StalledPush stalled(engine->recorder(), samples);
        ASSERT_TRUE(stalled.held);

        const auto cpuBefore = tramelo::testing::threadCpuTime();
        const auto wallBefore = std::chrono::steady_clock::now();
        const auto result = finishQuietly();
        const auto cpu = tramelo::testing::threadCpuTime() - cpuBefore;
        const auto wall = std::chrono::steady_clock::now() - wallBefore;
        // The processor time of this thread must stay below a quarter of the time that passed. A
        // loop that kept asking whether the push had left would use nearly all of it.
        EXPECT_LT(cpu * 4, wall) << "the wait held a core";
        EXPECT_EQ(result.diagnosticCode, "ok");
        // Only the three whole pushes count, 3 x 512 = 1536 samples. The stalled one adds nothing
        // to the take.
        EXPECT_EQ(result.acceptedSamples, 3 * samples);
        EXPECT_EQ(result.attemptedSamples, result.acceptedSamples + result.droppedSamples);
        const auto written = readWav(takeFile());
        ASSERT_TRUE(written.opened);
        ASSERT_EQ(written.samples.getNumSamples(), 3 * samples);
        // Every push repeats the same buffer, so sample 2 x 512 + 100 = 1124 of the file is sample
        // 100 of the third push. A match shows that the last push before the stall reached the
        // file in its right place.
        EXPECT_NEAR(written.samples.getSample(0, 2 * samples + 100), tone.getSample(0, 100), 1.0e-5);

        EXPECT_FALSE(engine->recorder().openCaptureWriter(takeFile("next.wav"), 44100.0, 1, 0, 0.0))
            << "opened while a push of the last take was still running";
        EXPECT_FALSE(takeFile("next.wav").exists());
        // Released while the first take is long finished, so the push runs to its end with no take
        // open, and only then may the next one open.
        stalled.release();
    }
    EXPECT_TRUE(pumpUntil([&] { return tramelo::testing::runningThreads() == threadsBefore; }))
        << "the FIFO kept for the push goes once the push has left";

    ASSERT_TRUE(engine->recorder().openCaptureWriter(takeFile("next.wav"), 44100.0, 1, 0, 0.0));
    ASSERT_TRUE(engine->recorder().activateCapture(1));
    push(2);
    const auto next = finishQuietly();
    EXPECT_EQ(next.diagnosticCode, "ok");
    // Two pushes give 1024 samples. Had the late push been counted here, there would be 1536.
    EXPECT_EQ(next.acceptedSamples, 2 * samples) << "the late push counted into the next take";
}

// The engine's shutdown throws a take away on the message thread while a
// push is stalled inside it: the message thread neither waits for the push
// nor holds a core for it, and the take's teardown, on its own thread, waits
// for the push to leave before it frees what the push writes into.
TEST_F(JuceEngineRecordingTest, AThrownAwayTakeWaitsForAStalledPushOffTheMessageThread)
{
    if (! HeldPage().usable())
        GTEST_SKIP() << "no user page faults to hold a thread with";
    const int threadsBefore = tramelo::testing::runningThreads();
    const tramelo::testing::TemporaryFolder staging;
    const juce::File file((staging / "take.wav").string());
    ASSERT_TRUE(engine->recorder().openCaptureWriter(file, 44100.0, 1, 0, 0.0));
    ASSERT_TRUE(engine->recorder().activateCapture(1));
    {
        StalledPush stalled(engine->recorder(), 512);
        ASSERT_TRUE(stalled.held);

        const auto cpuBefore = tramelo::testing::threadCpuTime();
        // The discard is called directly, without a shutdown, so the time measured is that of the
        // discard alone.
        const auto result = engine->recorder().discardRecordingCapture();
        const auto cpu = tramelo::testing::threadCpuTime() - cpuBefore;
        EXPECT_LT(cpu * 4, std::chrono::milliseconds(RecordingCapture::pushDrainLimitMs))
            << "the message thread waited for the push";
        EXPECT_FALSE(result.success);
        EXPECT_FALSE(file.exists());
        std::vector<std::string> left;
        for (const auto& entry : std::filesystem::directory_iterator(staging.path()))
            left.push_back(entry.path().filename().string());
        // One file left, under its discarded name: the rename has been done, and the removal still
        // waits for the push.
        ASSERT_EQ(left.size(), 1u) << "torn down under the push";
        EXPECT_TRUE(tramelo::isDiscardedTakeName(left.front())) << left.front();
        stalled.release();
    }
    // Both have to come true: the file is removed and the threads are back to their first number,
    // which shows that the teardown thread has ended too.
    EXPECT_TRUE(pumpUntil([&] {
        return std::filesystem::is_empty(staging.path()) && tramelo::testing::runningThreads() == threadsBefore;
    })) << "the take goes once the push has left";
}

TEST_F(JuceEngineRecordingTest, ThePushNeitherAllocatesNorLocks)
{
    if (! tramelo::testing::lockCountingAvailable())
        GTEST_SKIP() << "the sanitizers intercept the mutex functions; locks are not counted";
    // Every way a block can go: written in each input layout, refused for its
    // shape, dropped by a full FIFO.
    struct Case
    {
        const char* name;
        int channels;
        int start;
        int inputCount;
        int samples;
        int pushes;
        std::int64_t accepted;
        bool dropped;
        bool invalid;
    };
    // Three seconds at 48000 Hz are 144000 samples, against the 96000 that the FIFO holds for two.
    const int longerThanTheFifo = 3 * 48000;
    // The first two cases push 200 x 256 = 51200 samples, less than the 96000 of the FIFO, so they
    // fit even if the writer takes none. The third reads channel 1 of a single input, so its
    // blocks are both invalid and dropped. The last has a valid shape and only lacks room, so it
    // is dropped without being invalid.
    const Case cases[] = {
        { "stereo", 2, 0, 2, 256, 200, 200 * 256, false, false },
        { "mono of the second input", 1, 1, 2, 256, 200, 200 * 256, false, false },
        { "fewer inputs than the take reads", 1, 1, 1, 256, 20, 0, true, true },
        { "longer than the FIFO holds", 1, 0, 2, longerThanTheFifo, 2, 0, true, false },
    };
    // Allocated once and long enough for every case, before the counting begins, so the buffer
    // itself never shows in the counts.
    juce::AudioBuffer<float> block(2, longerThanTheFifo);
    for (int i = 0; i < block.getNumSamples(); ++i)
        block.setSample(0, i, std::sin(0.1f * static_cast<float>(i)));
    block.copyFrom(1, 0, block, 0, 0, block.getNumSamples());

    int index = 0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const auto file = takeFile("push-" + std::to_string(index++) + ".wav");
        ASSERT_TRUE(engine->recorder().openCaptureWriter(file, 48000.0, c.channels, c.start, 0.0));
        ASSERT_TRUE(engine->recorder().activateCapture(1));
        tramelo::testing::resetCountedAllocations();
        tramelo::testing::resetCountedLocks();
        {
            // The counting covers the pushes alone: opening the writer before and finishing the
            // take after may allocate and lock.
            const tramelo::testing::ScopedAllocationCount allocations;
            const tramelo::testing::ScopedLockCount locks;
            for (int i = 0; i < c.pushes; ++i)
                engine->recorder().pushCaptureBlock(block.getArrayOfReadPointers(), c.inputCount, c.samples, -1,
                                                    10.0 * i);
        }
        EXPECT_EQ(tramelo::testing::countedAllocations(), 0);
        EXPECT_EQ(tramelo::testing::countedFrees(), 0);
        EXPECT_EQ(tramelo::testing::countedLocks(), 0);
        EXPECT_EQ(tramelo::testing::countedWaits(), 0);
        const auto result = finishQuietly();
        EXPECT_EQ(result.acceptedSamples, c.accepted);
        // A push longer than the FIFO is refused as a whole: nothing of it is accepted, not even
        // the part that would have fitted.
        EXPECT_EQ(result.droppedSamples > 0, c.dropped);
        EXPECT_EQ(result.invalidBlockCount > 0, c.invalid);
    }

    // The counters do see what the push must not do.
    tramelo::testing::resetCountedLocks();
    std::mutex planted;
    {
        const tramelo::testing::ScopedLockCount locks;
        const std::lock_guard<std::mutex> lock(planted);
    }
    EXPECT_EQ(tramelo::testing::countedLocks(), 1);
}

} // namespace
} // namespace tramelo_engine::testing

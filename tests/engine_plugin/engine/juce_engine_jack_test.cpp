/*
 * Runs the engine against a real JACK server that each test starts for itself, and checks
 * playback, a buffer size change and recording. The fixture picks a fresh server name, exports it
 * in JACK_DEFAULT_SERVER so that JACK clients of this process find that server, and only then
 * initialises the engine and selects the server's output. Teardown goes the other way round: the
 * engine leaves the JACK device before the server is stopped. The tests compare block and sample
 * counts with the wall clock, so their bounds leave room for scheduling.
 */
#include "tests/engine_plugin/engine/engine_test_support.h"
#include "tests/support/user_wide_lock.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

// POSIX has the program declare this itself; the spawned server gets the test's own environment
// through it.
extern char** environ;

namespace tramelo_engine::testing
{
namespace
{
// Compared with the name JUCE gives its JACK device type, so it must match that exactly.
constexpr const char* jackTypeName = "JACK";

// The first match in PATH order wins, and an empty string means not found. Relative and empty
// entries are passed over, since juce::File wants absolute paths.
juce::String findOnPath(const juce::String& program)
{
    const auto* path = std::getenv("PATH");
    juce::StringArray folders;
    folders.addTokens(path != nullptr ? juce::String(path) : juce::String("/usr/bin:/bin"), ":", {});
    for (const auto& folder : folders)
    {
        const auto candidate = juce::File::isAbsolutePath(folder) ? juce::File(folder).getChildFile(program) : juce::File();
        // The file check comes first because X_OK also succeeds on a directory that may be
        // searched.
        if (candidate.existsAsFile() && access(candidate.getFullPathName().toRawUTF8(), X_OK) == 0)
            return candidate.getFullPathName();
    }
    return {};
}

// A private JACK server on the dummy backend: its own server name, started
// from an argument vector and stopped by its own process id.
class DummyJackServer
{
public:
    bool start(const juce::String& jackd, const juce::String& serverName)
    {
        // The tests' expected values rest on this rate and period: change them here and the sums
        // below change too.
        const juce::StringArray args { jackd, "-n", serverName, "-d", "dummy", "-r", "48000", "-p", "256" };
        std::vector<std::string> storage;
        for (const auto& arg : args)
            storage.push_back(arg.toStdString());
        // Pointers are taken only once storage is complete: a later push_back could move the
        // strings and leave argv dangling.
        std::vector<char*> argv;
        for (auto& arg : storage)
            argv.push_back(arg.data());
        argv.push_back(nullptr);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        // Success means only that a process exists, not that the server accepts clients yet;
        // callers have to poll for that.
        const int result = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        // After a failed spawn the content of pid is unspecified, and stop() must not signal a
        // stray process.
        if (result != 0)
            pid = -1;
        return pid > 0;
    }

    bool isRunning() const
    {
        int status = 0;
        // waitpid answers 0 only while the child still runs. Once it has exited, the call reaps
        // it, and later calls get -1, so the answer stays false.
        return pid > 0 && waitpid(pid, &status, WNOHANG) == 0;
    }

    ~DummyJackServer() { stop(); }

    // Does nothing when no server was started or it was already stopped, so TearDown and the
    // destructor can both call it.
    void stop()
    {
        if (pid <= 0)
            return;
        kill(pid, SIGTERM);
        const auto deadline = juce::Time::getMillisecondCounter() + 5000;
        int status = 0;
        while (waitpid(pid, &status, WNOHANG) == 0)
        {
            if (juce::Time::getMillisecondCounter() >= deadline)
            {
                // SIGKILL cannot be caught, so the blocking wait after it ends and leaves no
                // zombie.
                kill(pid, SIGKILL);
                waitpid(pid, &status, 0);
                break;
            }
            juce::Thread::yield();
        }
        pid = -1;
    }

private:
    pid_t pid = -1;
};

// The manager keeps ownership of the returned type; null means it offers no JACK.
juce::AudioIODeviceType* jackType(juce::AudioDeviceManager& manager)
{
    for (auto* type : manager.getAvailableDeviceTypes())
        if (type->getTypeName() == jackTypeName)
            return type;
    return nullptr;
}

class JuceEngineJackTest : public EngineTest
{
protected:
    void TearDown() override
    {
        {
            const EngineLogCapture quiet;
            engine->pause();
            // Back to the virtual device before the server goes away.
            engine->getDeviceManager().setCurrentAudioDeviceType(VirtualAudioIODeviceType::typeName, true);
        }
        server.stop();
        // The variable and the device type hook belong to the whole process, so later tests would
        // inherit them.
        unsetenv("JACK_DEFAULT_SERVER");
        EngineAudioDeviceManager::setPlatformDeviceTypes({});
        EngineTest::TearDown();
    }

    // Starts a private dummy server and makes its output the engine's device;
    // skips where jackd is missing.
    void startServerAndSelectItsOutput()
    {
        const auto jackd = findOnPath("jackd");
        if (jackd.isEmpty())
            GTEST_SKIP() << "jackd is not installed (scripts/setup installs jackd2); skipping the JACK real-time test";

        const auto serverName = "tramelo-test-" + juce::String(getpid()) + "-"
                              + juce::String(juce::Random::getSystemRandom().nextInt64());
        setenv("JACK_DEFAULT_SERVER", serverName.toRawUTF8(), 1);
        ASSERT_TRUE(server.start(jackd, serverName));

        // Asked for the virtual device, the engine leaves JACK out of JUCE's
        // own list; this machine offers it explicitly.
        EngineAudioDeviceManager::setPlatformDeviceTypes([](juce::OwnedArray<juce::AudioIODeviceType>& types) {
            types.add(juce::AudioIODeviceType::createAudioIODeviceType_JACK());
        });
        initialiseQuietly();
        auto* type = jackType(engine->getDeviceManager());
        ASSERT_NE(type, nullptr) << "JUCE was built without JACK";
        juce::String output;
        ASSERT_TRUE(pumpUntil([&] {
            // A dead server ends the wait at once instead of using up the ten seconds; the
            // assertions below tell the two outcomes apart.
            if (! server.isRunning())
                return true;
            // Scanned again on each round, as the server may not take clients yet on the first
            // ones.
            type->scanForDevices();
            const auto names = type->getDeviceNames(false);
            output = names.isEmpty() ? juce::String() : names[type->getDefaultDeviceIndex(false)];
            return output.isNotEmpty();
        }, 10000));
        ASSERT_TRUE(server.isRunning()) << "jackd exited";
        ASSERT_TRUE(output.isNotEmpty());

        {
            const EngineLogCapture quiet;
            ASSERT_TRUE(engine->devices().selectOutputDevice(output));
        }
        ASSERT_EQ(engine->getDeviceManager().getCurrentAudioDeviceType(), jackTypeName);
        EXPECT_EQ(engine->devices().getHostSampleRate(), 48000.0);
    }

    // JACK names a client's notification socket by the client's name and the
    // user, not by the server: JUCE's device scan opens every client as
    // "JuceJackDummy", so two test processes scanning their own private
    // servers at once take each other's socket and one open fails.
    const ::tramelo::testing::UserWideLock clientNamesLock { "tramelo-jack-tests" };
    // Declared after the lock and so destroyed before it: the server is gone when another process
    // gets its turn.
    DummyJackServer server;
};

TEST_F(JuceEngineJackTest, PlaysInRealTimeOnTheDummyBackend)
{
    startServerAndSelectItsOutput();
    // A skip or fatal failure in the helper returns only from the helper, so the test has to stop
    // itself.
    if (::testing::Test::IsSkipped() || ::testing::Test::HasFatalFailure())
        return;
    ASSERT_TRUE(engine->play());
    ASSERT_TRUE(engine->devices().waitForAudioCallback(5000));

    const auto before = engine->getCallbackStatistics().count;
    const double start = juce::Time::getMillisecondCounterHiRes();
    pumpUntil([&] { return juce::Time::getMillisecondCounterHiRes() - start >= 1000.0; }, 2000);
    const auto counted = engine->getCallbackStatistics().count - before;
    const double elapsedSeconds = (juce::Time::getMillisecondCounterHiRes() - start) / 1000.0;

    // 48000 / 256 gives 187.5 blocks a second, so about 169 to 206 pass for one second.
    const double expected = elapsedSeconds * 48000.0 / 256.0;
    EXPECT_NEAR(static_cast<double>(counted), expected, expected * 0.1);
    EXPECT_NEAR(engine->getTransportSeconds(), elapsedSeconds, 0.25);
}

TEST_F(JuceEngineJackTest, PlayingGoesOnAfterTheServerChangesItsBufferSize)
{
    startServerAndSelectItsOutput();
    if (::testing::Test::IsSkipped() || ::testing::Test::HasFatalFailure())
        return;
    const auto bufsize = findOnPath("jack_bufsize");
    if (bufsize.isEmpty())
        GTEST_SKIP() << "jack_bufsize is not installed (scripts/setup installs jackd2)";
    ASSERT_TRUE(engine->play());
    ASSERT_TRUE(engine->devices().waitForAudioCallback(5000));

    // Asked by another program (a patchbay), the server renders longer
    // blocks from now on; JACK restarts no client for it.
    const EngineLogCapture quiet;
    juce::ChildProcess change;
    // The tool inherits JACK_DEFAULT_SERVER and so reaches the private server.
    ASSERT_TRUE(change.start(juce::StringArray { bufsize, "1024" }));
    ASSERT_TRUE(change.waitForProcessToFinish(10000));
    auto* device = engine->getDeviceManager().getCurrentAudioDevice();
    ASSERT_TRUE(pumpUntil([&] { return device->getCurrentBufferSizeSamples() == 1024; }));

    const double before = engine->getTransportSeconds();
    // 0.3 s is 14400 samples, about 14 blocks of 1024, so one late block is not enough to pass.
    EXPECT_TRUE(pumpUntil([&] { return engine->getTransportSeconds() >= before + 0.3; }))
        << "the transport stands still at " << engine->getTransportSeconds() << " s";
    EXPECT_EQ(engine->getCallbackStatistics().maxSamples, 1024);
}

TEST_F(JuceEngineJackTest, RecordsAVerifiedTakeFromTheDummyBackendsInputs)
{
    startServerAndSelectItsOutput();
    if (::testing::Test::IsSkipped() || ::testing::Test::HasFatalFailure())
        return;
    const auto file = juce::File::createTempFile(".wav");
    {
        const EngineLogCapture quiet;
        ASSERT_TRUE(engine->recorder().startRecording(file, 0, 2));
    }
    const double start = juce::Time::getMillisecondCounterHiRes();
    ASSERT_TRUE(engine->play());
    pumpUntil([&] { return juce::Time::getMillisecondCounterHiRes() - start >= 1000.0; }, 2000);
    engine->pause();
    // Read after the pause, so that an overlong wait counts towards the expected length as well.
    const double elapsedSeconds = (juce::Time::getMillisecondCounterHiRes() - start) / 1000.0;
    RecordingCaptureResult result;
    {
        const EngineLogCapture quiet;
        result = engine->recorder().finishRecordingCapture(false);
        engine->recorder().stopRecording();
    }

    EXPECT_EQ(result.diagnosticCode, "ok");
    EXPECT_EQ(result.actualSampleRate, 48000.0);
    EXPECT_EQ(result.channelCount, 2);
    // Samples are counted per channel: one second gives 48000, give or take 4800, while a sum over
    // both channels would fail.
    const double expected = elapsedSeconds * 48000.0;
    EXPECT_NEAR(static_cast<double>(result.acceptedSamples), expected, expected * 0.1);
    file.deleteFile();
}

} // namespace
} // namespace tramelo_engine::testing

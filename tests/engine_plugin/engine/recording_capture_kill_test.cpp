#include "engine_plugin/engine/recording_capture.h"
#include "tests/engine_plugin/engine/wav_read_back.h"
#include "tests/support/build_paths.h"
#include "tests/support/temporary_folder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace tramelo_engine
{
namespace
{
// A recording child that is killed, however the test ends.
class CaptureChild
{
public:
    // With mode "armed" the child only opens the take.
    bool start(const std::string& path, std::string mode = {})
    {
        std::string program = tramelo::testing::captureChildPath();
        std::string argument = path;
        char* argv[] = { program.data(), argument.data(), mode.empty() ? nullptr : mode.data(), nullptr };
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        const int failed = posix_spawn(&pid, argv[0], &actions, nullptr, argv, environ);
        posix_spawn_file_actions_destroy(&actions);
        if (failed != 0)
            pid = -1;
        return pid > 0;
    }

    bool running() const
    {
        int status = 0;
        return pid > 0 && waitpid(pid, &status, WNOHANG) == 0;
    }

    // The child's wait status after SIGKILL.
    int kill9()
    {
        int status = 0;
        if (pid > 0)
        {
            ::kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            pid = -1;
        }
        return status;
    }

    ~CaptureChild() { kill9(); }

private:
    pid_t pid = -1;
};

TEST(RecordingCaptureKillTest, AKilledTakeLeavesAReadableFileUpToTheLastHeaderFlush)
{
    const tramelo::testing::TemporaryFolder folder;
    const juce::File file((folder / "killed.wav").string());
    CaptureChild child;
    ASSERT_TRUE(child.start(file.getFullPathName().toStdString()));

    // A real process in real time: wait (bounded) until its header says more
    // than a second of audio is on disk.
    const int wanted = 48000 + 1;
    const auto deadline = juce::Time::getMillisecondCounter() + 15000;
    int seen = 0;
    while (seen < wanted && child.running() && juce::Time::getMillisecondCounter() < deadline)
    {
        const auto view = testing::readWav(file);
        seen = view.opened ? view.samples.getNumSamples() : 0;
        if (seen < wanted)
            juce::Thread::sleep(20);
    }
    ASSERT_TRUE(child.running()) << "the child ended by itself";
    ASSERT_GE(seen, wanted);
    const int status = child.kill9();
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGKILL);

    const auto view = testing::readWav(file);
    ASSERT_TRUE(view.opened);
    EXPECT_EQ(view.channels, 1);
    EXPECT_EQ(view.bits, 24);
    EXPECT_EQ(view.rate, 48000.0);
    ASSERT_GE(view.samples.getNumSamples(), seen);
    // Every sample the header covers is the tone (a sine obeys
    // s[i+2] = 2 cos(w) s[i+1] - s[i]); nothing is missing or torn.
    const double twoCos = 2.0 * std::cos(juce::MathConstants<double>::twoPi * 440.0 / 48000.0);
    const float* s = view.samples.getReadPointer(0);
    double worst = 0.0;
    for (int i = 0; i + 2 < view.samples.getNumSamples(); ++i)
        worst = std::max(worst, std::abs(s[i + 2] - (twoCos * s[i + 1] - s[i])));
    EXPECT_LT(worst, 1.0e-5);
    EXPECT_NEAR(view.samples.getMagnitude(0, 0, view.samples.getNumSamples()), 0.25, 1.0e-3);
}

// The writer is opened ahead of the take, and waits there until the user
// records: a process killed meanwhile leaves a take a reader opens, empty.
TEST(RecordingCaptureKillTest, ATakeKilledBeforeItStartedLeavesAnEmptyReadableFile)
{
    const tramelo::testing::TemporaryFolder folder;
    const juce::File file((folder / "armed.wav").string());
    const juce::File armed(file.getFullPathName() + ".armed");
    CaptureChild child;
    ASSERT_TRUE(child.start(file.getFullPathName().toStdString(), "armed"));
    const auto deadline = juce::Time::getMillisecondCounter() + 15000;
    while (! armed.exists() && child.running() && juce::Time::getMillisecondCounter() < deadline)
        juce::Thread::sleep(20);
    ASSERT_TRUE(armed.exists()) << "the child never opened its take";
    ASSERT_TRUE(WIFSIGNALED(child.kill9()));

    const auto view = testing::readWav(file);
    ASSERT_TRUE(view.opened);
    EXPECT_EQ(view.channels, 1);
    EXPECT_EQ(view.rate, 48000.0);
    EXPECT_EQ(view.samples.getNumSamples(), 0);
}

} // namespace
} // namespace tramelo_engine

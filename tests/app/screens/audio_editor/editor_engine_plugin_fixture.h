#pragma once

#include "app/screens/audio_editor/audio_editor_screen_state2.h"
#include "embedding/messenger_link.h"
#include "embedding/plugin_registrar_manager.h"
#include "tests/support/build_paths.h"
#include "tests/support/task_loop_fixture.h"
#include "tests/support/virtual_audio_request.h"
#include "tramelo_engine/platform_capabilities.h"
#include "tramelo_engine/tramelo_engine.h"
#include "tests/app/core/scoped_environment.h"
#include "tests/app/screens/audio_editor/audio_editor_screen_state2_test_access.h"
#include "tests/app/screens/audio_editor/editor_service_doubles.h"
#include "tests/engine_plugin/engine/audio_test_files.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <filesystem>
#include <functional>
#include <memory>

namespace tramelo::testing
{

// The editor state against the real engine plug-in, loaded as the host
// loads it, on the virtual audio device.
class EditorOnTheEngineTest : public TaskLoopTest
{
protected:
    void SetUp() override
    {
        TaskLoopTest::SetUp();
        requestVirtualAudioDevice();
        static void* library = dlopen(enginePluginPath(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(library, nullptr) << dlerror();
        using RegisterFunction = void (*)(TrameloDesktopPluginRegistrarRef);
        const auto registerPlugin =
            reinterpret_cast<RegisterFunction>(dlsym(library, "TrameloEnginePluginCApiRegisterWithRegistrar"));
        ASSERT_NE(registerPlugin, nullptr);
        handle = embedding::PluginRegistrarManager::getInstance().createHandle(link->platform());
        registerPlugin(handle);
        TrameloEngine::attach(link->application());
        ASSERT_TRUE(finish(TrameloEngine::initialise()).value());
        // The engine outlives a shutdown in the process: a loop an earlier test
        // set would still wrap this test's playback. A project load clears it;
        // these tests load none.
        ASSERT_TRUE(finish(TrameloEngine::setLoopRegion(false, 0.0, 0.0)).succeeded());
        // The editor takes the capabilities cached for the whole process, which
        // an earlier test's fake engine may have set (no plug-in hosting, and
        // every scan answered at once with nothing): asked of this engine
        // first, as the editor's start asks its session's engine.
        ASSERT_TRUE(finish(PlatformCapabilities::refresh()).value().externalPluginHosting);
        auto services = testing::editorServiceDoubles();
        services.nowMicros = [] { return std::int64_t { 1700000000000000 }; };
        services.popEditorRoute = [this] { ++routePops; };
        state = std::make_unique<AudioEditorScreenState2>(std::move(services), testing::unansweredDialogs());
    }

    void TearDown() override
    {
        state.reset();
        if (handle != nullptr)
        {
            finish(TrameloEngine::shutdown());
            TrameloEngine::attach({});
            embedding::PluginRegistrarManager::getInstance().releaseHandle(handle);
        }
        link.reset();
        TaskLoopTest::TearDown();
    }

    // Writes a generated stereo WAV and places it on the row at 0 ms.
    void addGeneratedClip(const std::filesystem::path& file, std::int64_t row, int frames, double sampleRate,
                          const std::function<float(int channel, int frame)>& value)
    {
        ASSERT_TRUE(tramelo_engine::testing::writeTestWav(juce::File(file.string()), 2, frames, sampleRate, value));
        AudioEditorScreenState2TestAccess::AudioClipAdd add;
        add.file = file;
        add.rowIndex = row;
        add.startMs = 0.0;
        add.startWaveform = false;
        ASSERT_TRUE(finish(AudioEditorScreenState2TestAccess::addAudioTrackFromProjectFile(*state, std::move(add))).succeeded());
    }

    // Makes the newest undo step the one a reopened project reads back from
    // the saved history (the record a save writes), alone in the history;
    // false when the step has no saved form (the history is left as it was).
    bool replaceLastStepByItsSavedForm()
    {
        auto& history = state->undoManager();
        const auto saved = history.persistableUndoRecords();
        const auto newest = history.undoHistoryNewestFirst();
        if (saved.empty() || newest.empty() || saved.back()->id != newest.front().id)
            return false;
        auto read = state->undo().actionFromPersistedCommand(*saved.back()->command, "restored");
        EXPECT_NE(read, nullptr);
        history.clear();
        EXPECT_TRUE(finish(history.addWithoutExecute(std::move(read))).succeeded());
        return true;
    }

    // Waits for the condition while the loop runs and display frames are drawn.
    bool playUntil(const std::function<bool()>& condition, int limitMilliseconds = 10'000)
    {
        return pumpUntil(
            [&] {
                testing::editorFrames().frame();
                return condition();
            },
            limitMilliseconds);
    }

    std::unique_ptr<embedding::MessengerLink> link = std::make_unique<embedding::MessengerLink>();
    TrameloDesktopPluginRegistrarRef handle = nullptr;
    std::unique_ptr<AudioEditorScreenState2> state;
    // How often the editor popped its route.
    int routePops = 0;
};

} // namespace tramelo::testing

#pragma once

// The editor on the real engine plug-in and the virtual device with two rows
// and two clips from generated tones, judged by what the rows' meters hear:
// A, 2 s on row 0 at 1 s; B, 0.5 s on row 1 at 1 s.

#include "tests/app/core/scoped_environment.h"
#include "tests/app/screens/audio_editor/audio_editor_screen_state2_test_access.h"
#include "tests/app/screens/audio_editor/editor_engine_plugin_fixture.h"
#include "tests/support/temporary_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace tramelo::testing
{

class ClipsOnTheEngineTest : public EditorOnTheEngineTest
{
protected:
    void SetUp() override
    {
        environment.set("XDG_CACHE_HOME", (temporary.path() / "cache").string());
        EditorOnTheEngineTest::SetUp();
        ASSERT_TRUE(finish(AudioEditorScreenState2TestAccess::reloadRowsFromEngine(*state, false)).succeeded());
        while (state->project().rows.size() < 2)
            ASSERT_TRUE(finish(AudioEditorScreenState2TestAccess::addRow(*state)).value());
        // A: 2 s on row 0 at 1 s; B: 0.5 s on row 1 at 1 s.
        addTone("a.wav", 0, 1000, 2 * 44'100);
        addTone("b.wav", 1, 1000, 44'100 / 2);
        ASSERT_TRUE(finish(TrameloEngine::setRowMetersEnabled(true)).succeeded());
    }

    void TearDown() override
    {
        if (state != nullptr)
        {
            if (state->clips().loopPreview().running())
                finish(state->clips().loopPreview().stopClipLoopPreview());
            if (state->fields().transport.isPlaying)
                finish(state->transport().pausePlayback());
        }
        EditorOnTheEngineTest::TearDown();
    }

    void addTone(const char* name, std::int64_t row, double startMs, int frames)
    {
        const auto file = temporary.path() / name;
        ASSERT_TRUE(tramelo_engine::testing::writeTestWav(juce::File(file.string()), 2, frames, 44'100.0, [](int, int frame) {
            return 0.25f * std::sin(static_cast<float>(frame) * 0.03f);
        }));
        AudioEditorScreenState2TestAccess::AudioClipAdd add;
        add.file = file;
        add.rowIndex = row;
        add.startMs = startMs;
        add.startWaveform = false;
        ASSERT_TRUE(finish(AudioEditorScreenState2TestAccess::addAudioTrackFromProjectFile(*state, std::move(add))).succeeded());
    }

    double rowLevel(std::int64_t row)
    {
        const auto values = finish(TrameloEngine::getRowMeterValues(row)).value();
        return values.empty() ? 0.0 : *std::max_element(values.begin(), values.end());
    }

    double engineSeconds() { return finish(TrameloEngine::getTransportSeconds()).value(); }

    // Plays from the position until the engine passes `untilSec`; answers
    // the loudest the row was meanwhile. The row's held peak has fallen below
    // quiet before it starts (the tone peaks at 0.25).
    static constexpr double quiet = 0.02;
    double loudestWhilePlaying(std::int64_t row, double fromSec, double untilSec)
    {
        playFromQuiet(row, fromSec);
        double loudest = 0.0;
        EXPECT_TRUE(playUntil([&] {
            loudest = std::max(loudest, rowLevel(row));
            return engineSeconds() >= untilSec;
        }));
        EXPECT_TRUE(finish(TrameloEngine::pause()).succeeded());
        return loudest;
    }

    // Whether the row's level passes `level` while the engine plays the
    // window over and over. A busy machine may hold the polls back past a
    // window played once and read only the silence after it; looped, the
    // window sounds until it is heard, and the wait's limit only fails.
    bool heardWhilePlaying(std::int64_t row, double fromSec, double untilSec, double level = 0.1)
    {
        EXPECT_TRUE(finish(TrameloEngine::setLoopRegion(true, fromSec, untilSec)).succeeded());
        playFromQuiet(row, fromSec);
        const bool heard = playUntil([&] { return rowLevel(row) > level; });
        EXPECT_TRUE(finish(TrameloEngine::pause()).succeeded());
        EXPECT_TRUE(finish(TrameloEngine::setLoopRegion(false, 0.0, 0.0)).succeeded());
        return heard;
    }

    TemporaryFolder temporary;
    ScopedEnvironment environment;

private:
    // Starts the engine at fromSec once the row's held peak has fallen below quiet.
    void playFromQuiet(std::int64_t row, double fromSec)
    {
        // The editor's meter polling switches the rows' meters off when it stops.
        EXPECT_TRUE(finish(TrameloEngine::setRowMetersEnabled(true)).succeeded());
        EXPECT_TRUE(playUntil([&] { return rowLevel(row) < quiet; }));
        EXPECT_TRUE(finish(TrameloEngine::setTransportSeconds(fromSec)).succeeded());
        EXPECT_TRUE(finish(TrameloEngine::play()).value());
    }
};

} // namespace tramelo::testing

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
#include <functional>
#include <optional>
#include <vector>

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

    static constexpr double quiet = 0.02;

    // The loudest the row's meter read while the engine played the window over
    // and over, once the readings prove it stayed below quiet throughout (or a
    // reading inside the window was not quiet). The row's meter has fallen
    // below quiet before the window starts (the tone peaks at 0.25).
    double loudestWhilePlaying(std::int64_t row, double fromSec, double untilSec)
    {
        double loudest = 0.0;
        playLooped(row, fromSec, untilSec, [&] {
            loudest = loudestOverLoopedWindow([&] { return rowLevel(row); }, rowMeterKept, fromSec, untilSec, untilSec);
        });
        return loudest;
    }

    // Whether the row's level passes `level` while the engine plays the
    // window over and over. A busy machine may hold the polls back past a
    // window played once and read only the silence after it; looped, the
    // window sounds until it is heard, and the wait's limit only fails.
    bool heardWhilePlaying(std::int64_t row, double fromSec, double untilSec, double level = 0.1)
    {
        bool heard = false;
        playLooped(row, fromSec, untilSec, [&] { heard = playUntil([&] { return rowLevel(row) > level; }); });
        return heard;
    }

    // The smoothed meters keep at least this much of their value over each
    // of the engine's blocks (the rows' keep 82 %, the master's 75 %).
    static constexpr double rowMeterKept = 0.8;
    static constexpr double masterMeterKept = 0.7;

    // Watches the window [fromSec, untilSec) while the engine plays it from
    // fromSec over and over, and answers the loudest level read at a position
    // inside it. Polls a busy machine holds back see only some of it, so
    // quiet counts only once every moment of it has been watched: a smoothed
    // meter falls by at most a known share per block, so a low reading proves
    // it was below quiet for as many blocks back as it could have taken to
    // fall that far. A level not quiet inside the window ends the watch; the
    // wait's limit only fails. Given the end of the engine's own loop, whose
    // laps follow on sample for sample, a reading early in a lap also answers
    // for the end of the lap before; otherwise each lap (a jump back to
    // fromSec) answers alone, and readings past the window watch its end.
    double loudestOverLoopedWindow(const std::function<double()>& level, double kept, double fromSec, double untilSec,
                                   std::optional<double> loopEndSec)
    {
        const auto diagnostics = finish(TrameloEngine::getEngineDiagnostics()).value();
        const double blockSec = static_cast<double>(diagnostics.bufferSize) / diagnostics.sampleRate;
        EXPECT_GT(blockSec, 0.0);
        const double windowSec = untilSec - fromSec;
        constexpr double binSec = 0.002;
        std::vector<bool> watched(static_cast<size_t>(std::ceil(windowSec / binSec - 1e-9)), false);
        // Marks the bins wholly inside [begin, end], counted from the lap's start.
        const auto watch = [&](double begin, double end) {
            for (size_t bin = 0; bin < watched.size(); ++bin)
            {
                const double binBegin = static_cast<double>(bin) * binSec;
                if (binBegin >= begin && std::min(binBegin + binSec, windowSec) <= end)
                    watched[bin] = true;
            }
        };
        double loudest = 0.0;
        int laps = 0;
        double lastPosition = fromSec;
        const auto callbackCount = [this] { return finish(TrameloEngine::getEngineDiagnostics()).value().realtimeCallbackCount; };
        double lastReading = 0.0;
        auto callbacksBeforeLastReading = diagnostics.realtimeCallbackCount;
        bool fellFaster = false;
        EXPECT_TRUE(playUntil([&] {
            // Counted from just before the position's read: counting from the
            // previous poll would charge the whole wait between polls to this
            // reading's span, and a busy machine's long cycles would prove nothing.
            const auto callbacks = callbackCount();
            const double position = engineSeconds();
            const double reading = level();
            const auto callbacksAfter = callbackCount();
            // Blocks the engine may have played between the position's read and
            // the level's, a block on either side for the order of its counts.
            const auto blocksBetween = static_cast<double>(callbacksAfter - callbacks + 2);
            // What the watch proves rests on the meter falling no faster than
            // that: a meter that fell faster since the last reading ends it.
            // (Tiny readings are left out: there rounding outweighs the share.)
            const auto blocksSinceLastReading = static_cast<double>(callbacksAfter - callbacksBeforeLastReading + 2);
            fellFaster = lastReading > 1e-6 && blocksSinceLastReading >= 2.0
                      && reading < lastReading * std::pow(kept, blocksSinceLastReading) * (1.0 - 1e-4);
            lastReading = reading;
            callbacksBeforeLastReading = callbacks;
            if (fellFaster)
                return true;
            if (position < fromSec || (loopEndSec.has_value() && position >= *loopEndSec) || blocksBetween < 2.0)
                return false;
            if (position < lastPosition)
                ++laps;
            lastPosition = position;
            if (position < untilSec)
                loudest = std::max(loudest, reading);
            if (loudest >= quiet)
                return true;
            // n blocks back the meter read at most reading / kept^n.
            const double blocksQuiet = std::log(quiet / std::max(reading, 1e-9)) / std::log(1.0 / kept);
            const double sinceLapStart = position - fromSec;
            const double earliest = sinceLapStart - (blocksQuiet - blocksBetween) * blockSec;
            // The block ending at the position may not be metered yet, and a
            // block's level answers for the audio it ends.
            const double latest = sinceLapStart - 2.0 * blockSec;
            watch(std::max(earliest, 0.0), latest);
            if (loopEndSec.has_value() && laps > 0)
            {
                const double lapSec = *loopEndSec - fromSec;
                watch(lapSec + std::max(earliest, -lapSec), lapSec + std::min(latest, 0.0));
            }
            return std::all_of(watched.begin(), watched.end(), [](bool bin) { return bin; });
        }));
        EXPECT_FALSE(fellFaster) << "the meter kept less than " << kept << " of its value over a block";
        return loudest;
    }

    TemporaryFolder temporary;
    ScopedEnvironment environment;

private:
    // Loops the window and plays it from its start, the row's meter quiet
    // first, while `during` runs; then pauses and ends the loop.
    void playLooped(std::int64_t row, double fromSec, double untilSec, const std::function<void()>& during)
    {
        EXPECT_TRUE(finish(TrameloEngine::setLoopRegion(true, fromSec, untilSec)).succeeded());
        playFromQuiet(row, fromSec);
        during();
        EXPECT_TRUE(finish(TrameloEngine::pause()).succeeded());
        EXPECT_TRUE(finish(TrameloEngine::setLoopRegion(false, 0.0, 0.0)).succeeded());
    }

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

#pragma once

// What the meters area is handed, as doubles a test sets and reads: the
// visibility flags, the hold maps, the lane, the highlighter, the automation
// checks and the notices. Time is the fake scheduler's.
#include "app/helpers/mix_change_highlighter.h"
#include "app/screens/audio_editor/meters/editor_meters.h"
#include "embedding/async/fake_scheduler.h"

#include <chrono>
#include <map>
#include <string>
#include <vector>

namespace tramelo::testing
{

struct EditorMeterDoubles
{
    explicit EditorMeterDoubles(async::FakeScheduler& fakeScheduler) : scheduler(fakeScheduler), highlighter(fakeScheduler) {}

    MeterPeakHolds::Store store() { return { heldDb, lastUpdate, freezeUntil }; }

    EditorMeters::Services services()
    {
        EditorMeters::Services s;
        s.isPlaying = [this] { return playing; };
        s.pianoRollMaximised = [this] { return pianoRollMaximised; };
        s.pitchEditorMaximised = [] { return false; };
        s.holdClock = [this] {
            return MeterPeakHolds::TimePoint(std::chrono::milliseconds(1'700'000'000'000) + scheduler.now());
        };
        s.closeMasterAutomationLane = [this] { ++laneCloses; };
        s.highlighter = [this]() -> MixChangeHighlighter& { return highlighter; };
        s.allowProjectMutation = [this] { return mayChangeProject; };
        s.rowCount = [this] { return projectRows; };
        s.showSmallNotice = [this](const std::string& text) { notices.push_back(text); };
        return s;
    }

    async::FakeScheduler& scheduler;
    bool playing = true;
    bool pianoRollMaximised = false;
    bool mayChangeProject = true;
    std::size_t projectRows = 2;
    int laneCloses = 0;
    std::vector<std::string> notices;
    std::map<std::int64_t, double> heldDb;
    std::map<std::int64_t, MeterPeakHolds::TimePoint> lastUpdate, freezeUntil;
    MixChangeHighlighter highlighter;
};

} // namespace tramelo::testing

#pragma once

#include "tests/runner/end_to_end_fixtures.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <vector>

namespace tramelo
{
namespace
{

// The editor's timeline in the real program, on a signed-in library.
class TimelineEndToEndTest : public SignedInLibraryTest
{
protected:
    // Where the map shows it now; the rail takes the presses over its thumb,
    // so the thumb itself is never the one a press reaches.
    std::optional<juce::Rectangle<int>> boundsOf(const std::string& id) const
    {
        const auto found = testing::findShown(testing::readComponentMap(mapFile()), withId(id));
        return found.has_value() ? std::optional(found->bounds) : std::nullopt;
    }

    // Waits until both have kept their place for a few of the map's looks.
    ::testing::AssertionResult awaitSteady(const std::vector<std::string>& ids, std::vector<juce::Rectangle<int>>& out)
    {
        std::vector<juce::Rectangle<int>> last;
        juce::uint32 since = 0;
        const bool steady = pumpUntil([&] {
            std::vector<juce::Rectangle<int>> now;
            for (const auto& id : ids)
                if (const auto b = boundsOf(id))
                    now.push_back(*b);
            if (now.size() != ids.size() || now != last)
            {
                last = now;
                since = juce::Time::getMillisecondCounter();
                return false;
            }
            return juce::Time::getMillisecondCounter() - since >= 300;
        }, stepLimitMs);
        out = last;
        if (steady)
            return ::testing::AssertionSuccess();
        leaveScreenForAPerson();
        return ::testing::AssertionFailure() << "the rows and the rail never settled";
    }

    // Waits until done holds while the top keeps rising, each rise within a
    // step's limit: a drag's auto-scroll moves the rows a step a turn of its
    // timer, and on a loaded machine each turn takes as long as it needs.
    ::testing::AssertionResult awaitWhileRising(const std::function<bool()>& done, const std::function<std::optional<int>()>& top)
    {
        for (auto last = top();;)
        {
            std::optional<int> now;
            const bool rose = pumpUntil([&] {
                now = top();
                return done() || (now.has_value() && (! last.has_value() || *now < *last));
            }, stepLimitMs);
            if (! rose)
            {
                leaveScreenForAPerson();
                return ::testing::AssertionFailure() << "it stopped rising at " << (last.has_value() ? std::to_string(*last) : "no place");
            }
            if (done())
                return ::testing::AssertionSuccess();
            last = now;
        }
    }

    juce::Colour screenPixel(juce::Point<int> at) const
    {
        const auto image = xvfb.captureScreen({ at.x, at.y, 1, 1 });
        return image.isNull() ? juce::Colour() : image.getPixelAt(0, 0);
    }

    // A canvas point on the first row's lane, between grid lines (every 50 px
    // at 0.1 px per ms), below a clip's name pill.
    static juce::Point<int> onFirstLane(juce::Rectangle<int> canvas, int x) { return { canvas.getX() + x, canvas.getY() + 60 }; }

    // A project whose first row holds a clip at 1000 ms (x 100 on the canvas
    // at 0.1 px per ms) opened, the clip drawn before anything presses it:
    // below its name pill, above its waveform. The canvas's bounds.
    ::testing::AssertionResult openWithItsFirstClipDrawn(const std::string& project, int rows, juce::Rectangle<int>& canvas)
    {
        std::vector<juce::Rectangle<int>> steady;
        if (auto opened = openLoaded(project, rows, steady); ! opened)
            return opened;
        canvas = steady[0];
        const auto inClip = onFirstLane(canvas, 125).translated(0, -20);
        if (! pumpUntil([&] { return screenPixel(inClip) == juce::Colour(0xFF6A7A89); }, stepLimitMs))
            return ::testing::AssertionFailure() << "no clip at its time; found " << screenPixel(inClip).toDisplayString(true);
        return ::testing::AssertionSuccess();
    }

    // Until the first row shows a clip at every x of at and none at the xs of
    // notAt, each read against the lane far right of the clips (selecting the
    // row tints it); the screen is kept when it never does.
    bool firstLaneShows(juce::Rectangle<int> canvas, std::vector<int> at, std::vector<int> notAt)
    {
        const auto clipAt = [&](int x) { return screenPixel(onFirstLane(canvas, x)) != screenPixel(onFirstLane(canvas, 925)); };
        const bool shown = pumpUntil([&] {
            return std::all_of(at.begin(), at.end(), clipAt) && std::none_of(notAt.begin(), notAt.end(), clipAt);
        }, stepLimitMs);
        if (! shown)
            leaveScreenForAPerson();
        return shown;
    }

    // Two rows' lanes at the height below a clip's name pill and above its
    // waveform, between grid lines and clear of the handles a selected clip
    // draws beside its edges.
    struct TwoLanes
    {
        juce::Rectangle<int> canvas;
        int rowY[2] {};
        juce::Point<int> at(int x, int row) const { return { canvas.getX() + x, rowY[row] }; }
    };

    // Whether the row shows a clip at x, read against its lane far right of
    // the clips (selecting a clip tints its row).
    bool clipAt(const TwoLanes& lanes, int x, int row) const { return screenPixel(lanes.at(x, row)) != screenPixel(lanes.at(925, row)); }

    // A project of two rows, each with a 1000 ms clip at 1000 ms (x 100..200
    // at 0.1 px per ms), opened with both clips drawn and selected by a band;
    // beforeTheBand runs once the clips are drawn.
    ::testing::AssertionResult openWithTwoClipsBandSelected(const std::string& name, TwoLanes& lanes,
                                                            const std::function<::testing::AssertionResult()>& beforeTheBand = {})
    {
        const auto project = addProjectWithClips(name, { "Guitar", "Keys" }, { { 0, 1000, 1000 }, { 1, 1000, 1000 } });
        std::vector<juce::Rectangle<int>> steady;
        if (auto opened = openLoaded(project, 2, steady); ! opened)
            return opened;
        lanes.canvas = steady[0];
        lanes.rowY[0] = steady[1].getY() + 30;
        lanes.rowY[1] = steady[2].getY() + 30;
        for (int row = 0; row < 2; ++row)
            if (! pumpUntil([&] { return screenPixel(lanes.at(175, row)) == juce::Colour(0xFF6A7A89); }, stepLimitMs))
                return ::testing::AssertionFailure() << "no clip on row " << row << "; found " << screenPixel(lanes.at(175, row)).toDisplayString(true);
        if (beforeTheBand)
            if (auto done = beforeTheBand(); ! done)
                return done;
        if (! input.drag(lanes.at(50, 0), lanes.at(250, 1), 10))
            return ::testing::AssertionFailure() << "the band drag was not sent";
        if (! awaitShown(withId("selected_clip_popup")).has_value())
            return ::testing::AssertionFailure() << "the band selected no clips";
        return ::testing::AssertionSuccess();
    }

    // The first row's clip of the two selected ones held 2000 ms to the
    // right carries the second's along; Escape is pressed while they are
    // held (duringTheHold then runs) and the release drops both, each
    // saved at 3000 ms.
    ::testing::AssertionResult escapeDuringTheHeldDragOfBothThenDropThem(const std::string& name, const TwoLanes& lanes,
                                                                         const std::function<::testing::AssertionResult()>& duringTheHold)
    {
        const auto at = [&](int x, int row) { return lanes.at(x, row); };
        const auto bothAt = [&](int x, int away) {
            return [&, x, away] { return clipAt(lanes, x, 0) && clipAt(lanes, x, 1) && ! clipAt(lanes, away, 0) && ! clipAt(lanes, away, 1); };
        };
        if (! input.pressAndHold(at(150, 0)) || ! input.movePointerTo(at(250, 0)) || ! input.movePointerTo(at(350, 0)))
            return ::testing::AssertionFailure() << "the held drag was not sent";
        if (! pumpUntil(bothAt(375, 175), stepLimitMs))
        {
            leaveScreenForAPerson();
            return ::testing::AssertionFailure() << "the held clips do not follow the pointer";
        }
        if (! input.key("Escape"))
            return ::testing::AssertionFailure() << "Escape was not sent";
        if (auto held = duringTheHold(); ! held)
            return held;
        if (! input.releaseAt(at(350, 0)))
            return ::testing::AssertionFailure() << "the release was not sent";
        const bool moved = pumpUntil(bothAt(375, 175), stepLimitMs) && pumpUntil([&] {
            const auto tracks = savedTracks(name);
            return tracks.has_value() && tracks->size() == 2 && (*tracks)[0].value("offset", -1.0) == 3.0 && (*tracks)[1].value("offset", -1.0) == 3.0;
        }, stepLimitMs);
        if (moved)
            return ::testing::AssertionSuccess();
        leaveScreenForAPerson();
        return ::testing::AssertionFailure() << "the release did not move both clips 2000 ms";
    }

    // A row's header card as the map names it.
    static Match header(int row, const std::string& name)
    {
        return [row, name](const auto& c) { return c.id == "timeline_tablet_row_header_" + std::to_string(row) && c.title == "Track header " + name; };
    }

    // Keys' header of Morning Sketch held until it lifts; where the press
    // began and a spot on Drums' upper half to drag it to.
    struct HeldHeader
    {
        juce::Point<int> from;
        juce::Point<int> overDrums;
    };
    std::optional<HeldHeader> liftKeysHeader()
    {
        const auto keys = awaitShown(header(2, "Keys"));
        const auto drums = awaitShown(header(0, "Drums"));
        if (! keys.has_value() || ! drums.has_value())
            return std::nullopt;
        const auto from = keys->bounds.getTopLeft().translated(40, 20);
        if (! input.pressAndHold(from) || ! pumpUntil(shows(withId("timeline_row_drag_preview")), stepLimitMs))
            return std::nullopt;
        return HeldHeader { from, { from.x, drums->bounds.getY() + 8 } };
    }

    // A click on Bass after a header's release: once its panel shows, the
    // release was handled; the rows are still Drums, Bass, Keys.
    ::testing::AssertionResult rowsStayInTheirOrderAfterTheRelease()
    {
        const auto bass = awaitShown(header(1, "Bass"));
        if (! bass.has_value() || ! input.click(bass->bounds.getTopLeft().translated(60, 14))
            || ! pumpUntil(shows(withId("timeline_row_tab_panel_1")), stepLimitMs))
            return ::testing::AssertionFailure() << "Bass is no longer row 1";
        const auto map = testing::readComponentMap(mapFile());
        for (const auto& [row, name] : { std::pair(0, "Drums"), std::pair(1, "Bass"), std::pair(2, "Keys") })
            if (! testing::findShown(map, header(row, name)).has_value())
                return ::testing::AssertionFailure() << name << " is not row " << row;
        return ::testing::AssertionSuccess();
    }

    // "Morning Sketch" with Drums, Bass and Keys, opened from a signed-in library.
    ::testing::AssertionResult openMorningSketch()
    {
        const auto sketch = addProject("Morning Sketch", { "Drums", "Bass", "Keys" });
        launchSignedOutOrRestored();
        return signInAndOpen(sketch, header(0, "Drums"));
    }

    // A project of rows named "Row 1" to "Row <count>"; its id.
    std::string addNumberedRowsProject(const std::string& name, int count)
    {
        std::vector<std::string> rows;
        for (int i = 1; i <= count; ++i)
            rows.push_back("Row " + std::to_string(i));
        return addProject(name, rows);
    }

    // The row names the project's project.json holds now, in order.
    std::vector<std::string> savedRowNames(const std::string& project) const
    {
        std::vector<std::string> names;
        const auto document = savedDocument(project);
        if (document.is_object() && document.contains("rows") && document["rows"].is_array())
            for (const auto& row : document["rows"])
                names.push_back(row.value("name", std::string()));
        return names;
    }

    // Waits until Morning Sketch's project.json names these rows, in order.
    ::testing::AssertionResult savedRowNamesBecome(const std::vector<std::string>& wanted)
    {
        std::vector<std::string> names;
        const bool saved = pumpUntil([&] {
            names = savedRowNames("Morning Sketch");
            return names == wanted;
        }, stepLimitMs);
        if (saved)
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "project.json rows: " << ::testing::PrintToString(names);
    }

    // Waits until Morning Sketch's project.json holds these row gains.
    ::testing::AssertionResult savedRowGainsBecome(const std::vector<double>& wanted)
    {
        std::vector<double> gains;
        const bool saved = pumpUntil([&] {
            const auto document = savedDocument("Morning Sketch");
            gains.clear();
            if (document.is_object() && document.contains("rowStates") && document["rowStates"].is_array())
                for (const auto& state : document["rowStates"])
                    gains.push_back(state.value("gain", -1.0));
            return gains.size() == wanted.size()
                   && std::equal(gains.begin(), gains.end(), wanted.begin(), [](double a, double b) { return std::abs(a - b) < 1e-6; });
        }, stepLimitMs);
        if (saved)
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "project.json gains: " << ::testing::PrintToString(gains);
    }

    // A row header's gain readout says this; the text only draws, so it is looked up rather than waited on as a press target.
    bool headerReadoutSays(int row, const std::string& text) const
    {
        const auto readout = [row, text](const auto& c) {
            return c.id == "timeline_tablet_row_gain_readout_" + std::to_string(row) && c.title == text;
        };
        return testing::findShown(testing::readComponentMap(mapFile()), readout).has_value();
    }

    // The top bar's tool button shows this tool's label.
    std::function<bool()> toolButtonShows(const std::string& label) const
    {
        return [this, label] {
            const auto map = testing::readComponentMap(mapFile());
            const auto button = testing::findShown(map, withId("tablet_top_tool_button"));
            return button.has_value()
                   && testing::findShown(map, [&](const auto& c) { return c.title == label && button->bounds.contains(c.bounds.getCentre()); })
                          .has_value();
        };
    }

    // Signed in, the project opened from the library and loaded; its canvas and
    // its rows' header cards once they keep their place.
    ::testing::AssertionResult openLoaded(const std::string& project, int rows, std::vector<juce::Rectangle<int>>& steady)
    {
        printed = launchPrintingErrorsToAFile();
        if (auto opened = signInAndOpen(project, withId("timeline_canvas")); ! opened)
            return opened;
        return awaitLoadedAndSteady(1, rows, steady);
    }

    // The editor shows before its engine has the project, and edits wait for it:
    // the program printed its nth load.
    ::testing::AssertionResult awaitLoadedAndSteady(int times, int rows, std::vector<juce::Rectangle<int>>& steady)
    {
        const bool loaded = pumpUntil([&] {
            const auto text = printed.loadFileAsString();
            int found = 0;
            for (int at = text.indexOf("[ProjectLoadSummary] success=true"); at >= 0; at = text.indexOf(at + 1, "[ProjectLoadSummary] success=true"))
                ++found;
            return found >= times;
        }, stepLimitMs);
        if (! loaded)
            return ::testing::AssertionFailure() << "the project never loaded: " << printed.loadFileAsString();
        std::vector<std::string> ids { "timeline_canvas" };
        for (int row = 0; row < rows; ++row)
            ids.push_back("timeline_tablet_row_header_" + std::to_string(row));
        return awaitSteady(ids, steady);
    }

    // Back to the list, which is built again once the editor has saved and
    // closed (a project added meanwhile shows when the new tiles are there to
    // be pressed), and the project opened again: its nth load.
    ::testing::AssertionResult reopen(const std::string& project, const std::function<bool()>& saved, int times, int rows,
                                      std::vector<juce::Rectangle<int>>& steady)
    {
        const auto marker = addProject("Marker " + std::to_string(times), { "Vocals" });
        if (auto back = pressUntil(withId("audio_editor_back_button"), "Back", hides(withId("timeline_canvas"))); ! back)
            return back;
        if (! pumpUntil(saved, stepLimitMs))
            return ::testing::AssertionFailure() << "the project was not saved with the edit";
        if (! awaitShown(withId("device_project_" + marker)).has_value())
            return ::testing::AssertionFailure() << "the list was not built again after the editor closed";
        if (auto pressed = openProjectTile(project, "the project's tile again", withId("timeline_canvas")); ! pressed)
            return pressed;
        return awaitLoadedAndSteady(times, rows, steady);
    }

    // Control+Z reaches the editor once the timeline has the keys; the
    // confirmation shows when the step has been undone to its end.
    ::testing::AssertionResult undoWithControlZ(const std::string& step)
    {
        const auto timeline = [](const auto& c) { return c.id == "audio_canvas_timeline" && c.focused; };
        if (! pumpUntil(shows(timeline), stepLimitMs))
            return ::testing::AssertionFailure() << "the timeline never had the keys";
        if (! input.key("ctrl+z"))
            return ::testing::AssertionFailure() << "xdotool could not press Control+Z";
        if (pumpUntil(shows(withTitle("Undo: " + step)), stepLimitMs))
            return ::testing::AssertionSuccess();
        leaveScreenForAPerson();
        return ::testing::AssertionFailure() << "Control+Z showed no \"Undo: " << step << "\"";
    }

    // A library project's project.json; a file being written reads as no document yet.
    Json savedDocument(const std::string& name) const
    {
        return Json::parse(std::string(std::istreambuf_iterator<char>(std::ifstream(library / name / "project.json").rdbuf()), {}), nullptr, false);
    }

    // The tracks project.json holds now; none while it is being written.
    std::optional<Json> savedTracks(const std::string& name) const
    {
        const auto document = savedDocument(name);
        if (! document.is_object() || ! document.contains("tracks") || ! document["tracks"].is_array())
            return std::nullopt;
        return document["tracks"];
    }

    // A clip as project.json holds it now; null while it holds none of that id.
    Json savedClip(const std::string& name, const std::string& clipId) const
    {
        if (const auto tracks = savedTracks(name))
            for (const auto& track : *tracks)
                if (track.is_object() && track.value("clipId", "") == clipId)
                    return track;
        return Json();
    }

    // Two Clips (Guitar's from 1 s to 3 s, Keys' from 3 s to 4.5 s) opened
    // from the library with the first clip's options shown by a double click.
    ::testing::AssertionResult openTwoClipsWithTheFirstClipsOptions()
    {
        const auto project = addProjectWithClips("Two Clips", { "Guitar", "Keys" }, { { 0, 1000, 2000 }, { 1, 3000, 1500 } });
        launchSignedOutOrRestored();
        if (auto opened = signInAndOpen(project, withId("timeline_canvas")); ! opened)
            return opened;
        std::vector<juce::Rectangle<int>> steady;
        if (auto settled = awaitSteady({ "timeline_canvas" }, steady); ! settled)
            return settled;
        // The clip is drawn before it is pressed: below its name pill, above its waveform.
        const auto inFirstClip = juce::Point<int>(steady[0].getX() + 125, steady[0].getY() + 40);
        if (! pumpUntil([&] { return screenPixel(inFirstClip) == juce::Colour(0xFF6A7A89); }, stepLimitMs))
            return ::testing::AssertionFailure() << "the first clip never showed; found " << screenPixel(inFirstClip).toDisplayString(true);
        if (! input.doubleClick(inFirstClip))
            return ::testing::AssertionFailure() << "xdotool could not double-click the clip";
        if (! pumpUntil(shows(withId("tablet_clip_options_clip-1")), stepLimitMs))
            return ::testing::AssertionFailure() << "the double click opened no clip options";
        return ::testing::AssertionSuccess();
    }

    juce::File printed;
    static constexpr const char* thumbId = "editor_left_scrollbar_thumb";
    static constexpr const char* rowsId = "audio_canvas_timeline_rows_content";
};

} // namespace
} // namespace tramelo

/*
 * Drives a running tramelo process with pointer and key input on a virtual X display and judges it
 * from outside: by the component map it writes, the pixels on its screen and the project.json it
 * saves. A test writes its project into the library first, then launches the program, signs in and
 * opens the project, because the gestures need a laid-out timeline. The program works in its own
 * process, so results are mostly polled up to a step limit, and an ASSERT stops a test where later
 * steps would act on a state that was not reached. A test that runs through ends by sending
 * SIGTERM and expecting exit code 0.
 */
#include "tests/runner/timeline_end_to_end_fixture.h"

#include "embedding/common/gain_scale.h"

#include <algorithm>
#include <cmath>
#include <fstream>

namespace tramelo
{
namespace
{
// A row's saved whole-number field, or what a row that saves none reads; -1 when there is no such row.
std::int64_t savedRowField(const Json& document, std::size_t row, const char* field, std::int64_t unsaved)
{
    // The checks run left to right and stop at the first that fails, so the "rows" lookup on the
    // const document is made only when the key is there. The row is zero-based: with three rows,
    // row 2 is read and row 3 gives -1.
    if (! document.is_object() || ! document.contains("rows") || document["rows"].size() <= row)
        return -1;
    // A row that lacks the field gives the caller's fallback, not -1. With a fallback of 0, a poll
    // can tell a row without the field (0) from a document that has no such row (-1), so a wait
    // for 0 is not met by an unreadable project.
    return document["rows"][row].value(field, unsaved);
}

// Works on the three rows of the Morning Sketch project and adds a fourth from the footer. Rows
// are addressed by zero-based index and name together, so a header with the right name in the
// wrong place does not count.
TEST_F(TimelineEndToEndTest, TheHeadersNameEachRowWithItsKindAndAddAudioRowAddsTrackFour)
{
    ASSERT_TRUE(openMorningSketch());

    for (const auto& [row, name] : { std::pair(0, "Drums"), std::pair(1, "Bass"), std::pair(2, "Keys") })
    {
        // Waiting for the header first means the map already holds the row when the kind line is
        // looked up once, without a wait of its own.
        ASSERT_TRUE(awaitShown(header(row, name)).has_value()) << "no header for " << name;
        // The kind line only draws: the header takes the press, so it is looked up.
        const auto kind = testing::findShown(testing::readComponentMap(mapFile()), withId("timeline_tablet_row_kind_" + std::to_string(row)));
        ASSERT_TRUE(kind.has_value()) << name;
        EXPECT_EQ(kind->title, "Audio") << name;
    }
    // The new row has index 3, while its fallback name counts from one: three rows exist, so the
    // fourth is called Track 4.
    ASSERT_TRUE(pressUntil(withId("tablet_footer_add_audio_row_button"), "+ Audio Row", shows(header(3, "Track 4"))))
        << "no fourth row under its fallback name";
    testing::saveDebugPng(xvfb.captureScreen(juce::Rectangle<int>(0, 0, 1440, 900)), "timeline_header_column");

    ::kill(child, SIGTERM);
    // An empty optional does not equal one that holds 0, so an exit without a code fails here just
    // as a nonzero code does.
    EXPECT_EQ(awaitExit(), std::optional<int>(0));
}

// Runs three gestures on one opened project, so the later ones depend on the earlier: after the
// drag Bass has index 2 instead of 1, and the mute and gain steps use the new indices.
TEST_F(TimelineEndToEndTest, AHeldHeaderDragsItsRowAboveAnotherAndTheMixControlsAnswerPresses)
{
    ASSERT_TRUE(openMorningSketch());
    // Held until it lifts, then dragged onto Drums' upper half.
    const auto held = liftKeysHeader();
    ASSERT_TRUE(held.has_value()) << "the held header never lifted";
    // The pointer travels to the target while the button is still down, and the release then comes
    // at the same point. The drop place is thus settled by the motion before the button goes up.
    ASSERT_TRUE(input.movePointerTo(held->overDrums));
    ASSERT_TRUE(input.releaseAt(held->overDrums));
    // Keys goes from index 2 to 0 and pushes the others down by one: Drums, Bass, Keys becomes
    // Keys, Drums, Bass.
    for (const auto& [row, name] : { std::pair(0, "Keys"), std::pair(1, "Drums"), std::pair(2, "Bass") })
        ASSERT_TRUE(awaitShown(header(row, name)).has_value()) << name << " is not row " << row << " after the drag";

    // Drums' M: a press activates it, a second releases it.
    const auto drumsCard = awaitShown(header(1, "Drums"));
    ASSERT_TRUE(drumsCard.has_value());
    // The id "M" carries no row number, so the button is told apart by place: its centre must lie
    // inside Drums' card, whose bounds were read after the drag.
    const auto mute = testing::findShown(testing::readComponentMap(mapFile()), [&](const auto& c) {
        return c.id == "M" && drumsCard->bounds.contains(c.bounds.getCentre());
    });
    ASSERT_TRUE(mute.has_value());
    // The colour is sampled 4 px in from the button's left edge at half its height, away from the
    // centre where the clicks go. A button 20 px high at (100, 50) is read at (104, 60).
    const auto face = mute->bounds.getTopLeft().translated(4, mute->bounds.getHeight() / 2);
    // Taken before the first click, this colour is the reference for both checks below: the first
    // press must change it and the second must bring back exactly the same value.
    const auto released = screenPixel(face);
    ASSERT_TRUE(input.click(mute->bounds.getCentre()));
    EXPECT_TRUE(pumpUntil([&] { return screenPixel(face) != released; }, stepLimitMs)) << "M did not turn on";
    ASSERT_TRUE(input.click(mute->bounds.getCentre()));
    EXPECT_TRUE(pumpUntil([&] { return screenPixel(face) == released; }, stepLimitMs)) << "M did not turn off";

    // The far left of Bass's gain slider is -60 dB.
    const auto slider = boundsOf("timeline_tablet_row_gain_2");
    // Bass has index 2 here because the drag above moved Keys to the top. Moving or removing that
    // drag means changing this id and the readout's.
    ASSERT_TRUE(slider.has_value());
    ASSERT_TRUE(input.click({ slider->getX(), slider->getCentreY() }));
    // The readout only draws (the header takes its presses), so it is looked up.
    std::string readout;
    // The last reading is kept outside the lambda, so a failure prints what the readout said when
    // the wait ran out. A readout that is missing from the map clears it instead of leaving an
    // older value in the message.
    EXPECT_TRUE(pumpUntil([&] {
        const auto shown = testing::findShown(testing::readComponentMap(mapFile()), withId("timeline_tablet_row_gain_readout_2"));
        readout = shown.has_value() ? shown->title : std::string();
        return readout == "-60.0dB";
    }, stepLimitMs)) << "Bass's readout reads " << readout;
    testing::saveDebugPng(xvfb.captureScreen(juce::Rectangle<int>(0, 0, 1440, 900)), "timeline_header_gestures");

    // Leaving the editor saves the project.
    ASSERT_TRUE(pressUntil(withId("audio_editor_back_button"), "Back", hides(withId("audio_canvas_timeline"))));
    // The file is polled, not read once: the timeline being gone from the map does not say that
    // the project has been written yet.
    EXPECT_TRUE(savedRowNamesBecome({ "Keys", "Drums", "Bass" }));

    ::kill(child, SIGTERM);
    EXPECT_EQ(awaitExit(), std::optional<int>(0));
}

// Takes the input focus away through a second connection to the same X display while the header is
// held. The button stays down meanwhile, so the drag has to end because of the focus and not
// because of a release.
TEST_F(TimelineEndToEndTest, AHeldHeaderDragEndsWhenTheWindowLosesTheFocusAndItsLateReleaseMovesNoRow)
{
    ASSERT_TRUE(openMorningSketch());
    XConnection x(xvfb.getDisplayName());
    ASSERT_TRUE(x.isOpen());
    // The window is found by name on the display, and its id is what the focus is compared with
    // below.
    const auto window = x.findWindow("tramelo");
    ASSERT_TRUE(window.has_value());
    // The clicks that opened the project gave the window the focus.
    ASSERT_TRUE(pumpUntil([&] { return x.focusedWindow() == window->window; }, stepLimitMs)) << "the window never had the focus";

    // The lift comes after the focus check. A window that did not have the focus could not lose
    // it, and the step after this would then test nothing.
    const auto held = liftKeysHeader();
    ASSERT_TRUE(held.has_value()) << "the held header never lifted";
    x.moveFocusToRoot();
    // The preview's disappearance is awaited before the button is released; otherwise the release
    // could end the drag first and hide whether the focus loss did.
    EXPECT_TRUE(pumpUntil(hides(withId("timeline_row_drag_preview")), stepLimitMs)) << "the drag outlived the window's focus";
    // The release is made over Drums' upper half, the same spot where the drag test drops Keys
    // with success. A drag still alive would therefore move the row, and the order check would see
    // it.
    ASSERT_TRUE(input.releaseAt(held->overDrums));
    EXPECT_TRUE(rowsStayInTheirOrderAfterTheRelease());

    ::kill(child, SIGTERM);
    EXPECT_EQ(awaitExit(), std::optional<int>(0));
}

// Escape while a lifted header is dragged over another row drops the drag
// there: the release that follows moves no row.
TEST_F(TimelineEndToEndTest, EscapeDuringAHeldHeaderDragEndsItAndItsReleaseMovesNoRow)
{
    // The same project and the same lift as in the drag test are used, so the two differ in the
    // Escape sent between the move and the release.
    ASSERT_TRUE(openMorningSketch());
    const auto held = liftKeysHeader();
    ASSERT_TRUE(held.has_value()) << "the held header never lifted";
    // The pointer is brought over Drums before Escape, so that the later release falls where a
    // living drag would drop the row. Releasing over Keys' own place would leave the order
    // unchanged either way.
    ASSERT_TRUE(input.movePointerTo(held->overDrums));
    ASSERT_TRUE(input.key("Escape"));
    // The wait lies between the key and the release. Without it the button could go up before
    // Escape was handled, and the drop would count as an ordinary one.
    EXPECT_TRUE(pumpUntil(hides(withId("timeline_row_drag_preview")), stepLimitMs)) << "Escape left the header lifted";
    ASSERT_TRUE(input.releaseAt(held->overDrums));
    EXPECT_TRUE(rowsStayInTheirOrderAfterTheRelease());

    ::kill(child, SIGTERM);
    EXPECT_EQ(awaitExit(), std::optional<int>(0));
}

// Fourteen rows: a header held at the timeline's bottom edge carries the rows
// up under it until its own row has long left the view, and the release
// moves the row down there.
TEST_F(TimelineEndToEndTest, AHeaderHeldAtTheBottomEdgeScrollsTheRowsUnderItAndItsReleaseMovesTheRowFarDown)
{
    // The project is written before the launch, and the id returned here is what the sign-in
    // helper uses to find it in the list. Its rows are named from Row 1 at index 0 to Row 14 at
    // index 13.
    const auto longSet = addNumberedRowsProject("Long Set", 14);
    launchSignedOutOrRestored();
    ASSERT_TRUE(signInAndOpen(longSet, header(0, "Row 1")));
    const auto second = awaitShown(header(1, "Row 2"));
    const auto body = boundsOf("audio_canvas_timeline_body");
    // Both bounds are read while nothing moves. The body's rectangle is used again as the viewport
    // during the scroll, and second gives the place to press.
    ASSERT_TRUE(second.has_value() && body.has_value());

    const auto from = second->bounds.getTopLeft().translated(40, 20);
    ASSERT_TRUE(input.pressAndHold(from));
    // The hold has to last until the preview shows. A move made before that would be a move
    // without a lifted row, so the scroll at the edge would not be tested.
    ASSERT_TRUE(pumpUntil(shows(withId("timeline_row_drag_preview")), stepLimitMs)) << "the held header never lifted";
    // Only y changes from the press point: the pointer stays in the header column and stops 12 px
    // above the body's bottom edge. For a body that ends at 860 that is y 848.
    const juce::Point<int> nearTheBottom { from.x, body->getBottom() - 12 };
    ASSERT_TRUE(input.movePointerTo(nearTheBottom));
    // Row 14 must lie in the body with its whole rectangle, so a last row of which just a strip is
    // visible does not end the wait.
    const auto lastRowInView = [&] {
        const auto last = testing::findShown(testing::readComponentMap(mapFile()), header(13, "Row 14"));
        return last.has_value() && body->contains(last->bounds);
    };
    // The held row stays built out of view, rising with the rows.
    const auto heldRowTop = [&]() -> std::optional<int> {
        // An empty result stands for a held row missing from the map. Otherwise its top gets
        // smaller as the rows move up, and that is the progress the wait below looks at.
        const auto held = testing::findShown(testing::readComponentMap(mapFile()), header(1, "Row 2"));
        return held.has_value() ? std::optional(held->bounds.getY()) : std::nullopt;
    };
    // The scroll's length depends on fourteen rows and not on one reaction of the program, so this
    // wait is given the held row's top to follow in place of the fixed step limit the other waits
    // use.
    ASSERT_TRUE(awaitWhileRising(lastRowInView, heldRowTop)) << "the rows never scrolled to their end";
    // Rows at their end are not enough: the preview must still be there, because the release that
    // follows has to be a drop and not a plain button release.
    EXPECT_TRUE(testing::findShown(testing::readComponentMap(mapFile()), withId("timeline_row_drag_preview")).has_value())
        << "the drag ended on the way";
    // Released at the point where the pointer has rested all along; what has changed is the row
    // underneath it, so the drop lands far from where the row was lifted.
    ASSERT_TRUE(input.releaseAt(nearTheBottom));

    ASSERT_TRUE(pressUntil(withId("audio_editor_back_button"), "Back", hides(withId("audio_canvas_timeline"))));
    // Declared outside the wait so that the message, and the search below, use the list that was
    // read last.
    std::vector<std::string> saved;
    EXPECT_TRUE(pumpUntil([&] {
        saved = savedRowNames("Long Set");
        // Row 2 started at index 1. Row 3 at that index means Row 2 has left it, and the count of
        // 14, tested first, also keeps the index in range when the file gives a shorter or empty
        // list.
        return saved.size() == 14 && saved[1] == "Row 3";
    }, stepLimitMs)) << ::testing::PrintToString(saved);
    const auto moved = std::find(saved.begin(), saved.end(), "Row 2");
    // The exact landing place is left open. Index 10 is the eleventh of fourteen places, well away
    // from the index 1 the row came from.
    EXPECT_GE(moved - saved.begin(), 10) << "Row 2 lands among the last rows: " << ::testing::PrintToString(saved);

    ::kill(child, SIGTERM);
    EXPECT_EQ(awaitExit(), std::optional<int>(0));
}

// Goes through the row menu twice and a header tap once. The indices in the menu ids follow the
// current order, so Bass is renamed at index 1 and Keys is deleted at index 2 while the rows above
// them stay put.
TEST_F(TimelineEndToEndTest, TheRowMenuRenamesBassDeletesKeysWithoutAskingAndDrumsOpensItsVolumePanel)
{
    ASSERT_TRUE(openMorningSketch());
    const auto bass = awaitShown(header(1, "Bass"));
    ASSERT_TRUE(bass.has_value());
    ASSERT_TRUE(input.rightClick(bass->bounds.getCentre()));
    ASSERT_TRUE(awaitShown(withId("timeline_row_menu_sheet")).has_value()) << "a right-click on Bass opens no menu";
    testing::saveDebugPng(xvfb.captureScreen(juce::Rectangle<int>(0, 0, 1440, 900)), "timeline_row_menu");

    constexpr const char* fieldId = "timeline_name_dialog_field";
    ASSERT_TRUE(pressUntil(withId("timeline_row_menu_rename_1"), "Rename Row", shows(withId(fieldId))));
    // The field being visible does not mean it has the keyboard. Keys sent before it is focused
    // would go to whatever held the focus, so the typing waits for the focus flag in the map.
    ASSERT_TRUE(pumpUntil([&] {
        const auto field = testing::findShown(testing::readComponentMap(mapFile()), withId(fieldId));
        return field.has_value() && field->focused;
    }, stepLimitMs)) << "the name field never took the keyboard";
    // Control+A marks the old name, so the typed text replaces it instead of being added to it.
    // The chain stops at the first input that fails, and a half-typed name is then not confirmed.
    ASSERT_TRUE(input.key("ctrl+a") && input.type("Low End") && input.key("Return"));
    ASSERT_TRUE(awaitShown(header(1, "Low End")).has_value()) << "Bass was not renamed";

    const auto keys = awaitShown(header(2, "Keys"));
    ASSERT_TRUE(keys.has_value());
    ASSERT_TRUE(input.rightClick(keys->bounds.getCentre()));
    // Nothing is pressed between the menu item and the row's disappearance, which is how the test
    // sees that no question is asked. The Delete key on a focused row behaves differently and is
    // tested on its own further down.
    ASSERT_TRUE(pressUntil(withId("timeline_row_menu_delete_2"), "Delete Row", hides(header(2, "Keys"))));
    // One look without a wait: by the time the row is gone from the map, the menu that removed it
    // must be gone too.
    EXPECT_FALSE(testing::findShown(testing::readComponentMap(mapFile()), withId("timeline_row_menu_sheet")).has_value());

    // Drums is the focused row: a tap on its header opens it on Volume.
    ASSERT_TRUE(pressUntil(header(0, "Drums"), "Drums' header", shows(withId("timeline_volume_panel_gain_0"))));
    EXPECT_TRUE(awaitShown(withId("timeline_volume_panel_pan_0")).has_value());
    testing::saveDebugPng(xvfb.captureScreen(juce::Rectangle<int>(0, 0, 1440, 900)), "timeline_volume_panel");

    ASSERT_TRUE(pressUntil(withId("audio_editor_back_button"), "Back", hides(withId("audio_canvas_timeline"))));
    // Holds both edits at once: Bass under its new name and no third row.
    EXPECT_TRUE(savedRowNamesBecome({ "Drums", "Low End" }));

    ::kill(child, SIGTERM);
    EXPECT_EQ(awaitExit(), std::optional<int>(0));
}

// Makes two structural edits in a row and checks the saved order after the first, since the second
// picks its row by the index the first one leaves behind. The editor stays open, so the saves come
// without a press on Back.
TEST_F(TimelineEndToEndTest, TheRowMenuInsertsARowAboveAndMovesARowDownAndTheProjectSavesTheOrder)
{
    ASSERT_TRUE(openMorningSketch());

    const auto bass = awaitShown(header(1, "Bass"));
    ASSERT_TRUE(bass.has_value());
    ASSERT_TRUE(input.rightClick(bass->bounds.getCentre()));
    // The new row takes index 1 and Bass moves from 1 to 2, so Bass under its new index is the
    // sign that the insertion happened above it and not below.
    ASSERT_TRUE(pressUntil(withId("timeline_row_menu_insert_above_1"), "Insert Audio Row Above", shows(header(2, "Bass"))));
    // This is an ASSERT because the move below relies on the order: Drums is still at index 0, and
    // the unnamed row under it has become Track 4, the fourth row of the project.
    ASSERT_TRUE(savedRowNamesBecome({ "Drums", "Track 4", "Bass", "Keys" }));

    const auto drums = awaitShown(header(0, "Drums"));
    ASSERT_TRUE(drums.has_value());
    ASSERT_TRUE(input.rightClick(drums->bounds.getCentre()));
    // Drums trades places with the row below it, from index 0 to 1, and Track 4 comes to the top.
    ASSERT_TRUE(pressUntil(withId("timeline_row_menu_move_down_0"), "Move Down", shows(header(1, "Drums"))));
    EXPECT_TRUE(savedRowNamesBecome({ "Track 4", "Drums", "Bass", "Keys" }));

    ::kill(child, SIGTERM);
    EXPECT_EQ(awaitExit(), std::optional<int>(0));
}

// Judges the colour by the saved file and not by the screen: the press has succeeded once the
// row's saved value is above 0, and the undo once it is 0 again.
TEST_F(TimelineEndToEndTest, AColourChosenInTheRowMenuIsSavedOnTheRowAndOneUndoTakesItBack)
{
    ASSERT_TRUE(openMorningSketch());

    // A row without a colour saves none.
    const auto savedColour = [&](std::size_t row) { return savedRowField(savedDocument("Morning Sketch"), row, "color", 0); };
    const auto bass = awaitShown(header(1, "Bass"));
    // The menu item's id names the row and then the choice, both from zero, so
    // row_color_choice_1_2 is the third colour for Bass. Its row index has to agree with the
    // header that is right-clicked.
    ASSERT_TRUE(bass.has_value());
    ASSERT_TRUE(input.rightClick(bass->bounds.getCentre()));
    ASSERT_TRUE(pressUntil(withId("row_color_choice_1_2"), "the third colour", [&] { return savedColour(1) > 0; }))
        << "Bass's saved colour is " << savedColour(1);
    // The comparison with 0 also says that the row was found, since a missing row would give -1.
    EXPECT_EQ(savedColour(0), 0) << "Drums keeps its colour";

    // One Control+Z follows one choice. If the choice had been recorded as several steps, the
    // saved colour would not be back at 0 after a single undo.
    ASSERT_TRUE(input.key("ctrl+z"));
    EXPECT_TRUE(pumpUntil([&] { return savedColour(1) == 0; }, stepLimitMs)) << "after the undo Bass's colour is " << savedColour(1);

    ::kill(child, SIGTERM);
    EXPECT_EQ(awaitExit(), std::optional<int>(0));
}

// The icon that is picked depends on the one already saved, so the wait for the saved value cannot
// be met before the press has done its work.
TEST_F(TimelineEndToEndTest, AnIconPickedFromTheRowMenusPickerIsSavedOnTheRowAndOneUndoTakesItBack)
{
    ASSERT_TRUE(openMorningSketch());

    // A row without an icon reads the first.
    const auto savedIcon = [&](std::size_t row) { return savedRowField(savedDocument("Morning Sketch"), row, "iconId", 0); };
    const auto before = savedIcon(1);
    // A result of -1 means that the document or the row could not be read. Going on would compare
    // the undo with a value that belongs to no row.
    ASSERT_GE(before, 0) << "no saved project";
    // A row that reads 0 gets icon 3, and a row that already has 3 gets 4. In both cases the
    // picked icon differs from the one before.
    const auto picked = before == 3 ? 4 : 3;
    const auto bass = awaitShown(header(1, "Bass"));
    ASSERT_TRUE(bass.has_value());
    ASSERT_TRUE(input.rightClick(bass->bounds.getCentre()));
    ASSERT_TRUE(pressUntil(withId("timeline_row_menu_icon_1"), "Choose Icon", shows(withId("timeline_icon_picker"))));
    const auto cell = "timeline_icon_picker_" + std::to_string(picked);
    ASSERT_TRUE(pressUntil(withId(cell), "an icon", [&] { return savedIcon(1) == picked; })) << "Bass's saved icon is " << savedIcon(1);
    // The save and the closing of the picker are checked apart, because the icon may reach the
    // file while the picker is still on the screen.
    EXPECT_TRUE(pumpUntil(hides(withId("timeline_icon_picker")), stepLimitMs)) << "the picker stayed open";

    ASSERT_TRUE(input.key("ctrl+z"));
    // The undo is compared with the icon read at the start and not with a fixed 0, so the test
    // holds whatever icon the project gives Bass.
    EXPECT_TRUE(pumpUntil([&] { return savedIcon(1) == before; }, stepLimitMs)) << "after the undo Bass's icon is " << savedIcon(1);

    ::kill(child, SIGTERM);
    EXPECT_EQ(awaitExit(), std::optional<int>(0));
}

// Opens a field from the header's readout, types decibels into it and then looks in two places:
// the header, which shows decibels, and the file, which holds the gain on another scale.
TEST_F(TimelineEndToEndTest, AGainTypedIntoAHeadersReadoutShowsThereAndTheSavedProjectKeepsIt)
{
    ASSERT_TRUE(openMorningSketch());

    constexpr const char* field = "tablet_header_gain_db_field";
    // The component pressed here, gain_value, is not the gain_readout that other tests look up:
    // that one just draws, while this one takes presses and opens the field.
    ASSERT_TRUE(pressUntil(withId("timeline_tablet_row_gain_value_1"), "Bass's gain readout", shows(withId(field))));
    ASSERT_TRUE(typeInto(withId(field), "the gain field", "-6"));
    // The field's disappearance marks the typed text as taken. Reading the header before that
    // could still find the old gain.
    ASSERT_TRUE(pressUntil(withId("tablet_header_gain_db_apply"), "Apply", hides(withId(field))));
    ASSERT_TRUE(pumpUntil([&] { return headerReadoutSays(1, "-6.0dB"); }, stepLimitMs)) << "Bass's readout does not show the typed gain";

    // The list is in row order: Drums, Bass, Keys. The saved number is not in decibels, so the
    // expected one is converted, while the untouched rows keep 2.0.
    EXPECT_TRUE(savedRowGainsBecome({ 2.0, decibelsToGainUi(-6.0), 2.0 })) << "the other rows keep theirs";

    ::kill(child, SIGTERM);
    EXPECT_EQ(awaitExit(), std::optional<int>(0));
}

// Presses the minus button four times and follows the header after each press, so one press has
// taken effect before the next is made. That matters for the undo at the end, which must take back
// a single press.
TEST_F(TimelineEndToEndTest, TheMixTabsStepButtonsSetARowsGainThatTheHeaderShowsTheProjectSavesAndUndoTakesBack)
{
    ASSERT_TRUE(openMorningSketch());

    juce::Rectangle<int> card;
    ASSERT_TRUE(expandDrumsMixCard(card));
    // The step button's id is shared by several sliders. Two limits single out the one wanted: it
    // lies inside Drums' card, and its top is above the card's middle, where the gain slider is
    // and the pan slider is not.
    const auto minus = [area = card](const auto& c) {
        return c.id == "slider_step_minus" && area.contains(c.bounds) && c.bounds.getY() < area.getCentreY();
    };
    // Four quarter-decibel steps down; the readout rounds the odd ones either way.
    std::string before = "0.0dB";
    // Starting from 0.0dB the presses reach -0.25, -0.5, -0.75 and -1.0. The second and fourth
    // must read exactly -0.5dB and -1.0dB; the first and third just have to differ from the
    // reading before, since a readout with one decimal cannot show them exactly.
    for (const auto* reading : { "", "-0.5dB", "", "-1.0dB" })
    {
        const std::string wanted = reading;
        ASSERT_TRUE(pressUntil(minus, "the gain's minus", [&] {
            return wanted.empty() ? ! headerReadoutSays(0, before) : headerReadoutSays(0, wanted);
        })) << "after " << before;
        before = wanted;
    }

    // Four steps of 0.25 make 1.0 dB for Drums. The other rows stay at 2.0, the saved gain that
    // goes with a readout of 0.0dB.
    EXPECT_TRUE(savedRowGainsBecome({ decibelsToGainUi(-1.0), 2.0, 2.0 }));

    ASSERT_TRUE(input.key("ctrl+z"));
    // The file shows the finer value that the header rounds: one step back from -1.0 is -0.75, so
    // the presses were not merged into a single undo step.
    EXPECT_TRUE(savedRowGainsBecome({ decibelsToGainUi(-0.75), 2.0, 2.0 })) << "one undo takes back one step";
    // The header is checked just for leaving -1.0dB, because -0.75 may be shown rounded to either
    // side.
    EXPECT_TRUE(pumpUntil([&] { return ! headerReadoutSays(0, "-1.0dB"); }, stepLimitMs));

    ::kill(child, SIGTERM);
    EXPECT_EQ(awaitExit(), std::optional<int>(0));
}

// The readouts of a mix card's sliders open their adjust dialogs: a typed
// gain and a typed pan each reach the row, the header and the saved project,
// and one undo takes the pan back.
TEST_F(TimelineEndToEndTest, AGainAndAPanTypedIntoTheMixCardsDialogsAreSavedAndUndoTakesThePanBack)
{
    // Gain and pan are typed in this order on purpose: the last edit is the pan, so one undo has
    // to take the pan back and leave the gain alone.
    ASSERT_TRUE(openMorningSketch());

    juce::Rectangle<int> card;
    ASSERT_TRUE(expandDrumsMixCard(card));
    // The gain's readout is on the card's upper half, the pan's on its lower.
    const auto readout = [area = card](bool upper) {
        // Comparing the position test with upper lets one lambda serve both halves: with true it
        // accepts a centre above the card's middle, with false one at or below it. The rectangle
        // is captured by value, so the matcher does not depend on the outer lambda's lifetime.
        return [area, upper](const auto& c) {
            return c.id == "slider_value_button" && area.contains(c.bounds) && (c.bounds.getCentreY() < area.getCentreY()) == upper;
        };
    };
    // Gives the pans in row order. An unreadable document gives an empty list and a row without a
    // pan gives -1; neither equals an expected list, so a poll goes on until the file is complete.
    const auto savedPans = [this] {
        std::vector<double> pans;
        const auto document = savedDocument("Morning Sketch");
        if (document.is_object() && document.contains("rowStates") && document["rowStates"].is_array())
            for (const auto& state : document["rowStates"])
                pans.push_back(state.value("pan", -1.0));
        return pans;
    };
    constexpr const char* field = "slider_adjust_field";

    ASSERT_TRUE(pressUntil(readout(true), "the gain's readout", shows(withId(field))));
    ASSERT_TRUE(typeInto(withId(field), "the gain field", "-6"));
    // Both dialogs use the same field id. The gain's dialog has to be gone before the pan's
    // readout is pressed, or the wait for the pan's field would be met by the old one.
    ASSERT_TRUE(pressUntil(withId("slider_adjust_apply"), "Apply", hides(withId(field))));
    EXPECT_TRUE(savedRowGainsBecome({ decibelsToGainUi(-6.0), 2.0, 2.0 })) << "the other rows keep theirs";
    EXPECT_TRUE(pumpUntil([&] { return headerReadoutSays(0, "-6.0dB"); }, stepLimitMs)) << "Drums' header does not show the typed gain";

    ASSERT_TRUE(pressUntil(readout(false), "the pan's readout", shows(withId(field))));
    ASSERT_TRUE(typeInto(withId(field), "the pan field", "-25"));
    ASSERT_TRUE(pressUntil(withId("slider_adjust_apply"), "Apply", hides(withId(field))));
    // Pan is typed from the centre outwards but saved with 0.5 as the centre. The typed -25
    // becomes 0.5 - 0.25 * 0.5 = 0.375, a value a double holds exactly, so the lists can be
    // compared with ==.
    EXPECT_TRUE(pumpUntil([&] { return savedPans() == std::vector<double> { 0.375, 0.5, 0.5 }; }, stepLimitMs))
        << "project.json pans: " << ::testing::PrintToString(savedPans());

    ASSERT_TRUE(input.key("ctrl+z"));
    EXPECT_TRUE(pumpUntil([&] { return savedPans() == std::vector<double> { 0.5, 0.5, 0.5 }; }, stepLimitMs))
        << "after the undo project.json pans: " << ::testing::PrintToString(savedPans());
    // The gain edit comes earlier in the history and must survive: the undo has to stop at the
    // pan.
    EXPECT_TRUE(savedRowGainsBecome({ decibelsToGainUi(-6.0), 2.0, 2.0 })) << "the undo took more than the pan";

    ::kill(child, SIGTERM);
    EXPECT_EQ(awaitExit(), std::optional<int>(0));
}

// Follows one open row through the right panel's buttons. The row's effects chain serves as the
// sign for the open row, since it is there while the row shows its effects and gone when the row
// closes.
TEST_F(TimelineEndToEndTest, TheRightPanelsTabsShowTheOpenRowsPanelAndItsRowActionsCloseAndReopenIt)
{
    ASSERT_TRUE(openMorningSketch());

    // The row opens on Volume first, so that the effects chain is not on the screen yet when FX is
    // pressed and its appearance can be put down to that press.
    ASSERT_TRUE(pressUntil(header(0, "Drums"), "Drums' header", shows(withId("timeline_volume_panel_gain_0"))));
    // The press on the tab lies outside the rows, and the tab asks for the row's effects.
    constexpr const char* effects = "row_device_chain";
    ASSERT_TRUE(pressUntil(withId("tablet_right_panel_tab_fx"), "FX in the top bar", shows(withId(effects))))
        << "the open row closed instead of showing its effects";
    ASSERT_TRUE(pressUntil(withId("tablet_right_panel_tab_inspector"), "Track in the top bar", shows(withId("tablet_right_panel_collapse"))));
    // The map that shows the inspector was written after the whole release was handled.
    EXPECT_TRUE(shows(withId(effects))()) << "pressing Track closed the open row it shows";
    // Collapse is one of the panel's row actions: it closes the row on the timeline, and the
    // effects chain disappears with it.
    ASSERT_TRUE(pressUntil(withId("tablet_right_panel_collapse"), "Collapse", hides(withId(effects)))) << "the row stayed open";
    // The row must come back on its effects and not on Volume, the tab it was first opened with.
    ASSERT_TRUE(pressUntil(withId("tablet_right_panel_showrow"), "Show Row", shows(withId(effects)))) << "Show Row did not open it";

    ::kill(child, SIGTERM);
    EXPECT_EQ(awaitExit(), std::optional<int>(0));
}

// Measures where the popup lies relative to the pill and then closes it by a press elsewhere. The
// distances come from the component map, so they are in the same screen pixels as the pointer.
TEST_F(TimelineEndToEndTest, TheTempoPillDropsItsPopupUnderItAndAPressOutsideClosesIt)
{
    ASSERT_TRUE(openMorningSketch());

    constexpr const char* popupId = "audio_editor_tempo_roll_down_panel";
    ASSERT_TRUE(pressUntil(withId("daw.tempo_settings"), "the tempo pill", shows(withId(popupId))));
    // The pill is measured after the popup has opened, so both rectangles belong to the same
    // layout.
    const auto pill = boundsOf("daw.tempo_settings");
    const auto popup = boundsOf(popupId);
    ASSERT_TRUE(pill.has_value() && popup.has_value());
    EXPECT_EQ(popup->getY(), pill->getBottom() + 10) << "10 px under the pill";
    // One pixel of play is left because a centre in whole pixels rounds when the width is odd.
    EXPECT_NEAR(popup->getCentreX(), pill->getCentreX(), 1);
    testing::saveDebugPng(xvfb.captureScreen(juce::Rectangle<int>(0, 0, 1440, 900)), "timeline_tempo_popup");

    // Empty timeline, right of the popup and above the dock's band.
    const auto outside = [](juce::Rectangle<int> body) { return juce::Point<int>(1100, std::min(640, body.getBottom() - 4)); };
    // The press is not made at the body's centre but at the point worked out above: x 1100 and y
    // 640, or 4 px above the body's bottom if that is higher. A body that ends at 600 is pressed
    // at 596.
    ASSERT_TRUE(pressUntil(withId("audio_canvas_timeline_body"), "the timeline beside the popup", hides(withId(popupId)), outside));

    ::kill(child, SIGTERM);
    EXPECT_EQ(awaitExit(), std::optional<int>(0));
}

// No button confirms the name: the press outside both closes the popup and applies what was typed.
// The new name is then followed to the editor's title, the library's list and the folder on disk.
TEST_F(TimelineEndToEndTest, ANameTypedIntoTheSettingsPopupRenamesTheProjectWhenAPressLandsOutsideIt)
{
    ASSERT_TRUE(openMorningSketch());

    constexpr const char* popupId = "project_settings_dialog";
    ASSERT_TRUE(pressUntil(withId("audio_editor_project_settings_button"), "the settings button", shows(withId(popupId))));
    // The press outside comes straight after the typing, so the name reaches the project through
    // the closing of the popup alone.
    ASSERT_TRUE(typeInto(withId("project_settings_name_field"), "the project name field", "Evening Light"));
    testing::saveDebugPng(xvfb.captureScreen(juce::Rectangle<int>(0, 0, 1440, 900)), "project_settings_popup");

    // Empty timeline, right of the popup and above the dock's band.
    const auto outside = [](juce::Rectangle<int> body) { return juce::Point<int>(1100, std::min(640, body.getBottom() - 4)); };
    ASSERT_TRUE(pressUntil(withId("audio_canvas_timeline_body"), "the timeline beside the popup", hides(withId(popupId)), outside));
    // The editor's screen component carries the project's name as its title, so id and title are
    // matched together.
    const auto renamed = [](const auto& c) { return c.id == "audio_editor_screen" && c.title == "Evening Light"; };
    ASSERT_TRUE(pumpUntil(shows(renamed), stepLimitMs)) << "the header does not show the new name";

    // The tile is found by its text because the test does not keep the project's id. The comma at
    // the end of the prefix matters: a project called Evening Light 2 would not match.
    const auto listed = [](const auto& c) {
        return c.id.starts_with("device_project_") && juce::String(c.title).startsWith("Open project Evening Light,");
    };
    ASSERT_TRUE(pressUntil(withId("audio_editor_back_button"), "Back", shows(listed))) << "the library does not list the new name";
    // The folder takes the new name as well. It is looked at once, so the move on disk must be
    // done by the time the list shows the new name.
    EXPECT_TRUE(std::filesystem::exists(library / "Evening Light" / "project.json"));

    ::kill(child, SIGTERM);
    EXPECT_EQ(awaitExit(), std::optional<int>(0));
}

// Sees the start of the grouping from the menu itself: the description offered before the pick is
// replaced by another one when the menu is opened again.
TEST_F(TimelineEndToEndTest, TheAddButtonOpensItsTilesAndTheGroupTileStartsPickingRows)
{
    ASSERT_TRUE(openMorningSketch());

    constexpr const char* groupTile = "editor_add_action_group_rows";
    ASSERT_TRUE(pressUntil(withId("bottom_add_button"), "the add button", shows(withId(groupTile))));
    EXPECT_TRUE(awaitShown(withId("editor_add_action_audio")).has_value());
    // The tile's description is checked while no pick is going on. It is the counterpart of the
    // text expected after the tile has been pressed.
    EXPECT_TRUE(awaitShown(withDescription("Choose rows to group")).has_value());
    testing::saveDebugPng(xvfb.captureScreen(juce::Rectangle<int>(0, 0, 1440, 900)), "editor_add_menu");

    // The tile has to close the menu first. The next press on the add button then opens it again,
    // where a press on a menu still open would close it.
    ASSERT_TRUE(pressUntil(withId(groupTile), "the group tile", hides(withId(groupTile))));
    ASSERT_TRUE(pressUntil(withId("bottom_add_button"), "the add button again", shows(withDescription("Tap row headers to select rows"))))
        << "the grouping pick started";

    ::kill(child, SIGTERM);
    EXPECT_EQ(awaitExit(), std::optional<int>(0));
}

// Picks Drums and Keys, which are not neighbours, so the group also has to bring its rows
// together. The order of the saved rows shows that this happened.
TEST_F(TimelineEndToEndTest, TheFootersGroupButtonGroupsTheTwoPickedHeadersAndTheGroupIsSaved)
{
    ASSERT_TRUE(openMorningSketch());

    constexpr const char* groupButton = "tablet_footer_group_rows_button";
    ASSERT_TRUE(pressUntil(withId(groupButton), "Group Rows", shows(withId("tablet_footer_cancel_group_rows_button"))))
        << "the pick did not start";
    // The badge is matched by its count and by the end of its type name, so a namespace in front
    // of the type does not matter and another component with the title "1" is not taken for it.
    const auto picked = [](const char* count) {
        return [count](const auto& c) { return c.title == count && c.type.ends_with("EditorGroupingCountBadge"); };
    };
    // On the name: the gain readout takes its own presses.
    const auto onTheName = [](juce::Rectangle<int> card) { return card.getTopLeft().translated(60, 14); };
    // The badge reading 1 is awaited before the second header is pressed, so the two picks are not
    // mixed up.
    ASSERT_TRUE(pressUntil(header(0, "Drums"), "the Drums header", shows(picked("1")), onTheName));
    // The button that makes the group is expected after the second pick, and its appearance is the
    // sign that both rows are counted.
    ASSERT_TRUE(pressUntil(header(2, "Keys"), "the Keys header", shows(withTitle("Group selected rows")), onTheName));
    testing::saveDebugPng(xvfb.captureScreen(juce::Rectangle<int>(0, 0, 1440, 900)), "footer_grouping_pick");

    // The group's rows come together under its lead.
    ASSERT_TRUE(pressUntil(withTitle("Group selected rows"), "Group selected rows", shows(withTitle("Group 1 group row"))))
        << "no group was made";
    EXPECT_TRUE(awaitShown(withTitle("Group Rows")).has_value()) << "the pick did not end";
    // Keys moves up from index 2 to 1 to stand under Drums, and Bass goes to the end.
    ASSERT_TRUE(savedRowNamesBecome({ "Drums", "Keys", "Bass" }));
    const auto document = savedDocument("Morning Sketch");
    // The shape is asserted before the fields are read, because the lookups below use keys and an
    // index that have to exist.
    ASSERT_TRUE(document.is_object() && document.contains("trackGroups") && document["trackGroups"].is_array());
    ASSERT_EQ(document["trackGroups"].size(), 1u);
    EXPECT_EQ(document["trackGroups"][0].value("name", std::string()), "Group 1");
    // The group names its members by row id, and two ids match the two headers that were pressed.
    EXPECT_EQ(document["trackGroups"][0]["rowIds"].size(), 2u);

    ::kill(child, SIGTERM);
    EXPECT_EQ(awaitExit(), std::optional<int>(0));
}

// Opens the same project twice in one run, with a return to the library in between. A project
// added while the editor is open tells a rebuilt list from the old one.
TEST_F(TimelineEndToEndTest, OpeningAProjectShowsTheTimelineAndItComesBackAfterBackAndReopening)
{
    const auto sketch = addProject("Morning Sketch", { "Drums", "Bass" });
    launchSignedOutOrRestored();
    // The sign-in waits for the stage that the program reports, so that the form is there before
    // anything is typed or pressed.
    ASSERT_TRUE(awaitStage("signed_out"));
    ASSERT_TRUE(signIn());
    ASSERT_TRUE(pressUntil(railButton("Projects"), "the Projects tab", shows(withId("device_project_" + sketch))));

    ASSERT_TRUE(openProjectTile(sketch, "the Morning Sketch tile", withId("audio_canvas_timeline")))
        << "the open project shows no timeline";
    // The list is built again once the editor closes: a project added
    // meanwhile shows when the new tiles are there to be pressed.
    const auto late = addProject("Late Arrival", { "Vocals" });
    ASSERT_TRUE(pressUntil(withId("audio_editor_back_button"), "Back", hides(withId("audio_canvas_timeline"))))
        << "the timeline stayed after Back";
    // The late project was not in the library when the first list was built, so its tile can only
    // come from the new list. Pressing the sketch's tile before that could hit one that is about
    // to be replaced.
    ASSERT_TRUE(awaitShown(withId("device_project_" + late)).has_value()) << "the list was not refreshed after the editor closed";
    ASSERT_TRUE(openProjectTile(sketch, "the Morning Sketch tile again", withId("audio_canvas_timeline")))
        << "the reopened project shows no timeline";

    ::kill(child, SIGTERM);
    EXPECT_EQ(awaitExit(), std::optional<int>(0));
}

// Uses the same handle in two ways: dragged, it changes the panel's width, and pressed without
// movement, it closes the panel.
TEST_F(TimelineEndToEndTest, MixOpensTheRightPanelItsHandleWidensItAndATapCollapsesIt)
{
    ASSERT_TRUE(openMorningSketch());

    constexpr const char* panelId = "tablet_right_daw_panel";
    constexpr const char* handleId = "tablet_right_panel_edge_handle";
    ASSERT_TRUE(pressUntil(withId("tablet_right_panel_tab_mixer"), "Mix in the top bar", shows(withId("tablet_right_panel_mixer"))));
    std::vector<juce::Rectangle<int>> opened;
    // The panel may still be moving when its content first shows. The rectangles are taken once
    // they have settled and come in the order of the ids: panel first, handle second.
    ASSERT_TRUE(awaitSteady({ panelId, handleId }, opened));
    // The panel is on the right, so a drag to the left widens it. The pointer goes the 100 px in
    // ten steps, as motion and not as one jump.
    ASSERT_TRUE(input.drag(opened[1].getCentre(), opened[1].getCentre().translated(-100, 0), 10));
    // The panel has to grow by at least 90 of the 100 px, which leaves room for the first pixels
    // of a drag. A panel of 300 px must reach 390.
    ASSERT_TRUE(pumpUntil([&] {
        const auto panel = boundsOf(panelId);
        return panel.has_value() && panel->getWidth() >= opened[0].getWidth() + 90;
    }, stepLimitMs)) << "dragging the handle 100 px left did not widen the panel";
    testing::saveDebugPng(xvfb.captureScreen(juce::Rectangle<int>(0, 0, 1440, 900)), "right_panel_widened");

    ASSERT_TRUE(pressUntil(withId(handleId), "the edge handle", hides(withId("tablet_right_panel_mixer"))))
        << "a tap on the handle did not collapse the panel";

    ::kill(child, SIGTERM);
    EXPECT_EQ(awaitExit(), std::optional<int>(0));
}

// The card's title names what a press would do, so the same card reads Expand while it is
// collapsed and Collapse once it is open. The test tells the two states apart by that.
TEST_F(TimelineEndToEndTest, APressOnACollapsedMixCardsMeterExpandsTheCard)
{
    ASSERT_TRUE(openMorningSketch());
    ASSERT_TRUE(pressUntil(withId("tablet_right_panel_tab_mixer"), "Mix in the top bar", shows(withId("tablet_right_panel_mixer"))));
    const auto card = [](const std::string& title) {
        return [title](const auto& c) { return c.id == "tablet_right_panel_row_card_1" && c.title == title; };
    };
    // The meter lies under the card's 26 px header, 12 px in and 8 px below it.
    const auto onTheMeter = [](juce::Rectangle<int> box) { return box.getTopLeft().translated(40, 12 + 26 + 8 + 7); };
    // The press lands 40 px in and 53 px down from the card's corner: 12 + 26 + 8 = 46 px lead to
    // the meter's top, and 7 more go into it. A press at the card's centre might miss the meter.
    ASSERT_TRUE(pressUntil(card("Expand Bass mixer"), "Bass's meter", shows(card("Collapse Bass mixer")), onTheMeter))
        << "a press on the meter left the card collapsed";

    ::kill(child, SIGTERM);
    EXPECT_EQ(awaitExit(), std::optional<int>(0));
}

// Runs three gestures one after the other and measures the layout anew after each, so the effect
// of one is not counted for the next. The forty rows are there to make the content taller than the
// view.
TEST_F(TimelineEndToEndTest, TheRailScrollsTheRowsAndSetsTheirHeightAndTheWheelScrollsThem)
{
    const auto forty = addNumberedRowsProject("Forty Rows", 40);
    launchSignedOutOrRestored();
    ASSERT_TRUE(awaitStage("signed_out"));
    ASSERT_TRUE(signIn());
    ASSERT_TRUE(pressUntil(railButton("Projects"), "the Projects tab", shows(withId("device_project_" + forty))));
    ASSERT_TRUE(openProjectTile(forty, "the Forty Rows tile", withId("audio_canvas_timeline")));
    ASSERT_TRUE(awaitShown(withId("audio_canvas_timeline_row_rail")).has_value());

    std::vector<juce::Rectangle<int>> start, scrolled, taller, wheeled;
    // Both lists are in the order of the ids: index 0 is the thumb, index 1 the rows. The same
    // order holds for scrolled, taller and wheeled below.
    ASSERT_TRUE(awaitSteady({ thumbId, rowsId }, start));
    const auto thumb = start[0];
    // With more than 60 px of height the centre is over 30 px from either end. The first drag then
    // scrolls, and does not take hold of an edge, which would change the row height.
    ASSERT_GT(thumb.getHeight(), 60) << "a thumb with room to grab inside its edges";
    ASSERT_TRUE(input.drag(thumb.getCentre(), thumb.getCentre().translated(0, 200), 10));
    // The rows move up when the view goes down, so their top must become smaller than it was at
    // the start.
    ASSERT_TRUE(pumpUntil([&] { return boundsOf(rowsId).has_value() && boundsOf(rowsId)->getY() < start[1].getY(); }, stepLimitMs))
        << "dragging the thumb did not scroll the rows";
    ASSERT_TRUE(awaitSteady({ thumbId, rowsId }, scrolled));
    // Of the 200 px the pointer went, the thumb has to follow more than 150. The rest is left for
    // the start of the drag and for rounding.
    EXPECT_GT(scrolled[0].getY(), thumb.getY() + 150) << "the thumb follows the rows";

    // Its top edge, 52 px down: the rows grow by a fifth and the thumb shrinks.
    const auto edge = juce::Point<int>(scrolled[0].getCentreX(), scrolled[0].getY() + 4);
    // Pressed 4 px below the thumb's top, inside the edge zone, and drawn towards the middle. The
    // thumb gets shorter, so the rows must get taller for the same view to show fewer of them.
    ASSERT_TRUE(input.drag(edge, edge.translated(0, 52), 8));
    ASSERT_TRUE(pumpUntil([&] { return boundsOf(rowsId).has_value() && boundsOf(rowsId)->getHeight() > scrolled[1].getHeight(); }, stepLimitMs))
        << "dragging the thumb's top edge did not make the rows taller";
    ASSERT_TRUE(awaitSteady({ thumbId, rowsId }, taller));
    // The thumb stands for the part of the rows in view. Taller rows make that part smaller, so a
    // thumb that kept its size would no longer tell the truth.
    EXPECT_LT(taller[0].getHeight(), scrolled[0].getHeight()) << "the thumb shrinks";

    const auto canvas = awaitShown(withId("audio_canvas_timeline_body"));
    ASSERT_TRUE(canvas.has_value());
    // The wheel is turned 200 px right of the canvas's centre, over the lanes and not over the
    // header column, which has a test of its own.
    ASSERT_TRUE(input.wheel(canvas->bounds.getCentre().translated(200, 0), 3));
    ASSERT_TRUE(pumpUntil([&] { return boundsOf(rowsId).has_value() && boundsOf(rowsId)->getY() < taller[1].getY(); }, stepLimitMs))
        << "three wheel notches over the canvas did not scroll the rows";
    ASSERT_TRUE(awaitSteady({ thumbId, rowsId }, wheeled));
    // The distance is exact because it is measured after the rows have come to rest, and from the
    // layout left by the height change rather than from the start.
    EXPECT_EQ(wheeled[1].getY(), taller[1].getY() - 150) << "three notches of 50 px";

    ::kill(child, SIGTERM);
    EXPECT_EQ(awaitExit(), std::optional<int>(0));
}

// Sends the notches singly and finds the card again before each. The total is still measured from
// the position before the first notch.
TEST_F(TimelineEndToEndTest, ThreeWheelNotchesOverTheHeaderColumnScrollTheRows)
{
    const auto forty = addNumberedRowsProject("Forty Rows", 40);
    launchSignedOutOrRestored();
    ASSERT_TRUE(awaitStage("signed_out"));
    ASSERT_TRUE(signIn());
    ASSERT_TRUE(pressUntil(railButton("Projects"), "the Projects tab", shows(withId("device_project_" + forty))));
    ASSERT_TRUE(openProjectTile(forty, "the Forty Rows tile", header(1, "Row 2")));

    std::vector<juce::Rectangle<int>> start, wheeled;
    // The header is listed here so that the layout has settled there too, but the value used later
    // is the rows' top at index 1.
    ASSERT_TRUE(awaitSteady({ "timeline_tablet_row_header_1", rowsId }, start));
    // Each notch over a card's top strip, which holds its name, clear of the
    // sliders that take the wheel themselves; once the rows have moved, the
    // same spot lies over another card's sliders, so the next notch goes to
    // the card's new place.
    const std::string card = "timeline_tablet_row_header_4";
    for (int notch = 1; notch <= 3; ++notch)
    {
        std::vector<juce::Rectangle<int>> now;
        // The card's place is read after the previous notch has come to rest. A place read during
        // the movement would be out of date when the wheel event arrives.
        ASSERT_TRUE(awaitSteady({ card, rowsId }, now));
        // Half the card's width across and 6 px down from its top, which keeps the pointer in the
        // strip described above.
        ASSERT_TRUE(input.wheel(now[0].getPosition().translated(now[0].getWidth() / 2, 6), 1));
        // Any upward movement ends this wait; how far one notch goes is left to the sum after the
        // loop.
        ASSERT_TRUE(pumpUntil([&] { return boundsOf(rowsId).has_value() && boundsOf(rowsId)->getY() < now[1].getY(); }, stepLimitMs))
            << "wheel notch " << notch << " over the header column did not scroll the rows";
    }
    ASSERT_TRUE(awaitSteady({ rowsId }, wheeled));
    EXPECT_EQ(wheeled[0].getY(), start[1].getY() - 150) << "three notches of 50 px";

    ::kill(child, SIGTERM);
    EXPECT_EQ(awaitExit(), std::optional<int>(0));
}

// The ruler's labels are painted and are not components in the map, so the scroll is seen by
// comparing two pictures of the same screen area.
TEST_F(TimelineEndToEndTest, DraggingTheHorizontalScrollbarsThumbScrollsTheRuler)
{
    ASSERT_TRUE(openMorningSketch());
    std::vector<juce::Rectangle<int>> start, dragged;
    ASSERT_TRUE(awaitSteady({ "editor_horizontal_scrollbar_thumb", "timeline_ruler_ticks" }, start));
    const auto thumb = start[0];
    const auto ticks = start[1];
    // The picture is taken before the drag and kept as the reference. The null check after it
    // stops the test if the capture failed, since an empty picture could not be compared in any
    // useful way.
    const auto labelsBefore = xvfb.captureScreen(ticks);
    ASSERT_FALSE(labelsBefore.isNull());
    // The thumb's middle: its ends would zoom instead.
    ASSERT_TRUE(input.drag(thumb.getCentre(), thumb.getCentre().translated(200, 0), 10));
    // As with the row thumb, 150 of the 200 px must be covered. This shows that the thumb moved,
    // and the pictures below show that the timeline went with it.
    ASSERT_TRUE(pumpUntil([&] { return boundsOf("editor_horizontal_scrollbar_thumb").has_value()
                                       && boundsOf("editor_horizontal_scrollbar_thumb")->getX() > thumb.getX() + 150; }, stepLimitMs))
        << "the thumb did not follow the pointer";
    ASSERT_TRUE(awaitSteady({ "editor_horizontal_scrollbar_thumb", "timeline_ruler_ticks" }, dragged));
    // Captures the old rectangle of the ruler again at each look and stops at the first pixel that
    // differs.
    ASSERT_TRUE(pumpUntil([&] {
        const auto now = xvfb.captureScreen(ticks);
        for (int y = 0; y < now.getHeight(); ++y)
            for (int x = 0; x < now.getWidth(); ++x)
                if (now.getPixelAt(x, y) != labelsBefore.getPixelAt(x, y))
                    return true;
        // No pixel differs yet, so the wait looks again until the limit is reached.
        return false;
    }, stepLimitMs)) << "the ruler's labels did not change";

    ::kill(child, SIGTERM);
    EXPECT_EQ(awaitExit(), std::optional<int>(0));
}

// Checks the link between time and pixels in both directions: a saved clip must be drawn where its
// time is, and a click on the ruler must give a loop at the time under the pointer.
TEST_F(TimelineEndToEndTest, ClipsAppearAtTheirTimeAndASecondaryClickOnTheRulerMakesALoop)
{
    // At 0.1 px per ms the first clip starts 100 px right of the headers.
    const auto project = addProjectWithClips("Two Clips", { "Guitar", "Keys" }, { { 0, 1000, 2000 }, { 1, 3000, 1500 } });
    launchSignedOutOrRestored();
    ASSERT_TRUE(awaitStage("signed_out"));
    ASSERT_TRUE(signIn());
    ASSERT_TRUE(pressUntil(railButton("Projects"), "the Projects tab", shows(withId("device_project_" + project))));
    ASSERT_TRUE(openProjectTile(project, "the Two Clips tile", withId("timeline_canvas")));

    std::vector<juce::Rectangle<int>> steady;
    // The canvas gives the place of the clips, the ruler's ticks the place of the loop. Both are
    // measured before the first gesture, since later expectations are offsets from them.
    ASSERT_TRUE(awaitSteady({ "timeline_canvas", "timeline_ruler_ticks" }, steady));
    const auto canvas = steady[0];
    const auto ticks = steady[1];
    // The first row's lane runs from 10 px below the canvas top; x 125 is
    // between grid lines, y 90 below the waveform once it is drawn.
    const auto inFirstClip = juce::Point<int>(canvas.getX() + 125, canvas.getY() + 90);
    const juce::Colour restingFill(0xFF6A7A89);
    // The wait stands for the project having been loaded as well: the timeline can be on the
    // screen before its clips are drawn.
    ASSERT_TRUE(pumpUntil([&] { return screenPixel(inFirstClip) == restingFill; }, stepLimitMs))
        << "no clip fill at the clip's time; found " << screenPixel(inFirstClip).toDisplayString(true);
    // 40 px to the left is x 85 of the canvas, or 850 ms, which is before the clip's start at 1000
    // ms. The fill must not reach there.
    EXPECT_NE(screenPixel(inFirstClip.translated(-40, 0)), restingFill) << "the clip starts where its time is";

    // 300 px is 3000 ms: a loop of four 2000 ms bars from there, 800 px wide.
    ASSERT_TRUE(input.rightClick(ticks.getPosition().translated(300, 30)));
    ASSERT_TRUE(pumpUntil([&] { return boundsOf("timeline_loop_region").has_value(); }, stepLimitMs))
        << "a secondary click on the ruler made no loop";
    // Read once after the wait, so that position and width come from the same look at the map.
    const auto region = *boundsOf("timeline_loop_region");
    EXPECT_EQ(region.getX(), ticks.getX() + 300);
    // Four bars of 2000 ms make 8000 ms, and 0.1 px per ms turns that into 800 px.
    EXPECT_EQ(region.getWidth(), 800);

    ::kill(child, SIGTERM);
    EXPECT_EQ(awaitExit(), std::optional<int>(0));
}

// A loop shorter than a drag makes still plays, so the strip shows it.
TEST_F(TimelineEndToEndTest, AShortLoopSavedWithTheProjectIsShownOnTheLoopStrip)
{
    const auto project = addProjectWithClips("Short Loop", { "Guitar" }, { { 0, 1000, 2000 } });
    const auto file = library / "Short Loop" / "project.json";
    // The stream is a temporary and lives until the end of this statement. The string is complete
    // by then, so nothing reads from the closed file.
    auto document = Json::parse(std::string(std::istreambuf_iterator<char>(std::ifstream(file).rdbuf()), {}));
    // The loop is put into the saved file by hand, at 25 ms, because a drag does not make one this
    // short.
    document["ui"]["loopEnabled"] = true;
    document["ui"]["loopStartMs"] = 3000;
    document["ui"]["loopEndMs"] = 3025;
    // The temporary stream is closed at the end of the statement, which writes the text out. That
    // has to happen before the launch below, since the program reads this file.
    std::ofstream(file) << encodeJsonText(document);
    launchSignedOutOrRestored();
    ASSERT_TRUE(signInAndOpen(project, withId("timeline_canvas")));

    std::vector<juce::Rectangle<int>> steady;
    // The ruler is measured to have the origin of the time axis; the loop's place is an offset
    // from its left edge.
    ASSERT_TRUE(awaitSteady({ "timeline_ruler_ticks" }, steady));
    ASSERT_TRUE(pumpUntil([&] { return boundsOf("timeline_loop_region").has_value(); }, stepLimitMs))
        << "the 25 ms loop is not on the strip";
    // 3000 ms is 300 px at 0.1 px per ms; 25 ms is 2.5 px, drawn over 3.
    const auto region = *boundsOf("timeline_loop_region");
    EXPECT_EQ(region.getX(), steady[0].getX() + 300);
    EXPECT_EQ(region.getWidth(), 3);

    ::kill(child, SIGTERM);
    EXPECT_EQ(awaitExit(), std::optional<int>(0));
}

// Takes one clip through move, save, reopen and undo, and then the same with a trim. Both undos
// come after a reopening, so the history must have been saved with the project.
TEST_F(TimelineEndToEndTest, ADraggedAndATrimmedClipKeepTheirEditAfterReopeningAndUndoBringsThemBack)
{
    // One 2000 ms clip at 1000 ms: x 100..300 on the canvas at 0.1 px per ms.
    const auto project = addProjectWithClips("Drag Me", { "Guitar" }, { { 0, 1000, 2000 } });
    juce::Rectangle<int> canvas;
    // Returns the canvas once the clip is drawn. The x values used below are counted from its left
    // edge.
    ASSERT_TRUE(openWithItsFirstClipDrawn(project, 1, canvas));
    const auto atX = [&](int x) { return onFirstLane(canvas, x); };
    // The first list holds x positions where a clip must be drawn, the second those where none may
    // be. Checking both tells a moved clip from a stretched or copied one.
    const auto clipShows = [&](std::vector<int> at, std::vector<int> notAt) { return firstLaneShows(canvas, std::move(at), std::move(notAt)); };
    // Builds a condition on the saved file: one track, with the field equal to the value. A
    // missing field reads -1 and so does not match. The units differ by field: offset is in
    // seconds, trimEndMs in milliseconds.
    const auto saved = [&](const char* key, double value) {
        return [this, key, value] {
            const auto tracks = savedTracks("Drag Me");
            return tracks.has_value() && tracks->size() == 1 && (*tracks)[0].value(key, -1.0) == value;
        };
    };

    std::vector<juce::Rectangle<int>> steady;
    // 200 px to the right is 2000 ms later.
    ASSERT_TRUE(input.drag(atX(150), atX(350), 20));
    // The clip goes from x 100..300 to 300..500, so 325 lies inside the new place and 125 inside
    // the old one.
    ASSERT_TRUE(clipShows({ 325 }, { 125 })) << "the clip did not move";
    // The reopening is given the condition on the file, so the test does not open a project that
    // has not been written yet. 3000 ms are 3.0 in the file.
    ASSERT_TRUE(reopen(project, saved("offset", 3.0), 2, 1, steady));
    ASSERT_TRUE(clipShows({ 325 }, { 125 })) << "the reopened clip is not at its new place";
    // The step is named by its title, which also says which edit the program believes it is taking
    // back.
    ASSERT_TRUE(undoWithControlZ("Move audio clip"));
    ASSERT_TRUE(clipShows({ 125 }, { 325 })) << "undo after reopening did not put the clip back";

    // Selected by a click, its end handle 100 px to the left: the clip ends at 2000 ms.
    ASSERT_TRUE(input.click(atX(150)));
    // The handle stands outside the clip: the clip ends at x 300 and is gripped at 315. Gripping
    // inside the edge would move the clip instead of trimming it.
    ASSERT_TRUE(input.drag(atX(315), atX(215), 20));
    // The clip now covers x 100..200, so 175 is still inside and 275 is not.
    ASSERT_TRUE(clipShows({ 175 }, { 275 })) << "the end was not trimmed";
    // The handle went 100 px, or 1000 ms, so the end of the 2000 ms clip comes down to 1000 ms
    // within the clip.
    ASSERT_TRUE(reopen(project, saved("trimEndMs", 1000.0), 3, 1, steady));
    ASSERT_TRUE(clipShows({ 175 }, { 275 })) << "the reopened clip lost its trim";
    ASSERT_TRUE(undoWithControlZ("Trim audio clip"));
    // After the undo 275 lies inside the clip again. Nothing is asked about empty places, because
    // the clip's selection may still draw beside its edges.
    ASSERT_TRUE(clipShows({ 275 }, {})) << "undo did not restore the trim";

    ::kill(child, SIGTERM);
    EXPECT_EQ(awaitExit(), std::optional<int>(0));
}

// A click on a selected clip's handle, without moving, is a trim that ends
// where it began: a step to undo that leaves the clip as it was.
TEST_F(TimelineEndToEndTest, AStillClickOnASelectedClipsEndHandleIsATrimStepThatKeepsTheClip)
{
    // One 2000 ms clip at 1000 ms: x 100..300 on the canvas at 0.1 px per ms.
    const auto project = addProjectWithClips("Still Handle", { "Guitar" }, { { 0, 1000, 2000 } });
    juce::Rectangle<int> canvas;
    // Opened like the clip of the drag test, so that the same x positions and the same handle
    // place apply.
    ASSERT_TRUE(openWithItsFirstClipDrawn(project, 1, canvas));
    const auto atX = [&](int x) { return onFirstLane(canvas, x); };
    const auto clipShows = [&](std::vector<int> at, std::vector<int> notAt) { return firstLaneShows(canvas, std::move(at), std::move(notAt)); };

    ASSERT_TRUE(input.click(atX(150)));
    // The handle is there for a selected clip, so the popup is awaited as the sign of the
    // selection before the handle is clicked.
    ASSERT_TRUE(awaitShown(withId("selected_clip_popup")).has_value()) << "the click selected no clip";
    // On its end handle, beside the clip's right edge.
    ASSERT_TRUE(input.click(atX(315)));
    // The clip looks the same before and after the click. That the undo names a trim is therefore
    // what shows that a step was recorded.
    ASSERT_TRUE(undoWithControlZ("Trim audio clip"));
    // Clear of the handles the selected clip draws beside its edges.
    EXPECT_TRUE(clipShows({ 125, 275 }, { 375 })) << "the clip changed";

    ::kill(child, SIGTERM);
    EXPECT_EQ(awaitExit(), std::optional<int>(0));
}

// A clip off the grid, dragged away and back with snapping on, lands on the
// grid line its preview showed: a move to undo.
TEST_F(TimelineEndToEndTest, AClipOffTheGridDraggedAwayAndBackLandsOnTheGrid)
{
    // One 2000 ms clip at 1100 ms, between the 500 ms grid lines: x 110..310 at 0.1 px per ms.
    const auto project = addProjectWithClips("Back Again", { "Guitar" }, { { 0, 1100, 2000 } });
    juce::Rectangle<int> canvas;
    // The clip's start is off the grid in the saved file, so the placement has to come from the
    // drag and not from the loading.
    ASSERT_TRUE(openWithItsFirstClipDrawn(project, 1, canvas));
    const auto atX = [&](int x) { return onFirstLane(canvas, x); };
    // Gives a condition for a saved start in seconds. Exactly one track is required, so a copy
    // left behind by the drag would not pass.
    const auto savedOffset = [this](double offset) {
        return [this, offset] {
            const auto tracks = savedTracks("Back Again");
            return tracks.has_value() && tracks->size() == 1 && (*tracks)[0].value("offset", -1.0) == offset;
        };
    };

    // Pressed 50 px into the clip and moved in single steps, out to 100 px and back to the press
    // point. The pointer's net way is zero, so whatever the clip moves is due to the snapping.
    ASSERT_TRUE(input.pressAndHold(atX(160)));
    ASSERT_TRUE(input.movePointerTo(atX(210)));
    ASSERT_TRUE(input.movePointerTo(atX(260)));
    ASSERT_TRUE(input.movePointerTo(atX(210)));
    ASSERT_TRUE(input.movePointerTo(atX(160)));
    ASSERT_TRUE(input.releaseAt(atX(160)));
    // From 1100 ms the line at 1000 ms is 100 ms away and the one at 1500 ms is 400 ms away, so
    // the clip goes to 1000 ms, saved as 1.0. The result is held in a variable so the screen can
    // be kept before the check.
    const bool landed = pumpUntil(savedOffset(1.0), stepLimitMs);
    if (! landed)
        leaveScreenForAPerson();
    EXPECT_TRUE(landed) << "the clip did not land on the grid line at 1000 ms";
    ASSERT_TRUE(undoWithControlZ("Move audio clip"));
    // 1.1 has no exact double. The comparison holds as long as the saved text reads back as the
    // same double as the literal here.
    EXPECT_TRUE(pumpUntil(savedOffset(1.1), stepLimitMs)) << "undo did not put the clip back at 1100 ms";

    ::kill(child, SIGTERM);
    EXPECT_EQ(awaitExit(), std::optional<int>(0));
}

// The end handle of one of two selected clips trims both; each clip's trim is
// a step of its own, undone one at a time, the second clip's first.
TEST_F(TimelineEndToEndTest, AGroupTrimIsUndoneOneClipAtATime)
{
    TwoLanes lanes;
    // Leaves both clips selected by a band, one on each lane, and fills lanes with the positions
    // that at and clipAt use.
    ASSERT_TRUE(openWithTwoClipsBandSelected("Group Trim", lanes));
    const auto at = [&](int x, int row) { return lanes.at(x, row); };
    const auto clipAt = [&](int x, int row) { return this->clipAt(lanes, x, row); };
    // x 185 lies inside an untrimmed clip and clear of a trimmed one's handles.
    const auto ends = [&](bool first, bool second) {
        // x 125 has to show a clip on both lanes, which rules out a clip that has vanished. x 185
        // then tells the lengths apart: an end at 2000 ms covers it, an end at 1500 ms, or x 150,
        // does not.
        const bool shown = pumpUntil([&] { return clipAt(125, 0) && clipAt(125, 1) && clipAt(185, 0) == first && clipAt(185, 1) == second; },
                                     stepLimitMs);
        if (! shown)
            leaveScreenForAPerson();
        return shown;
    };

    // The first clip's end handle 500 ms to the left: both clips end at 1500 ms.
    ASSERT_TRUE(input.drag(at(215, 0), at(165, 0), 10));
    // The drag took the handle 50 px left, from 215 to 165, which is 500 ms. It was made on the
    // first lane alone, so the second clip's change comes from the shared selection.
    ASSERT_TRUE(ends(false, false)) << "the handle did not trim both clips";
    ASSERT_TRUE(undoWithControlZ("Trim audio clip"));
    // After one undo the lanes must differ: the first clip is still short and the second is long
    // again. A trim recorded as one common step would show both long here.
    EXPECT_TRUE(ends(false, true)) << "the first undo did not bring back the second clip alone";
    ASSERT_TRUE(undoWithControlZ("Trim audio clip"));
    // The second undo carries the same title and reaches the first clip, which ends the pair.
    EXPECT_TRUE(ends(true, true)) << "the second undo did not bring back the first clip";

    ::kill(child, SIGTERM);
    EXPECT_EQ(awaitExit(), std::optional<int>(0));
}

// The counterpart of the header's focus test, with a clip. A second drag at the end shows where
// the clip really is, since it moves the clip only if it finds it at the old place.
TEST_F(TimelineEndToEndTest, AClipDragEndsWhenTheWindowLosesTheFocusAndItsLateReleaseMovesNoClip)
{
    // One 2000 ms clip at 1000 ms: x 100..300 on the canvas at 0.1 px per ms.
    const auto project = addProjectWithClips("Held Drag", { "Guitar" }, { { 0, 1000, 2000 } });
    juce::Rectangle<int> canvas;
    ASSERT_TRUE(openWithItsFirstClipDrawn(project, 1, canvas));
    const auto atX = [&](int x) { return onFirstLane(canvas, x); };
    const auto clipShows = [&](std::vector<int> at, std::vector<int> notAt) { return firstLaneShows(canvas, std::move(at), std::move(notAt)); };
    // Opened on the display that the program runs on, beside the program's own connection, so the
    // focus can be read and moved from outside.
    XConnection x(xvfb.getDisplayName());
    ASSERT_TRUE(x.isOpen());
    const auto window = x.findWindow("tramelo");
    ASSERT_TRUE(window.has_value());
    // The focus must be with the window before it is taken away, or there would be no loss for the
    // program to react to.
    ASSERT_TRUE(pumpUntil([&] { return x.focusedWindow() == window->window; }, stepLimitMs)) << "the window never had the focus";

    // Held 2000 ms to the right: the clip is drawn where the drop would put it.
    ASSERT_TRUE(input.pressAndHold(atX(150)));
    ASSERT_TRUE(input.movePointerTo(atX(250)));
    ASSERT_TRUE(input.movePointerTo(atX(350)));
    // The held clip must already be drawn at x 300..500. This shows that a drag is going on when
    // the focus goes.
    ASSERT_TRUE(clipShows({ 325 }, { 125 })) << "the held clip does not follow the pointer";
    x.moveFocusToRoot();
    // Clear of the handles the selected clip draws beside its edges.
    EXPECT_TRUE(clipShows({ 125 }, { 375 })) << "the drag outlived the window's focus";
    // The release comes at x 350, where a drag still going on would drop the clip at 3000 ms.
    ASSERT_TRUE(input.releaseAt(atX(350)));

    // A drag after the release: the clip it finds at 1000 ms goes 1000 ms on.
    ASSERT_TRUE(input.drag(atX(150), atX(250), 20));
    // Grabbed at 150 and moved by 100 px, the clip goes from x 100..300 to 200..400: 225 is
    // inside, 125 and 475 are not. Had the late release moved it to 300..500, the press at 150
    // would have missed it and 475 would still be covered.
    EXPECT_TRUE(clipShows({ 225 }, { 125, 475 })) << "the late release moved the clip";

    ::kill(child, SIGTERM);
    EXPECT_EQ(awaitExit(), std::optional<int>(0));
}

// The gesture is in a helper shared with the next test. What differs is the state in which Escape
// arrives: here no row is open, so the key has nothing to close.
TEST_F(TimelineEndToEndTest, EscapeDuringTheDragOfTwoSelectedClipsLeavesTheSelectionAndTheReleaseMovesBoth)
{
    TwoLanes lanes;
    ASSERT_TRUE(openWithTwoClipsBandSelected("Escape Drag", lanes));
    // The last argument is what to check right after Escape. There is nothing to see in this case,
    // so it reports success at once, and the helper goes on to the drop.
    EXPECT_TRUE(escapeDuringTheHeldDragOfBothThenDropThem("Escape Drag", lanes, [] { return ::testing::AssertionSuccess(); }));

    ::kill(child, SIGTERM);
    EXPECT_EQ(awaitExit(), std::optional<int>(0));
}

// With a row open, that Escape closes it; the drag goes on with both clips.
TEST_F(TimelineEndToEndTest, EscapeClosingAnOpenRowDuringTheDragOfTwoSelectedClipsLeavesTheDragAndTheReleaseMovesBoth)
{
    TwoLanes lanes;
    // Keys, the lower row, opens its panel below its lane: neither lane moves.
    const auto openKeys = [&]() -> ::testing::AssertionResult {
        // Returns an assertion result instead of asserting, because an ASSERT cannot leave a
        // lambda that returns a value. The caller gets the reason along with the failure.
        const auto keys = awaitShown(header(1, "Keys"));
        // The click goes to 60 px in and 14 px down, on the name, clear of the controls in the
        // header that take their own presses.
        if (! keys.has_value() || ! input.click(keys->bounds.getTopLeft().translated(60, 14)))
            return ::testing::AssertionFailure() << "no click on Keys";
        if (! pumpUntil(shows(withId("timeline_row_tab_panel_1")), stepLimitMs))
            return ::testing::AssertionFailure() << "Keys opened no panel";
        return ::testing::AssertionSuccess();
    };
    // The row is opened by the helper through the callback, as part of its preparation, and not
    // afterwards, when a click on the header could change the selection of the clips.
    ASSERT_TRUE(openWithTwoClipsBandSelected("Escape Open Row", lanes, openKeys));
    // The panel must have outlived the band. If it were closed already, the check after Escape
    // would pass without the key having done anything.
    ASSERT_TRUE(shows(withId("timeline_row_tab_panel_1"))()) << "the band closed Keys";
    EXPECT_TRUE(escapeDuringTheHeldDragOfBothThenDropThem("Escape Open Row", lanes, [&]() -> ::testing::AssertionResult {
        // Escape is used up by the open row: its panel must go. Whether the drag survives is then
        // seen by the helper when it drops the clips.
        if (pumpUntil(hides(withId("timeline_row_tab_panel_1")), stepLimitMs))
            return ::testing::AssertionSuccess();
        leaveScreenForAPerson();
        return ::testing::AssertionFailure() << "Escape left Keys open";
    }));

    ::kill(child, SIGTERM);
    EXPECT_EQ(awaitExit(), std::optional<int>(0));
}

// Uses four clips so that the band has something to spare on both rows: the two at x 100..200 lie
// under it, the two at 300..400 do not.
TEST_F(TimelineEndToEndTest, ARubberBandOverTwoOfFourClipsThenDeleteRemovesExactlyThoseAndControlZBringsThemBack)
{
    // Each row holds a clip at x 100..200 and one at 300..400 (0.1 px per ms).
    const auto project = addProjectWithClips("Four Clips", { "Guitar", "Keys" },
                                             { { 0, 1000, 1000 }, { 0, 3000, 1000 }, { 1, 1000, 1000 }, { 1, 3000, 1000 } });
    std::vector<juce::Rectangle<int>> steady;
    // The rectangles come as the canvas first and then the two rows, which is why the rows'
    // positions start at index 1.
    ASSERT_TRUE(openLoaded(project, 2, steady));
    const auto canvas = steady[0];
    // Below each clip's name pill and above its waveform, between grid lines;
    // the lane is read far right of the clips at every look.
    const int rowY[] = { steady[1].getY() + 30, steady[2].getY() + 30 };
    const auto at = [&](int x, int row) { return juce::Point<int>(canvas.getX() + x, rowY[row]); };
    // The lane's colour is read anew for each comparison, since a row may be tinted when it is
    // selected and an old value would then be wrong.
    const auto lane = [&](int row) { return screenPixel(at(925, row)); };
    const juce::Colour restingFill(0xFF6A7A89);
    // All four clips must be drawn before the band starts. A clip that appeared later would be
    // missed by the band or taken for one that came back.
    for (int row = 0; row < 2; ++row)
        for (const int x : { 175, 375 })
            ASSERT_TRUE(pumpUntil([&] { return screenPixel(at(x, row)) == restingFill; }, stepLimitMs))
                << "no clip at x " << x << " of row " << row << "; found " << screenPixel(at(x, row)).toDisplayString(true);

    // From the empty lane left of the first clips to below them on the second row.
    ASSERT_TRUE(input.drag(at(50, 0), at(250, 1), 10));
    // Two selected clips: Copy, Place clone, Glue clips and Delete, 42 px each.
    const auto popup = awaitShown(withId("selected_clip_popup"));
    ASSERT_TRUE(popup.has_value()) << "the band selected no clips";
    // The width tells how many buttons there are: 4 * 42 = 168 px. It would be different for a
    // selection that offers other actions.
    EXPECT_EQ(popup->bounds.getWidth(), 168);
    ASSERT_TRUE(input.key("Delete"));
    // A clip counts as gone when its pixel has the colour of its own lane, and both have to be
    // gone in the same look.
    const auto firstClipsGone = [&] {
        return screenPixel(at(175, 0)) == lane(0) && screenPixel(at(175, 1)) == lane(1);
    };
    // The result is kept first so that the picture is saved even when the check below ends the
    // test.
    const bool deleted = pumpUntil(firstClipsGone, stepLimitMs);
    testing::saveDebugPng(xvfb.captureScreen(juce::Rectangle<int>(0, 0, 1440, 900)), "timeline_band_delete");
    ASSERT_TRUE(deleted) << "the clips under the band are still there";
    EXPECT_EQ(screenPixel(at(375, 0)), restingFill) << "the first row's second clip went too";
    EXPECT_EQ(screenPixel(at(375, 1)), restingFill) << "the second row's second clip went too";
    // Two of the four clips must be left in the file, which the pixels alone cannot tell, as a
    // deletion on the screen might not have been saved.
    EXPECT_TRUE(pumpUntil([&] { return savedTracks("Four Clips").has_value() && savedTracks("Four Clips")->size() == 2; }, stepLimitMs))
        << "project.json does not hold the two clips left";

    // The title is in the plural because the deletion of both clips is one step; one undo brings
    // both back.
    ASSERT_TRUE(undoWithControlZ("Delete clips"));
    // Compared with the lane and not with the resting fill, so a clip that returns in another
    // colour, such as that of a selected one, is accepted as well.
    EXPECT_TRUE(pumpUntil([&] { return screenPixel(at(175, 0)) != lane(0) && screenPixel(at(175, 1)) != lane(1); }, stepLimitMs))
        << "Control+Z did not bring both clips back";

    ::kill(child, SIGTERM);
    EXPECT_EQ(awaitExit(), std::optional<int>(0));
}

// An undo while a clip is auditioned brings back a deleted clip before it in
// the clip list: the audition stays on the clip under the held pointer.
TEST_F(TimelineEndToEndTest, AnAuditionStaysOnItsClipWhenAnUndoBringsBackAClipBeforeIt)
{
    // The row holds a clip at x 100..200 and one at 300..400 (0.1 px per ms).
    const auto project = addProjectWithClips("Audition", { "Guitar", "Keys" }, { { 0, 1000, 1000 }, { 0, 3000, 1000 } });
    std::vector<juce::Rectangle<int>> steady;
    // Both clips are on the first row, and Keys is empty. The first clip in the project is the one
    // deleted, so its return puts it in front of the auditioned clip again.
    ASSERT_TRUE(openLoaded(project, 2, steady));
    const auto canvas = steady[0];
    // Below each clip's name pill and above its waveform, between grid lines.
    const auto at = [&](int x) { return juce::Point<int>(canvas.getX() + x, steady[1].getY() + 30); };
    const auto lane = [&] { return screenPixel(at(925)); };
    const juce::Colour restingFill(0xFF6A7A89);
    for (const int x : { 175, 375 })
        ASSERT_TRUE(pumpUntil([&] { return screenPixel(at(x)) == restingFill; }, stepLimitMs))
            << "no clip at x " << x << "; found " << screenPixel(at(x)).toDisplayString(true);

    ASSERT_TRUE(input.click(at(175)));
    ASSERT_TRUE(awaitShown(withId("selected_clip_popup")).has_value()) << "the click selected no clip";
    ASSERT_TRUE(input.key("Delete"));
    // The deletion must be visible before the audition starts, as the undo later is meant to
    // change the list during the audition.
    ASSERT_TRUE(pumpUntil([&] { return screenPixel(at(175)) == lane(); }, stepLimitMs)) << "the first clip is still there";

    // Alt and the secondary button are held at x 320, inside the second clip. The colour is read
    // at 375, in the same clip but away from the pointer.
    ASSERT_TRUE(input.altSecondaryPressAndHold(at(320)));
    // The auditioned clip is drawn in another colour than a resting one. The later checks rely on
    // that difference to find out which clip is being auditioned.
    ASSERT_TRUE(pumpUntil([&] { return screenPixel(at(375)) != restingFill; }, stepLimitMs)) << "the clip shows no audition";
    ASSERT_TRUE(undoWithControlZ("Delete audio clip"));
    // The list of clips has now changed under the held button. An audition remembered by its place
    // in the list would point to the other clip from here on.
    ASSERT_TRUE(pumpUntil([&] { return screenPixel(at(175)) != lane(); }, stepLimitMs)) << "the undo brought no clip back";
    testing::saveDebugPng(xvfb.captureScreen(juce::Rectangle<int>(0, 0, 1440, 900)), "timeline_audition_after_undo");
    EXPECT_NE(screenPixel(at(375)), restingFill) << "the audition left its clip";
    // Both pixels are compared directly: the returned clip may have any colour except the one that
    // marks the audition.
    EXPECT_NE(screenPixel(at(175)), screenPixel(at(375))) << "the audition moved to the clip brought back";

    ASSERT_TRUE(input.releaseSecondaryAt(at(320)));
    // The release must end the audition on the clip it began on, which is seen when the resting
    // fill comes back there.
    EXPECT_TRUE(pumpUntil([&] { return screenPixel(at(375)) == restingFill; }, stepLimitMs)) << "the release ended no audition";

    ::kill(child, SIGTERM);
    EXPECT_EQ(awaitExit(), std::optional<int>(0));
}

// Copies from one row and places on another, so the clone is recognised in the file by its row
// alone. The reopening in the middle makes the undo work from the saved history.
TEST_F(TimelineEndToEndTest, APlacedCloneIsThereAfterReopeningAndControlZRemovesIt)
{
    // Guitar's clip at x 100..200 (0.1 px per ms); Keys is empty.
    const auto project = addProjectWithClips("Clone Me", { "Guitar", "Keys" }, { { 0, 1000, 1000 } });
    std::vector<juce::Rectangle<int>> steady;
    ASSERT_TRUE(openLoaded(project, 2, steady));
    const auto canvas = steady[0];
    const auto at = [&](int x, int rowTop) { return juce::Point<int>(canvas.getX() + x, rowTop + 30); };
    const juce::Colour restingFill(0xFF6A7A89);
    ASSERT_TRUE(pumpUntil([&] { return screenPixel(at(175, steady[1].getY())) == restingFill; }, stepLimitMs))
        << "the clip never showed; found " << screenPixel(at(175, steady[1].getY())).toDisplayString(true);

    ASSERT_TRUE(input.click(at(175, steady[1].getY())));
    ASSERT_TRUE(input.key("ctrl+c"));
    // An empty stretch of Keys' lane offers the copy.
    ASSERT_TRUE(pressUntil(withId("audio_canvas_timeline_body"), "Keys' empty lane", shows(withId("timeline_paste_popup")),
                           [&](juce::Rectangle<int>) { return at(625, steady[2].getY()); }));
    const auto popup = awaitShown(withId("timeline_paste_popup"));
    ASSERT_TRUE(popup.has_value());
    testing::saveDebugPng(xvfb.captureScreen(juce::Rectangle<int>(0, 0, 1440, 900)), "timeline_paste_popup_editor");
    // Two tracks, one of them on row index 1. The project began with a single clip on row 0, so
    // the one on row 1 has to be the clone.
    const auto placed = [this] {
        const auto tracks = savedTracks("Clone Me");
        if (! tracks.has_value() || tracks->size() != 2)
            return false;
        return std::any_of(tracks->begin(), tracks->end(), [](const Json& t) { return t.value("rowIndex", -1) == 1; });
    };
    // The popup of a selected clip offers an action with the same title. Limiting the search to
    // the paste popup's rectangle makes sure the right one is pressed.
    ASSERT_TRUE(pressUntil([&](const auto& c) { return c.title == "Place clone" && popup->bounds.contains(c.bounds.getCentre()); },
                           "Place clone", placed))
        << "project.json never held a clone on Keys";
    double cloneMs = 0.0;
    const auto tracks = savedTracks("Clone Me");
    ASSERT_TRUE(tracks.has_value());
    // The clone's time is taken from the file and not assumed, since it depends on snapping.
    // Offsets are in seconds: 6.0 gives 6000 ms, so the clone would start at x 600 and be looked
    // at 75 px further on, at 675.
    for (const auto& track : *tracks)
        if (track.value("rowIndex", -1) == 1)
            cloneMs = track.value("offset", 0.0) * 1000.0;
    // Inside the clone, clear of its name pill and of the grid lines at every 50 px.
    const int cloneX = static_cast<int>(cloneMs / 10.0) + 75;

    // The condition is the same as for the placing: the file must hold the clone before the
    // project is opened again. The rectangles are filled anew, as the layout may have changed.
    ASSERT_TRUE(reopen(project, placed, 2, 2, steady));
    const auto clone = at(cloneX, steady[2].getY());
    const auto keysLane = [&] { return screenPixel(at(925, steady[2].getY())); };
    ASSERT_TRUE(pumpUntil([&] { return screenPixel(clone) == restingFill; }, stepLimitMs))
        << "the reopened project shows no clone at " << cloneMs << " ms; found " << screenPixel(clone).toDisplayString(true);
    // Placing a clone is recorded under the title of a paste, so that is the title the undo has to
    // show.
    ASSERT_TRUE(undoWithControlZ("Paste audio clip"));
    EXPECT_TRUE(pumpUntil([&] { return screenPixel(clone) == keysLane(); }, stepLimitMs)) << "Control+Z left the clone";
    // The undo has to remove the clone and leave the clip it came from, which still has its
    // resting fill.
    EXPECT_EQ(screenPixel(at(175, steady[1].getY())), restingFill) << "the copied clip went too";

    ::kill(child, SIGTERM);
    EXPECT_EQ(awaitExit(), std::optional<int>(0));
}

// The editor's key handler takes Control + V before the timeline does: with
// nothing selected it must still paste where the timeline's paste key would.
TEST_F(TimelineEndToEndTest, ControlVWithNothingSelectedPastesAtThePastePopupAndUndoAndRedoTakeTheCopyAwayAndBack)
{
    const auto project = addProjectWithClips("Paste Key", { "Guitar", "Keys" }, { { 0, 1000, 1000 } });
    std::vector<juce::Rectangle<int>> steady;
    // Begins like the clone test, with one clip on Guitar and an empty row under it, but the copy
    // is pasted with the keyboard and not from the popup.
    ASSERT_TRUE(openLoaded(project, 2, steady));
    const auto canvas = steady[0];
    const auto at = [&](int x, int rowTop) { return juce::Point<int>(canvas.getX() + x, rowTop + 30); };
    const juce::Colour restingFill(0xFF6A7A89);
    ASSERT_TRUE(pumpUntil([&] { return screenPixel(at(175, steady[1].getY())) == restingFill; }, stepLimitMs));

    ASSERT_TRUE(input.click(at(175, steady[1].getY())));
    ASSERT_TRUE(input.key("ctrl+c"));
    // A press on Keys' empty lane ends the selection and offers the copy there.
    ASSERT_TRUE(pressUntil(withId("audio_canvas_timeline_body"), "Keys' empty lane", shows(withId("timeline_paste_popup")),
                           [&](juce::Rectangle<int>) { return at(625, steady[2].getY()); }));
    // The whole test rests on this: with a clip still selected, Control+V could paste relative to
    // the selection and not at the popup's place.
    ASSERT_FALSE(shows(withId("selected_clip_popup"))()) << "a clip is still selected";
    const auto onKeys = [this](std::size_t count) {
        return [this, count] {
            const auto tracks = savedTracks("Paste Key");
            // The count is checked first, and with 1 or 2 it also means the list is not empty, so
            // front() below has an element to return.
            if (! tracks.has_value() || tracks->size() != count)
                return false;
            const auto clone = std::find_if(tracks->begin(), tracks->end(), [](const Json& t) { return t.value("rowIndex", -1) == 1; });
            // With one track, none may be on Keys. With two, one must be there and name the same
            // audio file as the first track, so the paste shares its source and makes no new file.
            return count == 1 ? clone == tracks->end()
                              : clone != tracks->end() && clone->value("fileName", std::string()) == tracks->front().value("fileName", std::string());
        };
    };
    ASSERT_TRUE(input.key("ctrl+v"));
    ASSERT_TRUE(pumpUntil(onKeys(2), stepLimitMs)) << "Control+V pasted nothing with no clip selected";

    ASSERT_TRUE(undoWithControlZ("Paste audio clip"));
    EXPECT_TRUE(pumpUntil(onKeys(1), stepLimitMs)) << "Control+Z left the copy";
    // The redo is judged by the same condition as the paste, so the copy must return with its row
    // and its file and not just as a second track.
    ASSERT_TRUE(input.key("ctrl+shift+z"));
    EXPECT_TRUE(pumpUntil(onKeys(2), stepLimitMs)) << "Control+Shift+Z did not bring the copy back with its source's file";

    ::kill(child, SIGTERM);
    EXPECT_EQ(awaitExit(), std::optional<int>(0));
}

// Compares complete lists of rows and clips before and after, so a clip that ended up on the wrong
// row or was lost would be seen as well.
TEST_F(TimelineEndToEndTest, DuplicateRowCopiesTheRowWithItsClipBelowItAndOneUndoTakesTheCopyAway)
{
    const auto project = addProjectWithClips("Copy Me", { "Guitar", "Keys" }, { { 0, 1000, 1000 }, { 1, 3000, 1000 } });
    std::vector<juce::Rectangle<int>> steady;
    ASSERT_TRUE(openLoaded(project, 2, steady));

    ASSERT_TRUE(input.rightClick(steady[1].getCentre()));
    // The copy is inserted at index 1, directly under its source, and gets the source's name with
    // Copy added.
    ASSERT_TRUE(pressUntil(withId("timeline_row_menu_duplicate_0"), "Duplicate Row", shows(header(1, "Guitar Copy"))));
    EXPECT_TRUE(awaitShown(header(2, "Keys")).has_value());
    // Fills both lists from one reading of the file, so names and clips belong together. They are
    // cleared first, so an unreadable file leaves them empty and cannot pass with the values of an
    // earlier look.
    const auto rowsAndClips = [&](std::vector<std::string>& names, std::vector<std::pair<int, double>>& clips) {
        const auto document = savedDocument("Copy Me");
        names.clear();
        clips.clear();
        if (! document.is_object() || ! document.contains("rows") || ! document.contains("tracks"))
            return;
        for (const auto& row : document["rows"])
            names.push_back(row.value("name", std::string()));
        for (const auto& track : document["tracks"])
            clips.emplace_back(track.value("rowIndex", -1), track.value("offset", -1.0));
        // Sorted by row and then by start, because the order of the tracks in the file is not what
        // is tested.
        std::sort(clips.begin(), clips.end());
    };
    std::vector<std::string> names;
    std::vector<std::pair<int, double>> clips;
    // Guitar's clip appears on row 0 and again on row 1, both at 1.0 s. Keys' clip stays at 3.0 s,
    // but its row index goes from 1 to 2, since the copy was inserted above it.
    EXPECT_TRUE(pumpUntil([&] {
        rowsAndClips(names, clips);
        return names == std::vector<std::string> { "Guitar", "Guitar Copy", "Keys" }
               && clips == std::vector<std::pair<int, double>> { { 0, 1.0 }, { 1, 1.0 }, { 2, 3.0 } };
    }, stepLimitMs)) << "saved rows " << ::testing::PrintToString(names) << ", clips " << ::testing::PrintToString(clips);

    ASSERT_TRUE(input.key("ctrl+z"));
    // One undo has to take back the row, its clip and the shift of Keys together: Keys' clip must
    // be on row 1 again.
    EXPECT_TRUE(pumpUntil([&] {
        rowsAndClips(names, clips);
        return names == std::vector<std::string> { "Guitar", "Keys" } && clips == std::vector<std::pair<int, double>> { { 0, 1.0 }, { 1, 3.0 } };
    }, stepLimitMs)) << "after the undo: rows " << ::testing::PrintToString(names) << ", clips " << ::testing::PrintToString(clips);
    EXPECT_TRUE(awaitShown(header(1, "Keys")).has_value());

    ::kill(child, SIGTERM);
    EXPECT_EQ(awaitExit(), std::optional<int>(0));
}

// Chooses the tool with the keyboard, splits with one click and reads the result from the starts
// of the saved clips.
TEST_F(TimelineEndToEndTest, TheCutToolSplitsAClipWhereItIsPressedAndOneUndoJoinsItAgain)
{
    // One clip on Guitar at x 100..300 (0.1 px per ms): 1000..3000 ms.
    const auto project = addProjectWithClips("Cut Me", { "Guitar" }, { { 0, 1000, 2000 } });
    std::vector<juce::Rectangle<int>> steady;
    ASSERT_TRUE(openLoaded(project, 1, steady));
    const auto at = [&](int x) { return juce::Point<int>(steady[0].getX() + x, steady[1].getY() + 30); };

    // A press on the empty lane gives the timeline the keys; 4 is the cut tool.
    ASSERT_TRUE(input.click(at(900)));
    // The key for the tool goes to the component that has the focus, so the test waits until the
    // map shows the timeline as focused.
    ASSERT_TRUE(pumpUntil([&] {
        const auto canvas = testing::findShown(testing::readComponentMap(mapFile()), withId("audio_canvas_timeline"));
        return canvas.has_value() && canvas->focused;
    }, stepLimitMs)) << "the timeline did not take the keys";
    ASSERT_TRUE(input.key("4"));
    // The click that follows does something else with another tool, so the button in the top bar
    // has to show Cut before it is made.
    ASSERT_TRUE(pumpUntil(toolButtonShows("Cut"), stepLimitMs)) << "4 did not choose Cut";

    // Collects the starts in seconds and sorts them, so the order of the two parts in the file
    // does not matter. No saved tracks give an empty list.
    const auto offsets = [&] {
        std::vector<double> found;
        if (const auto tracks = savedTracks("Cut Me"))
            for (const auto& track : *tracks)
                found.push_back(track.value("offset", -1.0));
        std::sort(found.begin(), found.end());
        return found;
    };
    ASSERT_TRUE(input.click(at(200)));
    // The click at x 200 is at 2000 ms. The clip from 1000 to 3000 ms becomes two parts, which
    // start at 1.0 and 2.0 s.
    EXPECT_TRUE(pumpUntil([&] { return offsets() == std::vector<double> { 1.0, 2.0 }; }, stepLimitMs))
        << "saved clip starts " << ::testing::PrintToString(offsets());

    ASSERT_TRUE(input.key("ctrl+z"));
    // A single start at 1.0 means the second part is gone. The cut must therefore have been
    // recorded as one step.
    EXPECT_TRUE(pumpUntil([&] { return offsets() == std::vector<double> { 1.0 }; }, stepLimitMs))
        << "after the undo: " << ::testing::PrintToString(offsets());

    ::kill(child, SIGTERM);
    EXPECT_EQ(awaitExit(), std::optional<int>(0));
}

// Tells a rendered clip from the two originals by its file name: gluing has to write a new audio
// file, and the undo has to bring back the old names.
TEST_F(TimelineEndToEndTest, TwoBandedClipsGluedFromThePopupBecomeOneRenderedClipAndOneUndoBringsBothBack)
{
    // Guitar's clips at x 100..200 and 300..400 (0.1 px per ms).
    const auto project = addProjectWithClips("Glue Me", { "Guitar" }, { { 0, 1000, 1000 }, { 0, 3000, 1000 } });
    std::vector<juce::Rectangle<int>> steady;
    ASSERT_TRUE(openLoaded(project, 1, steady));
    const auto at = [&](int x, int dy) { return juce::Point<int>(steady[0].getX() + x, steady[1].getY() + dy); };
    const juce::Colour restingFill(0xFF6A7A89);
    for (const int x : { 175, 375 })
        ASSERT_TRUE(pumpUntil([&] { return screenPixel(at(x, 30)) == restingFill; }, stepLimitMs)) << "no clip at x " << x;

    // The band runs from x 50 to 450 and stays between 20 and 45 px under the row's top, so it
    // crosses both clips without leaving the row.
    ASSERT_TRUE(input.drag(at(50, 20), at(450, 45), 10));
    // Pairs each clip's start with its file name and sorts by start, so the list can be compared
    // as a whole.
    const auto files = [&] {
        std::vector<std::pair<double, std::string>> found;
        if (const auto tracks = savedTracks("Glue Me"))
            for (const auto& track : *tracks)
                found.emplace_back(track.value("offset", -1.0), track.value("fileName", std::string()));
        std::sort(found.begin(), found.end());
        return found;
    };
    // A single clip at 1.0 s would also be left if the second one had just been deleted. The file
    // name, which must not be clip1.wav, rules that out.
    ASSERT_TRUE(pressUntil(withId("selected_clip_popup_glue"), "Glue clips", [&] {
        const auto now = files();
        return now.size() == 1 && now[0].first == 1.0 && now[0].second != "clip1.wav";
    })) << "saved clips " << ::testing::PrintToString(files());
    const auto glued = files()[0].second;
    // The name in the project has to lead to a file: the rendered audio must lie in the project's
    // own audio folder.
    EXPECT_TRUE(std::filesystem::is_regular_file(library / "Glue Me" / "audio" / glued)) << glued << " is not in the project's audio folder";

    ASSERT_TRUE(undoWithControlZ("Glue clips"));
    // The two source files are named again at their old starts, 1.0 and 3.0 s, so the undo also
    // restores what the clips refer to.
    EXPECT_TRUE(pumpUntil([&] {
        return files() == std::vector<std::pair<double, std::string>> { { 1.0, "clip1.wav" }, { 3.0, "clip2.wav" } };
    }, stepLimitMs)) << "after the undo: " << ::testing::PrintToString(files());

    ::kill(child, SIGTERM);
    EXPECT_EQ(awaitExit(), std::optional<int>(0));
}

// Moves a clip to another row without changing its time and then compares the fields of both
// clips, so a drag that touched the neighbour or the trim would be noticed.
TEST_F(TimelineEndToEndTest, AClipDraggedOntoTheSecondRowIsSavedThereAtItsTimeAndTheOtherClipStays)
{
    // Guitar's clip at x 100..200 and Keys' at 300..400 (0.1 px per ms).
    const auto project = addProjectWithClips("Move Down", { "Guitar", "Keys" }, { { 0, 1000, 1000 }, { 1, 3000, 1000 } });
    std::vector<juce::Rectangle<int>> steady;
    ASSERT_TRUE(openLoaded(project, 2, steady));
    const auto canvas = steady[0];
    // Below the name pill and above the waveform, between grid lines.
    const auto at = [&](int x, int row) { return juce::Point<int>(canvas.getX() + x, steady[static_cast<std::size_t>(row) + 1].getY() + 30); };
    const juce::Colour restingFill(0xFF6A7A89);
    // Both clips are awaited in one look, since the drag ends on the row where the second one
    // lies.
    ASSERT_TRUE(pumpUntil([&] { return screenPixel(at(175, 0)) == restingFill && screenPixel(at(375, 1)) == restingFill; }, stepLimitMs))
        << "the clips never showed; found " << screenPixel(at(175, 0)).toDisplayString(true);

    // Straight down: the time stays where it is, on the grid already.
    ASSERT_TRUE(input.drag(at(150, 0), at(150, 1), 10));
    // Finds a clip by its id and not by its place in the list, because the move may change the
    // order in the file. The result is empty when no clip has the id.
    const auto clip = [](const Json& tracks, const std::string& id) -> std::optional<Json> {
        for (const auto& track : tracks)
            if (track.value("clipId", std::string()) == id)
                return track;
        return std::nullopt;
    };
    // Keeps the last state that was read. The checks below then work on the very document in which
    // the clip was found on Keys, and a failure can print it.
    std::optional<Json> last;
    const bool saved = pumpUntil([&] {
        last = savedTracks("Move Down");
        const auto moved = last.has_value() ? clip(*last, "clip-1") : std::nullopt;
        return moved.has_value() && moved->value("rowIndex", -1) == 1;
    }, stepLimitMs);
    testing::saveDebugPng(xvfb.captureScreen(juce::Rectangle<int>(0, 0, 1440, 900)), "timeline_clip_moved_down");
    ASSERT_TRUE(saved) << "project.json never held the clip on Keys: " << (last.has_value() ? last->dump() : std::string("no tracks"));
    ASSERT_EQ(last->size(), 2U);
    const auto moved = clip(*last, "clip-1");
    // The drag went straight down, so the start must still be 1.0 s. The trim end of 1000 ms shows
    // that the clip kept its full length.
    EXPECT_EQ(moved->value("offset", -1.0), 1.0);
    EXPECT_EQ(moved->value("trimEndMs", -1.0), 1000.0);
    const auto other = clip(*last, "clip-2");
    ASSERT_TRUE(other.has_value());
    // Keys' clip has the same row index as the moved one now. Its start, trim and file must be
    // what the project was written with.
    EXPECT_EQ(other->value("rowIndex", -1), 1);
    EXPECT_EQ(other->value("offset", -1.0), 3.0);
    EXPECT_EQ(other->value("trimStartMs", -1.0), 0.0);
    EXPECT_EQ(other->value("trimEndMs", -1.0), 1000.0);
    EXPECT_EQ(other->value("fileName", std::string()), "clip2.wav");
    // The lanes show it too, selected; Guitar's is empty where it was. Each
    // lane is read far right of the clips at every look.
    const auto lane = [&](int row) { return screenPixel(at(925, row)); };
    // On Keys the spot at x 175 was empty before, as Keys' own clip begins at 300. Guitar's lane
    // has to show through at the same x.
    EXPECT_TRUE(pumpUntil([&] { return screenPixel(at(175, 1)) != lane(1) && screenPixel(at(175, 0)) == lane(0); }, stepLimitMs))
        << "the clip is not drawn on Keys";
    EXPECT_EQ(screenPixel(at(375, 1)), restingFill) << "Keys' own clip went";

    ::kill(child, SIGTERM);
    EXPECT_EQ(awaitExit(), std::optional<int>(0));
}

// Draws its conclusions from pixels of the summary box while the group is folded and from the
// rows' headers and clips after it is opened.
TEST_F(TimelineEndToEndTest, ACollapsedGroupShowsOneSummaryBoxAndItsFoldButtonBringsBothRowsBack)
{
    // Drums and Bass form the folded group "Rhythm", one clip each: at 0.1 px
    // per ms the summary spans x 100..500 of the lead row's lane.
    const auto project = addProjectWithClips("Folded Rhythm", { "Drums", "Bass", "Keys" }, { { 0, 1000, 2000 }, { 1, 3500, 1500 } });
    {
        // The file that was just written is read again and extended by the group, and this has to
        // be finished before the launch.
        const auto file = library / "Folded Rhythm" / "project.json";
        auto document = Json::parse(std::string(std::istreambuf_iterator<char>(std::ifstream(file).rdbuf()), {}));
        // Membership is written in two places that must agree: the rows name the group, and the
        // group lists its rows. The list uses row ids, here 1 and 2, and not the indices 0 and 1.
        document["rows"][0]["groupId"] = "rhythm";
        document["rows"][1]["groupId"] = "rhythm";
        document["trackGroups"] = Json::array({ Json { { "id", "rhythm" }, { "name", "Rhythm" }, { "rowIds", Json::array({ 1, 2 }) },
                                                       { "collapsed", true } } });
        std::ofstream(file) << encodeJsonText(document);
    }
    launchSignedOutOrRestored();
    ASSERT_TRUE(awaitStage("signed_out"));
    ASSERT_TRUE(signIn());
    ASSERT_TRUE(pressUntil(railButton("Projects"), "the Projects tab", shows(withId("device_project_" + project))));
    // The fold button is awaited in place of the canvas, since it shows that the group has been
    // read from the file.
    ASSERT_TRUE(openProjectTile(project, "the Folded Rhythm tile", withId("timeline_group_fold_button")));

    std::vector<juce::Rectangle<int>> steady;
    ASSERT_TRUE(awaitSteady({ "timeline_canvas" }, steady));
    const auto canvas = steady[0];
    EXPECT_FALSE(testing::findShown(testing::readComponentMap(mapFile()), withId("timeline_tablet_row_header_1")).has_value())
        << "the folded Bass row shows";

    // The box's top between the two clips (x 325 lies between grid lines),
    // two pixels under its edge: #E5EAF0 at 74 % over the lane.
    const auto boxTop = juce::Point<int>(canvas.getX() + 325, canvas.getY() + 14);
    // The expected colour is worked out by laying the translucent box over the lane. For red that
    // is 49 + 0.74 * (229 - 49), about 182, and with green and blue about (182, 186, 190).
    const auto summaryTop = juce::Colour(0xFF313131).overlaidWith(juce::Colour(0xFFE5EAF0).withAlpha(0.74f));
    // Each channel may be off by 8, because the drawing may round the blend in another way or
    // shade it slightly near the edge.
    const auto nearTop = [&] {
        const auto c = screenPixel(boxTop);
        return std::abs(c.getRed() - summaryTop.getRed()) <= 8 && std::abs(c.getGreen() - summaryTop.getGreen()) <= 8
            && std::abs(c.getBlue() - summaryTop.getBlue()) <= 8;
    };
    ASSERT_TRUE(pumpUntil(nearTop, stepLimitMs)) << "no summary box; found " << screenPixel(boxTop).toDisplayString(true);
    // Its right end is the Bass clip's: the folded row's clip is in it.
    EXPECT_TRUE(pumpUntil([&] { return screenPixel(boxTop.translated(160, 0)) == screenPixel(boxTop); }, stepLimitMs));
    // The box ends at 5000 ms, the end of the Bass clip, which is x 500. The spot 160 px on, at
    // 485, is still inside it, and this one, at 515, has to be bare lane.
    EXPECT_EQ(screenPixel(boxTop.translated(190, 0)), juce::Colour(0xFF313131)) << "the box reaches past the Bass clip";

    // Unfolded, both rows and their clips come back, each on its own lane.
    ASSERT_TRUE(pressUntil(withId("timeline_group_fold_button"), "the fold button", shows(withId("timeline_tablet_row_header_1"))));
    const juce::Colour restingFill(0xFF6A7A89);
    // Above the waveform's band and right of the name pill, between grid lines.
    const auto drumsClip = juce::Point<int>(canvas.getX() + 175, canvas.getY() + 40);
    EXPECT_TRUE(pumpUntil([&] { return screenPixel(drumsClip) == restingFill; }, stepLimitMs))
        << "the Drums clip is not back; found " << screenPixel(drumsClip).toDisplayString(true);
    // Bass's header has no place while the group is folded, so its position is measured after the
    // unfolding.
    std::vector<juce::Rectangle<int>> rows;
    ASSERT_TRUE(awaitSteady({ "timeline_tablet_row_header_1" }, rows));
    const auto bassClip = juce::Point<int>(canvas.getX() + 425, rows[0].getY() + 30);
    // x 425 is inside the Bass clip, which runs from 350 to 500. Its y comes from Bass's own
    // header, so the clip has to be on its own lane and not on Drums'.
    EXPECT_TRUE(pumpUntil([&] { return screenPixel(bassClip) == restingFill; }, stepLimitMs))
        << "the Bass clip is not back; found " << screenPixel(bassClip).toDisplayString(true);

    ::kill(child, SIGTERM);
    EXPECT_EQ(awaitExit(), std::optional<int>(0));
}

// Finds the playhead by its colour at one point, under the place on the ruler that is clicked.
TEST_F(TimelineEndToEndTest, APrimaryClickOnTheRulerMovesThePlayheadThere)
{
    const auto project = addProjectWithClips("Scrub Here", { "Guitar" }, { { 0, 1000, 2000 } });
    launchSignedOutOrRestored();
    ASSERT_TRUE(awaitStage("signed_out"));
    ASSERT_TRUE(signIn());
    ASSERT_TRUE(pressUntil(railButton("Projects"), "the Projects tab", shows(withId("device_project_" + project))));
    ASSERT_TRUE(openProjectTile(project, "the Scrub Here tile", withId("timeline_canvas")));

    std::vector<juce::Rectangle<int>> steady;
    ASSERT_TRUE(awaitSteady({ "timeline_canvas", "timeline_ruler_ticks" }, steady));
    const auto canvas = steady[0];
    const auto ticks = steady[1];
    // Below the only row the playhead is the one thing drawn in orange; at
    // 0.1 px per ms, 3000 ms lies 300 px right of the canvas's left edge.
    const juce::Colour playhead(0xFFFF9D47);
    // 150 px under the canvas's top is below the single row, so no clip or waveform can cover the
    // point or give it another colour.
    const auto below = canvas.getY() + 150;
    // The point must not have the playhead's colour beforehand, or the check after the click would
    // pass without any movement.
    ASSERT_NE(screenPixel({ canvas.getX() + 300, below }), playhead);
    // The project is in the editor once its clip is drawn.
    const auto inClip = juce::Point<int>(canvas.getX() + 125, canvas.getY() + 40);
    ASSERT_TRUE(pumpUntil([&] { return screenPixel(inClip) == juce::Colour(0xFF6A7A89); }, stepLimitMs))
        << "the clip never showed; found " << screenPixel(inClip).toDisplayString(true);
    // The click is 300 px into the ruler, which is 3000 ms, and falls on the same x as the point
    // that is looked at on the canvas.
    ASSERT_TRUE(input.click(ticks.getPosition().translated(300, 30)));
    EXPECT_TRUE(pumpUntil([&] { return screenPixel({ canvas.getX() + 300, below }) == playhead; }, stepLimitMs))
        << "the playhead did not come to the click; found " << screenPixel({ canvas.getX() + 300, below }).toDisplayString(true);
    // The start of the timeline is looked at 1 px in from the edge. The playhead has to have left
    // it, and not be drawn in two places.
    EXPECT_NE(screenPixel({ canvas.getX() + 1, below }), playhead) << "the playhead stayed at the start too";

    ::kill(child, SIGTERM);
    EXPECT_EQ(awaitExit(), std::optional<int>(0));
}

// The clip options' Set BPM asks for the clip's own tempo: the one typed
// there is saved on the clip, which from then on follows the project's tempo.
TEST_F(TimelineEndToEndTest, ASourceTempoTypedIntoSetBpmIsSavedOnTheClipThatThenStretchesToTheProjectTempo)
{
    // Opens the project with clips on Guitar and Keys and shows the options of the first clip, so
    // the buttons pressed below act on that clip.
    ASSERT_TRUE(openTwoClipsWithTheFirstClipsOptions());
    ASSERT_TRUE(pressUntil(withId("tablet_right_panel_setbpm"), "Set BPM", shows(withId("set_clip_bpm_field"))));
    ASSERT_TRUE(typeInto(withId("set_clip_bpm_field"), "the BPM field", "96"));
    // The message repeats the tempo with one decimal, which shows that the typed 96 was understood
    // as a number.
    ASSERT_TRUE(pressUntil(withId("set_clip_bpm_stretch"), "Stretch Clip", shows(withTitle("Clip source set to 96.0 BPM."))));
    EXPECT_FALSE(shows(withId("set_clip_bpm_field"))()) << "the dialog stayed open";

    // Leaving saves the project with the clip's tempo.
    ASSERT_TRUE(pressUntil(withId("audio_editor_back_button"), "Back", hides(withId("audio_canvas_timeline"))));
    const auto savedFirstClip = [&] { return savedClip("Two Clips", "clip-1"); };
    // Both fields have to be right in the file: the tempo itself, and the flag that makes the clip
    // follow the project. The tempo alone would leave the clip's speed as it is.
    ASSERT_TRUE(pumpUntil([&] {
        return savedFirstClip().value("sourceTempoBpm", 0.0) == 96.0 && savedFirstClip().value("stretchToProjectTempo", false);
    }, stepLimitMs)) << "the saved clip: " << savedFirstClip().dump();
    // The typed tempo belongs to the clip. The project stays at 120, the tempo the clip is to be
    // stretched to.
    EXPECT_EQ(savedDocument("Two Clips").value("tempoBpm", 0.0), 120.0) << "the project's tempo changed";
    // A clip without a tempo reads 0.0, so this holds if the field is missing as well as if it is
    // zero.
    EXPECT_EQ(savedClip("Two Clips", "clip-2").value("sourceTempoBpm", 0.0), 0.0) << "the other clip was given the tempo too";

    ::kill(child, SIGTERM);
    EXPECT_EQ(awaitExit(), std::optional<int>(0));
}

// Works through the clip's options and follows each change in the saved file. The project is not
// closed in between.
TEST_F(TimelineEndToEndTest, ADoubleClickOpensAClipsOptionsWhoseReverseAndPitchStepsAreSavedWithTheProject)
{
    ASSERT_TRUE(openTwoClipsWithTheFirstClipsOptions());
    testing::saveDebugPng(xvfb.captureScreen(juce::Rectangle<int>(0, 0, 1440, 900)), "clip_options_opened");

    // The autosave writes the reversed clip into the project.
    const auto savedFirstClip = [&] { return savedClip("Two Clips", "clip-1"); };
    // The press counts once the file holds the reversed clip, so the pitch steps start from a
    // saved state.
    ASSERT_TRUE(pressUntil(withId("tablet_right_panel_reverse"), "Reverse", [&] { return savedFirstClip().value("isReversed", false); }))
        << "project.json never held the first clip reversed";

    // Two half-semitone steps up, each one saved before the next press.
    for (const double semitones : { 0.5, 1.0 })
        ASSERT_TRUE(pressUntil(withId("tablet_clip_pitch_up"), "Increase pitch", [&] {
            return savedFirstClip().value("pitchSemitones", 0.0) == semitones;
        })) << "saved pitch " << savedFirstClip().value("pitchSemitones", 0.0);

    ::kill(child, SIGTERM);
    EXPECT_EQ(awaitExit(), std::optional<int>(0));
}

// Looks for the tool entries by their keys, but presses the row around an entry, because the
// entries themselves take no presses.
TEST_F(TimelineEndToEndTest, TheTopBarsToolMenuListsTheFiveToolsWithoutCommentsAndCutBecomesTheTool)
{
    ASSERT_TRUE(openMorningSketch());
    // Select is the tool at the start. Showing Cut at the end is then a change that the menu has
    // made.
    ASSERT_TRUE(pumpUntil(toolButtonShows("Select"), stepLimitMs)) << "the top bar does not show Select";

    ASSERT_TRUE(press(withId("tablet_top_tool_button"), "the tool button"));
    // The menu's row takes the press; the keyed entry it holds only draws.
    std::optional<testing::ShownComponent> cut;
    // Waits for the entries one by one and keeps the one for Cut, whose centre is used to find its
    // row below.
    for (const auto* value : { "pencil", "stretch", "paint", "cut", "delete" })
    {
        const auto key = std::string("timeline_tool_menu_") + value;
        ASSERT_TRUE(pumpUntil(shows(withId(key)), stepLimitMs)) << "the menu has no " << key;
        if (std::string(value) == "cut")
            cut = testing::findShown(testing::readComponentMap(mapFile()), withId(key));
    }
    ASSERT_TRUE(cut.has_value());
    // The editor has no comments yet: the menu, shown whole, offers no comment tool.
    EXPECT_FALSE(testing::findShown(testing::readComponentMap(mapFile()), withId("timeline_tool_menu_comment")).has_value());
    // The row is found by title, by being reachable for the pointer and by lying around the entry.
    // The place ties it to the menu, should something else be called Cut.
    const auto cutRow = awaitShown([&](const auto& c) { return c.reachable && c.title == "Cut" && c.bounds.contains(cut->bounds.getCentre()); });
    ASSERT_TRUE(cutRow.has_value()) << "the Cut row never became pressable";
    testing::saveDebugPng(xvfb.captureScreen(juce::Rectangle<int>(0, 0, 1440, 900)), "timeline_top_tool_menu");

    ASSERT_TRUE(input.click(cutRow->bounds.getCentre()));
    // The button has to show the new tool and the menu has to go; they are checked apart, since
    // one can happen without the other.
    EXPECT_TRUE(pumpUntil(toolButtonShows("Cut"), stepLimitMs)) << "choosing Cut did not show it on the button";
    EXPECT_TRUE(pumpUntil(hides(withId("timeline_tool_menu_cut")), stepLimitMs)) << "the menu stayed open";

    ::kill(child, SIGTERM);
    EXPECT_EQ(awaitExit(), std::optional<int>(0));
}

// A clip dragged on the timeline comes back with Control+Z and moves again
// with Control+Shift+Z; the undo button's right click lists the steps, and
// the second row undoes two.
TEST_F(TimelineEndToEndTest, AMovedClipComesBackWithUndoAndTheUndoHistoryJumpsTwoSteps)
{
    const auto project = addProjectWithClips("Two Clips", { "Guitar", "Keys" }, { { 0, 1000, 2000 }, { 1, 3000, 1500 } });
    launchSignedOutOrRestored();
    ASSERT_TRUE(awaitStage("signed_out"));
    ASSERT_TRUE(signIn());
    ASSERT_TRUE(pressUntil(railButton("Projects"), "the Projects tab", shows(withId("device_project_" + project))));
    ASSERT_TRUE(openProjectTile(project, "the Two Clips tile", withId("timeline_canvas")));

    std::vector<juce::Rectangle<int>> steady;
    // Measured once the canvas has settled. The points below are offsets from its corner, so a
    // canvas that still moved would put them in the wrong place.
    ASSERT_TRUE(awaitSteady({ "timeline_canvas" }, steady));
    const auto canvas = steady[0];
    // At 0.1 px per ms the Guitar clip covers x 100 to 300; x 60 is its empty lane.
    const auto inClip = juce::Point<int>(canvas.getX() + 125, canvas.getY() + 60);
    const auto lane = juce::Point<int>(canvas.getX() + 60, canvas.getY() + 60);
    // Two points of the same row are compared, one in the clip and one in front of it, so no
    // particular fill colour is needed.
    ASSERT_TRUE(pumpUntil([&] { return screenPixel(inClip) != screenPixel(lane); }, stepLimitMs)) << "no clip where its time is";
    // The lane is read again at every look: selecting the row tints it.
    const auto clipAt = [&](juce::Point<int> at) { return screenPixel(at) != screenPixel(lane); };

    ASSERT_TRUE(awaitShown(withId("daw.transport.undo")).has_value());
    // A project that has just been opened has no steps. This gives meaning to the wait below, in
    // which the button becomes enabled through the move.
    EXPECT_FALSE(segmentEnabled("daw.transport.undo")) << "nothing to undo yet";

    // 100 px right is 1000 ms later. The selected clip's trim handles stand
    // just outside its edges, so the checks keep clear of them.
    ASSERT_TRUE(input.drag(inClip, inClip.translated(100, 0), 10));
    // The clip goes from x 100..300 to 200..400. The first point, at 125, is then empty, and the
    // one 250 px further, at 375, is covered.
    if (! pumpUntil([&] { return ! clipAt(inClip) && clipAt(inClip.translated(250, 0)); }, stepLimitMs))
    {
        leaveScreenForAPerson();
        FAIL() << "the drag did not move the clip";
    }

    // The step is recorded after the clip has been drawn in its new place, so Control+Z waits for
    // the button; sent too early, it could find nothing to undo.
    ASSERT_TRUE(pumpUntil([&] { return segmentEnabled("daw.transport.undo"); }, stepLimitMs)) << "the move was never recorded";
    ASSERT_TRUE(input.key("ctrl+z"));
    // The confirmation names the step, and the clip's place is checked on top of it, since the
    // text alone would not show that the clip went back.
    if (! pumpUntil(shows(withTitle("Undo: Move audio clip")), stepLimitMs))
    {
        leaveScreenForAPerson();
        FAIL() << "Control+Z showed no confirmation";
    }
    EXPECT_TRUE(pumpUntil([&] { return clipAt(inClip) && ! clipAt(inClip.translated(250, 0)); }, stepLimitMs))
        << "the clip did not come back";
    // The redo button is awaited for the same reason as the undo button above: the key should find
    // a recorded step.
    ASSERT_TRUE(pumpUntil([&] { return segmentEnabled("daw.transport.redo"); }, stepLimitMs)) << "nothing to redo";
    ASSERT_TRUE(input.key("ctrl+shift+z"));
    ASSERT_TRUE(pumpUntil(shows(withTitle("Redo: Move audio clip")), stepLimitMs)) << "Control+Shift+Z showed no confirmation";
    // The same two points as after the drag must show the same picture again.
    EXPECT_TRUE(pumpUntil([&] { return ! clipAt(inClip) && clipAt(inClip.translated(250, 0)); }, stepLimitMs))
        << "the clip did not move again";

    // A second move, so the history holds two steps.
    ASSERT_TRUE(input.drag(inClip.translated(100, 0), inClip.translated(200, 0), 10));
    // The clip goes on from x 200..400 to 300..500: the point at 225 is empty now, and the one at
    // 475 is covered.
    ASSERT_TRUE(pumpUntil([&] { return ! clipAt(inClip.translated(100, 0)) && clipAt(inClip.translated(350, 0)); }, stepLimitMs))
        << "the second drag did not move the clip";

    const auto undo = awaitShown(withId("daw.transport.undo"));
    ASSERT_TRUE(undo.has_value());
    ASSERT_TRUE(input.rightClick(undo->bounds.getCentre()));
    ASSERT_TRUE(pumpUntil(shows(withTitle("Undo History")), stepLimitMs)) << "no history sheet";
    // Rows count from zero, so this is the second one, which stands for the older of the two
    // moves.
    const auto second = awaitShown(withId("undo_history_row_1"));
    ASSERT_TRUE(second.has_value());
    EXPECT_EQ(second->title, "Move audio clip");
    // rfind with position 0 looks at the start of the text alone, so this tests a prefix and
    // leaves open what follows it.
    EXPECT_EQ(second->description.rfind("2 steps back", 0), 0U) << second->description;
    ASSERT_TRUE(input.click(second->bounds.getCentre()));
    // Both moves are gone when the clip is back at x 100..300: 125 is covered and 475 is empty.
    // After one undo it would stand at 200..400, and 125 would still be empty.
    EXPECT_TRUE(pumpUntil([&] { return clipAt(inClip) && ! clipAt(inClip.translated(350, 0)); }, stepLimitMs))
        << "the second row did not undo both moves";
    EXPECT_TRUE(pumpUntil(hides(withTitle("Undo History")), stepLimitMs));

    ::kill(child, SIGTERM);
    EXPECT_EQ(awaitExit(), std::optional<int>(0));
}

// Uses the top of Keys, the row below, as the measure for Bass: it is pushed down while Bass is
// expanded and returns when Bass collapses.
TEST_F(TimelineEndToEndTest, EscapeCollapsesAnExpandedRowTheDigitKeysChooseTheTopBarsToolAndANextEscapeIsIgnored)
{
    ASSERT_TRUE(openMorningSketch());
    const auto bass = awaitShown(header(1, "Bass"));
    const auto keysBefore = awaitShown(header(2, "Keys"));
    ASSERT_TRUE(bass.has_value() && keysBefore.has_value());
    // A header missing from the map gives -1, which is neither below the old top nor equal to it,
    // so neither wait can be met by it.
    const auto keysTop = [&] {
        const auto keys = testing::findShown(testing::readComponentMap(mapFile()), header(2, "Keys"));
        return keys.has_value() ? keys->bounds.getY() : -1;
    };
    // A tap selects and expands Bass (the editor expands rows on selection)
    // and gives the timeline the keys.
    ASSERT_TRUE(input.click(bass->bounds.getTopLeft().translated(60, 14)));
    ASSERT_TRUE(pumpUntil([&] { return keysTop() > keysBefore->bounds.getY(); }, stepLimitMs)) << "Bass did not expand";

    ASSERT_TRUE(input.key("Escape"));
    // Keys has to be exactly where it was, so the row must have closed completely.
    EXPECT_TRUE(pumpUntil([&] { return keysTop() == keysBefore->bounds.getY(); }, stepLimitMs)) << "Escape left Bass expanded";

    ASSERT_TRUE(pumpUntil(toolButtonShows("Select"), stepLimitMs));
    // The digits choose tools, and Select is awaited first so that the change to Cut can be seen.
    ASSERT_TRUE(input.key("4"));
    EXPECT_TRUE(pumpUntil(toolButtonShows("Cut"), stepLimitMs)) << "4 did not choose Cut";
    // Going back to Select leaves room for one more change, which the last part of the test needs
    // as a sign of life after the second Escape.
    ASSERT_TRUE(input.key("1"));
    EXPECT_TRUE(pumpUntil(toolButtonShows("Select"), stepLimitMs)) << "1 did not choose Select";
    testing::saveDebugPng(xvfb.captureScreen(juce::Rectangle<int>(0, 0, 1440, 900)), "timeline_keys_tools");

    // Nothing is left to close: this Escape is ignored and the project stays
    // open (the key after it still chooses a tool, so it was handled).
    ASSERT_TRUE(input.key("Escape"));
    // An ignored key leaves no trace to wait for. This second key is handled after it, so once Cut
    // shows, Escape has been dealt with too.
    ASSERT_TRUE(input.key("4"));
    EXPECT_TRUE(pumpUntil(toolButtonShows("Cut"), stepLimitMs)) << "the key after the second Escape chose no tool";
    // One look is enough here, because the wait above has already seen the state after both keys.
    EXPECT_TRUE(shows(withId("audio_canvas_timeline"))()) << "the second Escape left the editor";

    ::kill(child, SIGTERM);
    EXPECT_EQ(awaitExit(), std::optional<int>(0));
}

// The dock's add button and its menu's tiles leave the keys where they were:
// while the menu is open Escape still closes it first, and once it is closed
// the digit keys choose the timeline's tools.
TEST_F(TimelineEndToEndTest, TheAddMenuOpensAndClosesWithTheKeysLeftWithTheTimeline)
{
    ASSERT_TRUE(openMorningSketch());
    const auto bass = awaitShown(header(1, "Bass"));
    ASSERT_TRUE(bass.has_value());
    // Reads the focus from the map, where the timeline carries a flag for it, and gives false when
    // the timeline is not there at all.
    const auto timelineHasTheKeys = [&] {
        const auto canvas = testing::findShown(testing::readComponentMap(mapFile()), withId("audio_canvas_timeline"));
        return canvas.has_value() && canvas->focused;
    };
    // A press on Bass's empty lane gives the timeline the keys.
    ASSERT_TRUE(input.click(bass->bounds.getTopRight().translated(400, 14)));
    ASSERT_TRUE(pumpUntil(timelineHasTheKeys, stepLimitMs)) << "the timeline did not take the keys";

    constexpr const char* audioTile = "editor_add_action_audio";
    ASSERT_TRUE(pressUntil(withId("bottom_add_button"), "the add button", shows(withId(audioTile))));
    // Checked without a wait: the map that first shows the tile must already have the focus in its
    // old place.
    EXPECT_TRUE(timelineHasTheKeys()) << "opening the add menu took the keys from the timeline";
    // The timeline has the keys, and yet Escape has to close the menu first.
    ASSERT_TRUE(input.key("Escape"));
    ASSERT_TRUE(pumpUntil(hides(withId(audioTile)), stepLimitMs)) << "Escape left the add menu open";

    ASSERT_TRUE(pressUntil(withId("bottom_add_button"), "the add button again", shows(withId(audioTile))));
    // This time the menu is closed by the button and not by a key, as the button is the thing that
    // might keep the focus.
    ASSERT_TRUE(pressUntil(withId("bottom_add_button"), "the add button to close", hides(withId(audioTile))));
    ASSERT_TRUE(pumpUntil(toolButtonShows("Select"), stepLimitMs));
    // The digit shows that the keys really arrive at the timeline, which says more than the focus
    // flag that is read afterwards.
    ASSERT_TRUE(input.key("4"));
    EXPECT_TRUE(pumpUntil(toolButtonShows("Cut"), stepLimitMs)) << "4 chose no tool after the add menu closed";
    EXPECT_TRUE(timelineHasTheKeys()) << "the add button kept the keys after its menu closed";

    // A tile closes the menu under itself: the keys stay with the timeline
    // rather than falling to the next control that takes them.
    ASSERT_TRUE(pressUntil(withId("bottom_add_button"), "the add button once more", shows(withId(audioTile))));
    // The tile that is pressed disappears together with its menu. A focus held by it would have to
    // go somewhere else at that moment.
    ASSERT_TRUE(pressUntil(withId("editor_add_action_group_rows"), "the group tile", hides(withId(audioTile))));
    ASSERT_TRUE(input.key("1"));
    // The tool was Cut from the step before, so Select on the button is the result of this key.
    EXPECT_TRUE(pumpUntil(toolButtonShows("Select"), stepLimitMs)) << "1 chose no tool after a tile closed the menu";

    ::kill(child, SIGTERM);
    EXPECT_EQ(awaitExit(), std::optional<int>(0));
}

// Asks for the deletion twice, refusing once and confirming once. In contrast to the row menu's
// Delete, the key brings up a question first.
TEST_F(TimelineEndToEndTest, DeleteOnAFocusedRowWithoutClipsAsksEscapeKeepsTheRowAndReturnRemovesIt)
{
    ASSERT_TRUE(openMorningSketch());
    const auto keys = awaitShown(header(2, "Keys"));
    ASSERT_TRUE(keys.has_value());
    // The click on the name focuses Keys' row. The project's clips are not selected, so the Delete
    // key is meant for the row.
    ASSERT_TRUE(input.click(keys->bounds.getTopLeft().translated(60, 14)));
    ASSERT_TRUE(input.key("Delete"));
    // The dialog's texts only draw; its buttons take presses.
    const auto showsText = [this](const std::string& text) {
        // The text is captured by value, so the condition can be used after the call that made it.
        // It looks in the map without asking for the text to be pressable.
        return [this, text] {
            return testing::findShown(testing::readComponentMap(mapFile()), [&](const auto& c) { return c.title == text; }).has_value();
        };
    };
    // The picture is taken before the result is checked, so a dialog that is missing or wrong can
    // be looked at afterwards.
    const bool asked = pumpUntil(showsText("Delete Row"), stepLimitMs);
    testing::saveDebugPng(xvfb.captureScreen(juce::Rectangle<int>(0, 0, 1440, 900)), "timeline_keys_delete_asked");
    ASSERT_TRUE(asked) << "no confirmation";
    EXPECT_TRUE(pumpUntil(showsText("Delete this row and all its clips?"), stepLimitMs));
    // The title alone could also belong to a text, so the type has to contain Button. The matcher
    // then serves as the sign for the dialog being open or closed.
    const auto deleteButton = [](const auto& c) { return c.title == "Delete" && c.type.find("Button") != std::string::npos; };
    // Escape reaches the dialog past the editor's keys and keeps the row.
    ASSERT_TRUE(awaitShown(deleteButton).has_value());
    ASSERT_TRUE(input.key("Escape"));
    ASSERT_TRUE(pumpUntil(hides(deleteButton), stepLimitMs)) << "Escape did not close the dialog";
    // Keys under its old index, 2, means that the order was not touched either.
    EXPECT_TRUE(awaitShown(header(2, "Keys")).has_value()) << "Escape removed the row";
    // The timeline has the keys back, so Delete asks again.
    ASSERT_TRUE(pumpUntil(shows([](const auto& c) { return c.id == "audio_canvas_timeline" && c.focused; }), stepLimitMs))
        << "the closed dialog left the timeline without the keys";
    // The second question shows two things: that the first one left the row focused, and that the
    // timeline takes keys again.
    ASSERT_TRUE(input.key("Delete"));
    // Enter confirms once the dialog's button can be pressed.
    ASSERT_TRUE(awaitShown(deleteButton).has_value()) << "no confirmation the second time";
    // Return is sent to the dialog without a click on its button, so the confirmation works from
    // the keyboard alone.
    ASSERT_TRUE(input.key("Return"));
    const bool removed = pumpUntil(hides(header(2, "Keys")), stepLimitMs);
    testing::saveDebugPng(xvfb.captureScreen(juce::Rectangle<int>(0, 0, 1440, 900)), "timeline_keys_delete_entered");
    EXPECT_TRUE(removed) << "Keys is still there";
    // Bass has to be at index 1 as before, so the deletion took the last row and no other.
    EXPECT_TRUE(awaitShown(header(1, "Bass")).has_value());

    ::kill(child, SIGTERM);
    EXPECT_EQ(awaitExit(), std::optional<int>(0));
}

// Checks the paste first on the screen and then, after leaving the editor, in the number of saved
// clips.
TEST_F(TimelineEndToEndTest, ControlCAndControlVOnASelectedClipAddAClip)
{
    const auto project = addProjectWithClips("Two Clips", { "Guitar", "Keys" }, { { 0, 1000, 2000 }, { 1, 3000, 1500 } });
    launchSignedOutOrRestored();
    ASSERT_TRUE(awaitStage("signed_out"));
    ASSERT_TRUE(signIn());
    ASSERT_TRUE(pressUntil(railButton("Projects"), "the Projects tab", shows(withId("device_project_" + project))));
    ASSERT_TRUE(openProjectTile(project, "the Two Clips tile", withId("timeline_canvas")));
    std::vector<juce::Rectangle<int>> steady;
    ASSERT_TRUE(awaitSteady({ "timeline_canvas" }, steady));
    // The first clip, 1000..3000 ms on the first row, is 100..300 px into the canvas.
    // The editor's keys take Control+C and V first: the copy lands right after
    // the selection, 3000 ms on the clip's row.
    const auto beforeClip = steady[0].getPosition().translated(350, 60);
    // The spot's colour is read while it is still empty, and the paste is seen by its change.
    const auto empty = screenPixel(beforeClip);
    const auto inClip = steady[0].getPosition().translated(180, 40);
    // The click must not come before the clip is there, or it would select nothing and Control+C
    // would have nothing to copy.
    ASSERT_TRUE(pumpUntil([&] { return screenPixel(inClip) == juce::Colour(0xFF6A7A89); }, stepLimitMs))
        << "the clip never showed; found " << screenPixel(inClip).toDisplayString(true);
    ASSERT_TRUE(input.click(steady[0].getPosition().translated(180, 60)));
    ASSERT_TRUE(input.key("ctrl+c"));
    ASSERT_TRUE(input.key("ctrl+v"));
    // The copied clip ends at 3000 ms, so the copy covers x 300..500 and the spot at 350 lies
    // inside it.
    const bool pasted = pumpUntil([&] { return screenPixel(beforeClip) != empty; }, stepLimitMs);
    testing::saveDebugPng(xvfb.captureScreen(juce::Rectangle<int>(0, 0, 1440, 900)), "timeline_keys_paste");
    EXPECT_TRUE(pasted) << "no clip shows after the copied one";

    // Leaving the editor saves the pasted clip with the project.
    ASSERT_TRUE(pressUntil(withId("audio_editor_back_button"), "Back", hides(withId("timeline_canvas"))));
    const auto file = library / "Two Clips" / "project.json";
    const auto savedClips = [&] {
        // Parsing is told not to throw: a file caught half-written gives a value that is no
        // object, counts as 0 clips and is read again at the next look.
        const auto document = Json::parse(std::string(std::istreambuf_iterator<char>(std::ifstream(file).rdbuf()), {}), nullptr, false);
        return document.is_object() && document.contains("tracks") && document["tracks"].is_array() ? document["tracks"].size() : 0u;
    };
    // Two clips came with the project and one was pasted, which makes three.
    EXPECT_TRUE(pumpUntil([&] { return savedClips() == 3; }, stepLimitMs)) << "project.json holds " << savedClips() << " clips";

    ::kill(child, SIGTERM);
    EXPECT_EQ(awaitExit(), std::optional<int>(0));
}

// Sees the selection in two ways, by the panel that opens under the row and by the colour of the
// card, and closes the panel by a click away from it.
TEST_F(TimelineEndToEndTest, AClickOnBassSelectsItAndOpensItsTabPanelAndAClickOnTheCanvasClosesIt)
{
    ASSERT_TRUE(openMorningSketch());
    const auto bass = awaitShown(header(1, "Bass"));
    const auto drums = awaitShown(header(0, "Drums"));
    // Drums is needed as well, since its lane gives the place for the click that closes the panel.
    ASSERT_TRUE(bass.has_value() && drums.has_value());
    // The card's face right of its name: a selected card is lit.
    const auto face = [](juce::Rectangle<int> card) { return card.getTopLeft().translated(130, 20); };
    // Taken before the click, as the card has no fixed colour to compare with: being selected is
    // seen as a change from this one.
    const auto bassBefore = screenPixel(face(bass->bounds));

    ASSERT_TRUE(input.click(bass->bounds.getTopLeft().translated(60, 14)));
    // The panel comes first; the tabs are looked for once it is there.
    ASSERT_TRUE(pumpUntil(shows(withId("timeline_row_tab_panel_1")), stepLimitMs)) << "Bass opened no tab panel";
    EXPECT_TRUE(awaitShown(withId("timeline_row_tab_volume_tab_1")).has_value()) << "no Volume tab";
    EXPECT_TRUE(awaitShown(withId("timeline_row_tab_effects_tab_1")).has_value()) << "no Effects tab";
    EXPECT_FALSE(testing::findShown(testing::readComponentMap(mapFile()), withId("timeline_row_tab_automation_tab_1")).has_value())
        << "an Automation tab without its panel";
    // The card's old bounds can still be used, since the panel opens below the card and leaves its
    // top in place.
    EXPECT_TRUE(pumpUntil([&] { return screenPixel(face(bass->bounds)) != bassBefore; }, stepLimitMs)) << "Bass does not show selected";
    testing::saveDebugPng(xvfb.captureScreen(juce::Rectangle<int>(0, 0, 1440, 900)), "timeline_row_tab_panel");

    // Drums' empty lane, clear of Bass's open panel.
    const auto outside = [&](juce::Rectangle<int>) { return juce::Point<int>(1100, drums->bounds.getCentreY()); };
    // The click is made at x 1100 at the height of Drums' header. The centre of the body could lie
    // inside the open panel, where a press would not close it.
    ASSERT_TRUE(pressUntil(withId("audio_canvas_timeline_body"), "the empty canvas", hides(withId("timeline_row_tab_panel_1")), outside))
        << "a click on the empty canvas left Bass's panel open";

    ::kill(child, SIGTERM);
    EXPECT_EQ(awaitExit(), std::optional<int>(0));
}

} // namespace
} // namespace tramelo

// The transport pill, the bottom toggles and the project settings rows: what
// each segment and row shows and calls, the read-only rules, and the goldens.
#include "app/helpers/desktop_slider_wheel_sensitivity.h"
#include "app/helpers/mix_change_highlighter.h"
#include "app/main/tramelo_theme.h"
#include "app/screens/audio_editor/editor_state_fields.h"
#include "app/screens/audio_editor/project_model.h"
#include "app/screens/audio_editor/settings/transport_settings_rows.h"
#include "app/screens/audio_editor/transport/editor_transport_bar.h"
#include "app/screens/audio_editor/transport/transport_bar_toggles.h"
#include "app/screens/audio_editor/transport/transport_pill.h"
#include "app/ui/tr.h"
#include "embedding/async/cancellation_source.h"
#include "app/ui/typeface_setup.h"
#include "embedding/async/cancellation_source.h"
#include "app/widgets/tramelo_dropdown_field.h"
#include "tests/app/screens/audio_editor/golden_backdrop.h"
#include "tests/app/widgets/golden_image.h"
#include "tests/support/find_view.h"
#include "tests/support/offscreen_render.h"
#include "tests/support/still_press.h"
#include "tests/support/wheel_turn.h"
#include "tests/support/xvfb_window_fixture.h"
#include "tests/tramelo_engine/fake_engine_fixture.h"

#include <gtest/gtest.h>

namespace tramelo
{
namespace
{

using embedding::EncodableValue;

// The rows of the settings popup in one column, as the popup places them.
class TransportSettingsColumn : public juce::Component
{
public:
    // Takes ownership of the row and makes the column tall enough for all rows so far. The row
    // needs its height before it comes here, since the column only gives it a place and a width.
    void add(std::unique_ptr<juce::Component> row)
    {
        addAndMakeVisible(*row);
        rows.push_back(std::move(row));
        // Each row counts with its height and a gap of 8, as in resized: rows of 40 and 60 make 48
        // + 68 = 116.
        int h = 0;
        for (const auto& r : rows)
            h += r->getHeight() + 8;
        // Comes after the row is stored, because a change of size calls resized, which has to find
        // the new row in the list.
        setSize(340, h);
    }
    void resized() override
    {
        int y = 0;
        for (auto& row : rows)
        {
            // The row gets the full width but keeps its own height, so the heights summed in add
            // still hold.
            row->setBounds(0, y, getWidth(), row->getHeight());
            y += row->getHeight() + 8;
        }
    }
    std::vector<std::unique_ptr<juce::Component>> rows;
};

// Gives the views a real EditorTransportBar over the fixture's project and fields. The bar's
// services answer from canMutate and applyRunning and count rebuilds, so a test steers the views
// by setting those and reads the effect from the project, the calls and the pressed list.
class TransportViewsTest : public testing::FakeEngineTest
{
protected:
    void SetUp() override
    {
        FakeEngineTest::SetUp();
        ui::TypefaceSetup::install();
        // The two flags are read at each call and not copied, so a test may change them after
        // SetUp.
        bar = std::make_unique<EditorTransportBar>(
            EditorTransportBar::Session { project, fields, lifetime.token() },
            EditorTransportBar::Services {
                [] { return true; }, [this] { return canMutate; },
                [this](const std::function<void()>& change) {
                    change();
                    ++rebuilds;
                },
                [](const std::string&, const std::string&, const std::string&, bool) {},
                [] { return async::Task<>::completed(); }, [] {},
                [](std::string) { return async::Task<bool>::completed(true); }, [this] { return applyRunning; },
                [](const std::string&) {},
                [this](const std::function<void()>& change) {
                    change();
                    ++rebuilds;
                } });
    }

    void TearDown() override
    {
        // The language is set for the whole process. The golden test changes it, and the other
        // tests compare English labels.
        ui::Translation::setLanguage("en");
        bar.reset();
        FakeEngineTest::TearDown();
    }

    std::unique_ptr<TransportPill> pill(TransportPill::State state, bool withRecord)
    {
        TransportPill::Actions actions;
        actions.restart = [this] { pressed.push_back("restart"); };
        actions.playPause = [this] { pressed.push_back("play_pause"); };
        // The record action is given only on request, and its absence is what keeps the record
        // segment from being shown.
        if (withRecord)
            actions.record = [this] { pressed.push_back("record"); };
        auto made = std::make_unique<TransportPill>(state, std::move(actions), ui::Translation::currentContext(), highlighter);
        made->setSize(240, static_cast<int>(TransportPill::height));
        return made;
    }

    std::unique_ptr<TransportSettingsColumn> settingsRows()
    {
        // Builds the rows from the settings and flags as they are now. Tests build them again
        // after changing either, and do not rely on old rows to follow.
        auto column = std::make_unique<TransportSettingsColumn>();
        const auto context = ui::Translation::currentContext();
        column->add(buildMetronomeToggle(*bar, project.settings, context));
        column->add(buildMetronomeVolumeSlider(*bar, project.settings, context));
        column->add(buildDesktopFollowPlayheadToggle(*bar, project.settings, context));
        column->add(buildDesktopFollowPlayheadContinuousToggle(*bar, project.settings, context));
        column->add(buildDawAudioEngineSettingsControls(*bar, project.settings, context));
        return column;
    }

    // Under the application's theme, as the editor shows them.
    void golden(juce::Component& view, int width, int height, const juce::String& name)
    {
        TrameloTheme theme;
        testing::GoldenBackdrop backdrop(view);
        backdrop.setLookAndFeel(&theme);
        // JUCE does not allow a look-and-feel to be destroyed while a component still uses it.
        // This object is declared after the theme and the backdrop, so its destructor runs first
        // and takes the theme off, however the function ends.
        const struct Unset
        {
            juce::Component& c;
            ~Unset() { c.setLookAndFeel(nullptr); }
        } unset { backdrop };
        // An empty text means the picture matches; otherwise the text says what is wrong and
        // becomes the failure message.
        const auto problem = testing::compareWithGolden(testing::renderOffscreen(backdrop, width, height), "editor/" + name);
        EXPECT_TRUE(problem.isEmpty()) << problem;
    }

    template <typename T>
    static T* find(juce::Component& root, const juce::String& id)
    {
        // Gives null both when no view has the id and when the view found is of another type, so a
        // null check in a test covers both.
        return dynamic_cast<T*>(testing::findViewWithId(root, id));
    }

    ProjectModel project;
    EditorStateFields fields;
    async::CancellationSource lifetime;
    MixChangeHighlighter highlighter { async::Scheduler::current() };
    std::unique_ptr<EditorTransportBar> bar;
    bool canMutate = true;
    bool applyRunning = false;
    int rebuilds = 0;
    std::vector<std::string> pressed;
};

TEST_F(TransportViewsTest, ThePillsSegmentsFollowTheTransportAndTheRecordingFlags)
{
    struct Case
    {
        const char* name;
        TransportPill::State state;
        bool withRecord;
        const char* playLabel;
        const char* recordLabel; // null: not shown
        bool recordEnabled;
    };
    // The flags of a state stand, as the cases use them, for playing, recording, start pending and
    // whether the project may be changed. The empty state has an enabled record segment, so the
    // last flag is true by default.
    const std::vector<Case> cases {
        { "stopped, no recording side", {}, false, "Play", nullptr, false },
        { "playing", { true, false, false, true }, false, "Pause", nullptr, false },
        { "stopped with the recording side", {}, true, "Play", "Record", true },
        { "recording", { true, true, false, true }, true, "Pause", "Stop recording", true },
        { "start pending", { false, false, true, true }, true, "Play", "Cancel recording start", true },
        { "a project that may not be changed", { false, false, false, false }, true, "Play", "Record", false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto shown = pill(c.state, c.withRecord);
        auto* restart = shown->segment("daw.transport.restart");
        auto* play = shown->segment("daw.transport.play_pause");
        ASSERT_NE(restart, nullptr);
        ASSERT_NE(play, nullptr);
        EXPECT_EQ(restart->getTitle(), "Restart");
        EXPECT_EQ(play->getTitle(), c.playLabel);
        // Checked for each case, the project that may not be changed included: playing is not an
        // edit, so only the record segment is shut there.
        EXPECT_TRUE(play->isEnabled());
        auto* record = shown->segment("daw.transport.record");
        if (c.recordLabel == nullptr)
        {
            EXPECT_EQ(record, nullptr);
            // With no record segment there is nothing more to check for this case.
            continue;
        }
        ASSERT_NE(record, nullptr);
        EXPECT_EQ(record->getTitle(), c.recordLabel);
        EXPECT_EQ(record->isEnabled(), c.recordEnabled);
    }

    auto shown = pill({}, true);
    shown->segment("daw.transport.restart")->triggerClick();
    shown->segment("daw.transport.play_pause")->triggerClick();
    shown->segment("daw.transport.record")->triggerClick();
    // JUCE's triggerClick only posts the click, so the messages have to run before the pressed
    // list is read.
    settle();
    EXPECT_EQ(pressed, (std::vector<std::string> { "restart", "play_pause", "record" }));

    // Without an action a segment is disabled.
    TransportPill idle({}, {}, ui::Translation::currentContext(), highlighter);
    EXPECT_FALSE(idle.segment("daw.transport.restart")->isEnabled());
}

TEST_F(TransportViewsTest, TheBottomTogglesSayWhatAPressDoesAndAViewersMetronomeIsInert)
{
    // Each label says what a press does.
    for (const bool on : { false, true })
    {
        project.settings.loopEnabled = on;
        project.settings.metronomeEnabled = on;
        auto loop = buildBottomLoopToggle(*bar, project.settings, ui::Translation::currentContext());
        auto* loopButton = testing::findViewWithId(*loop, "daw.transport.loop");
        ASSERT_NE(loopButton, nullptr);
        EXPECT_EQ(loopButton->getTitle(), on ? "Disable loop" : "Enable loop");
        auto metronome = buildBottomMetronomeToggle(*bar, project.settings, ui::Translation::currentContext());
        auto* metronomeButton = testing::findViewWithId(*metronome, "daw.transport.metronome");
        ASSERT_NE(metronomeButton, nullptr);
        EXPECT_EQ(metronomeButton->getTitle(), on ? "Disable metronome" : "Enable metronome");
    }
    project.settings.loopEnabled = project.settings.metronomeEnabled = false;

    // Set before the toggles are built, as the read-only look is part of how they are put
    // together.
    canMutate = false;
    auto metronome = buildBottomMetronomeToggle(*bar, project.settings, ui::Translation::currentContext());
    // A viewer's metronome comes inside a wrapper with an id of its own, at half opacity, and the
    // button within is disabled too, so it cannot be worked by other means than the mouse.
    EXPECT_EQ(metronome->getComponentID(), "read_only_editing_control");
    EXPECT_NEAR(metronome->getAlpha(), 0.5f, 0.01f);
    EXPECT_FALSE(testing::findViewWithId(*metronome, "daw.transport.metronome")->isEnabled());
    // The loop toggle of a viewer still acts.
    auto viewerLoop = buildBottomLoopToggle(*bar, project.settings, ui::Translation::currentContext());
    EXPECT_NE(viewerLoop->getComponentID(), "read_only_editing_control");
    EXPECT_TRUE(testing::findViewWithId(*viewerLoop, "daw.transport.loop")->isEnabled());
}

// A click on a toggle, or its rebuild after one, would hand the keys to the
// dock's first focusable control (Undo), and Return would then undo an edit.
TEST_F(TransportViewsTest, NoPartOfTheBottomTogglesTakesTheKeys)
{
    // What takes a click must not pass it on as a focus request either.
    const std::function<void(const juce::Component&, bool)> takesNoKeys = [&](const juce::Component& c, bool clicksReach) {
        // Walks the tree from a root. clicksReach says whether the components above let clicks
        // through to this one. If they do not, it cannot be clicked, and only its wish for the
        // keyboard is checked.
        bool self = false, children = false;
        c.getInterceptsMouseClicks(self, children);
        EXPECT_FALSE(c.getWantsKeyboardFocus()) << c.getComponentID();
        if (clicksReach && self)
            EXPECT_FALSE(c.getMouseClickGrabsKeyboardFocus()) << c.getComponentID();
        for (const auto* child : c.getChildren())
            takesNoKeys(*child, clicksReach && children);
    };
    const auto context = ui::Translation::currentContext();
    // Both forms are walked, since a viewer's metronome has the read-only wrapper as one more
    // component that could take the keys.
    for (const bool mutable_ : { true, false })
    {
        canMutate = mutable_;
        SCOPED_TRACE(mutable_ ? "editor" : "viewer");
        takesNoKeys(*buildBottomLoopToggle(*bar, project.settings, context), true);
        takesNoKeys(*buildBottomMetronomeToggle(*bar, project.settings, context), true);
    }
}

TEST_F(TransportViewsTest, TheSettingsRowsShowTheProjectAndHandOnTheirChanges)
{
    answers["setMetronomeEnabled"] = success(EncodableValue());
    auto rows = settingsRows();
    auto* metronome = find<juce::Button>(*rows, "project_settings_metronome_switch");
    ASSERT_NE(metronome, nullptr);
    EXPECT_FALSE(metronome->getWantsKeyboardFocus());
    metronome->triggerClick();
    // The call reaches the fake engine through the channel and not within the click, so the test
    // runs messages until it has arrived.
    ASSERT_TRUE(runUntil([&] { return ! callsOf("setMetronomeEnabled").empty(); }));
    EXPECT_TRUE(project.settings.metronomeEnabled);

    find<juce::Button>(*rows, "project_settings_follow_playhead_continuous_switch")->triggerClick();
    settle();
    // The click was on the continuous switch, yet plain following is on as well: continuous
    // following has no meaning without it.
    EXPECT_TRUE(project.settings.desktopFollowPlayhead);

    // The id of a field ends in its selected value, so finding the field by id already checks the
    // selection.
    auto* rate = find<widgets::TrameloDropdownFieldView>(*rows, "macos-daw-sample-rate:Unavailable");
    ASSERT_NE(rate, nullptr);
    EXPECT_EQ(rate->selectionText(), "Unavailable");
    EXPECT_FALSE(rate->isEnabled());
    auto* size = find<widgets::TrameloDropdownFieldView>(*rows, "daw-buffer-size:512");
    ASSERT_NE(size, nullptr);
    EXPECT_EQ(size->selectionText(), "512 samples");
    EXPECT_TRUE(size->isEnabled());
    auto* channel = find<widgets::TrameloDropdownFieldView>(*rows, "daw-midi-input-channel:0");
    ASSERT_NE(channel, nullptr);
    EXPECT_EQ(channel->selectionText(), "All channels");

    // Channel 0 stood for all channels above; any other number is shown as it is, so 7 gives
    // "Channel 7".
    project.settings.midiInputChannel = 7;
    applyRunning = true;
    // The old rows are destroyed here, and rate, size and channel with them. Each field has to be
    // looked up again before it is used.
    rows = settingsRows();
    // While engine settings are being applied, both the buffer size and the MIDI channel are shut.
    EXPECT_FALSE(find<widgets::TrameloDropdownFieldView>(*rows, "daw-buffer-size:512")->isEnabled());
    channel = find<widgets::TrameloDropdownFieldView>(*rows, "daw-midi-input-channel:7");
    ASSERT_NE(channel, nullptr);
    EXPECT_EQ(channel->selectionText(), "Channel 7");
    EXPECT_FALSE(channel->isEnabled());

    // A recording keeps the buffer size shut, not the MIDI channel.
    applyRunning = false;
    fields.recording.isRecordingAudio = true;
    rows = settingsRows();
    EXPECT_FALSE(find<widgets::TrameloDropdownFieldView>(*rows, "daw-buffer-size:512")->isEnabled());
    EXPECT_TRUE(find<widgets::TrameloDropdownFieldView>(*rows, "daw-midi-input-channel:7")->isEnabled());
}

// The volume moves under a primary press, slow or quick; JUCE's slider would
// also jump to a right or middle click.
TEST_F(TransportViewsTest, TheMetronomeVolumeMovesOnlyUnderAPrimaryPress)
{
    answers["setMetronomeVolume"] = success(EncodableValue());
    for (const auto& press : testing::stillPresses)
    {
        SCOPED_TRACE(press.what);
        // The volume starts in the middle each time, so a press that does nothing leaves exactly
        // 0.5.
        project.settings.metronomeVolume = 0.5;
        auto rows = settingsRows();
        auto* row = testing::findViewWithId(*rows, "project_settings_metronome_volume");
        ASSERT_NE(row, nullptr);
        auto* slider = testing::findView<juce::Slider>(*row);
        ASSERT_NE(slider, nullptr);
        // Makes sure that the slider was laid out: at a width near zero, nine tenths of it would
        // be no different from its start.
        ASSERT_GT(slider->getWidth(), 40);
        testing::pressStill(*slider, { static_cast<float>(slider->getWidth()) * 0.9f, static_cast<float>(slider->getHeight()) / 2.0f }, press);
        settle();
        // The press lands at nine tenths of the width. The exact value depends on how the slider
        // insets its track, so the bound is a loose 0.7, still well clear of the 0.5 it started
        // from.
        if (press.isTap)
            EXPECT_GT(project.settings.metronomeVolume, 0.7);
        else
            EXPECT_DOUBLE_EQ(project.settings.metronomeVolume, 0.5);
    }
}

// A wheel notch over the volume moves it by a hundredth of its range times the
// held modifier's multiplier, and its figure with it; a sideways scroll or a
// notch past the end moves nothing.
TEST_F(TransportViewsTest, AWheelNotchStepsTheMetronomeVolumeAsItsModifiersSay)
{
    answers["setMetronomeVolume"] = success(EncodableValue());
    // The sensitivities are shared by the whole process, so the defaults are put in place before
    // figures are expected from them.
    DesktopSliderWheelSensitivityStore::setCurrent({});
    struct Case
    {
        const char* what;
        double start;
        float notchesAway, sideways;
        juce::ModifierKeys mods;
        double expected;
    };
    // A plain notch is 0.01. Shift makes it a tenth of that (0.501), Alt a quarter (0.5025) and
    // Control five times as much (0.55). At 1.0 a further notch away has nowhere to go.
    const Case cases[] = {
        { "a notch away", 0.5, 1.0f, 0.0f, {}, 0.51 },
        { "a notch towards the user", 0.5, -1.0f, 0.0f, {}, 0.49 },
        { "Shift", 0.5, 1.0f, 0.0f, juce::ModifierKeys::shiftModifier, 0.501 },
        { "Alt", 0.5, 1.0f, 0.0f, juce::ModifierKeys::altModifier, 0.5025 },
        { "Control", 0.5, 1.0f, 0.0f, juce::ModifierKeys::ctrlModifier, 0.55 },
        { "a sideways scroll", 0.5, 0.0f, 1.0f, {}, 0.5 },
        { "at full volume, a notch away", 1.0, 1.0f, 0.0f, {}, 1.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        project.settings.metronomeVolume = c.start;
        auto rows = settingsRows();
        // A JUCE component starts out invisible, and the column has no parent here that would show
        // it.
        rows->setVisible(true);
        auto* row = testing::findViewWithId(*rows, "project_settings_metronome_volume");
        auto* slider = row == nullptr ? nullptr : testing::findView<juce::Slider>(*row);
        ASSERT_NE(slider, nullptr);
        // The wheel is turned on the column and not on the slider itself, so the slider's centre
        // is first converted to the column's coordinates.
        ASSERT_TRUE(testing::turnWheelAt(*rows, rows->getLocalPoint(slider, slider->getLocalBounds().getCentre()), c.notchesAway, c.mods,
                                         c.sideways));
        settle();
        // The project and the slider are both checked, as a change could reach one and not the
        // other.
        EXPECT_NEAR(project.settings.metronomeVolume, c.expected, 1e-9);
        EXPECT_NEAR(slider->getValue(), c.expected, 1e-9);
    }
}

// The settings rows in a window: JUCE gives a view its screen reader's node
// only there.
class TransportSettingsReaderTest : public testing::XvfbDesktopTest<TransportViewsTest>
{
protected:
    juce::Component& desktopWindow() override { return window; }

    // The node of the slider in the row keyed `id`, the rows put in the window.
    juce::AccessibilityHandler* readerNodeOf(juce::Component& rows, const juce::String& id)
    {
        // The window only shows the rows and does not own them, so the caller must keep them alive
        // for as long as it uses the node. Null comes back if the row or its slider is not found.
        window.setSize(rows.getWidth(), rows.getHeight());
        window.addAndMakeVisible(rows);
        auto* row = testing::findViewWithId(rows, id);
        auto* slider = row == nullptr ? nullptr : testing::findView<juce::Slider>(*row);
        return slider == nullptr ? nullptr : slider->getAccessibilityHandler();
    }

    juce::Component window;
};

// A reader hears the figure painted beside the volume and sets the volume by
// that figure; a text naming no figure sets nothing.
TEST_F(TransportSettingsReaderTest, AReaderHearsAndSetsTheMetronomeVolumeByItsFigure)
{
    answers["setMetronomeVolume"] = success(EncodableValue());
    project.settings.metronomeVolume = 0.8;
    auto rows = settingsRows();
    auto* node = readerNodeOf(*rows, "project_settings_metronome_volume");
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->getTitle(), "Metronome Volume");
    auto* value = node->getValueInterface();
    ASSERT_NE(value, nullptr);
    // The reader gets the percentage that is painted, so 0.8 is heard as "80" and not as the raw
    // value.
    EXPECT_EQ(value->getCurrentValueAsString(), "80");
    // A text is read as a percentage, with or without its sign: "35" gives 0.35 and "7%" gives
    // 0.07. "250" and "-5" are held to the ends, 1.0 and 0.0. "loud" and the empty text leave the
    // 0.5 that was set before.
    const struct
    {
        const char* text;
        double volume;
    } cases[] = {
        { "35", 0.35 }, { "7%", 0.07 }, { "250", 1.0 }, { "-5", 0.0 }, { "loud", 0.5 }, { "", 0.5 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.text);
        project.settings.metronomeVolume = 0.5;
        // The rows are built once for all cases, so the slider still holds the value of the case
        // before. Setting it through the reader as well brings slider and project back together at
        // 0.5.
        value->setValueAsString("50");
        settle();
        ASSERT_DOUBLE_EQ(project.settings.metronomeVolume, 0.5);
        value->setValueAsString(c.text);
        settle();
        EXPECT_NEAR(project.settings.metronomeVolume, c.volume, 1e-9);
        // Rounded and not cut, since a product such as 0.07 * 100.0 need not be exactly 7 in
        // doubles.
        EXPECT_EQ(value->getCurrentValueAsString(), juce::String(juce::roundToInt(c.volume * 100.0)));
    }
}

TEST_F(TransportViewsTest, AViewersMetronomeAndEngineRowsAreReadOnlyButFollowStillActs)
{
    canMutate = false;
    auto rows = settingsRows();
    int readOnly = 0;
    // Counts only the rows that are wrapped as a whole. The engine settings are not among them,
    // because there the wrapper sits one level further in.
    for (auto& row : rows->rows)
        if (row->getComponentID() == "read_only_editing_control")
            ++readOnly;
    EXPECT_EQ(readOnly, 2); // the metronome switch and its volume
    EXPECT_EQ(testing::findViewWithId(*rows, "project_settings_metronome_switch")->isEnabled(), false);
    auto* engine = testing::findViewWithId(*rows, "daw_audio_engine_settings");
    ASSERT_NE(engine, nullptr);
    // The second child of the engine block is the part a viewer may not change; the block itself
    // keeps its own id.
    EXPECT_EQ(engine->getChildComponent(1)->getComponentID(), "read_only_editing_control");
    auto* follow = find<juce::Button>(*rows, "project_settings_follow_playhead_switch");
    ASSERT_TRUE(follow->isEnabled());
    // Following the playhead changes only what this user sees, so the switch still acts and still
    // writes the setting for a viewer.
    follow->triggerClick();
    settle();
    EXPECT_TRUE(project.settings.desktopFollowPlayhead);
}

// Offscreen, compared with tests/golden/editor/transport_*.png. Regenerate
// after an intended change of look with:
//   TRAMELO_UPDATE_GOLDENS=1 build/tests/app_tests --gtest_filter='TransportViewsTest.Looks*'
TEST_F(TransportViewsTest, LooksLikeItsGoldens)
{
    // The pill is 240 wide, so a picture of 280 leaves some backdrop around it.
    auto stopped = pill({}, false);
    golden(*stopped, 280, 80, "transport_pill_stopped");
    auto playing = pill({ true, false, false, true }, false);
    golden(*playing, 280, 80, "transport_pill_playing");
    auto pending = pill({ false, false, true, true }, true);
    golden(*pending, 280, 80, "transport_pill_recording_pending");

    // A metronome that is on, a volume of 0.35 and channel 3 put values in the picture that a row
    // ignoring the project would not show.
    project.settings.metronomeEnabled = true;
    project.settings.metronomeVolume = 0.35;
    project.settings.midiInputChannel = 3;
    for (const auto* language : { "en", "ko", "ja" })
    {
        SCOPED_TRACE(language);
        // Has to come before the rows are built, because settingsRows hands them the translation
        // context of that moment.
        ui::Translation::setLanguage(language);
        auto rows = settingsRows();
        // Each language has its own picture, such as transport_settings_rows_ko. The height
        // follows the rows, with the same 40 to spare as the width of 380 has over the column's
        // 340.
        golden(*rows, 380, rows->getHeight() + 40, juce::String("transport_settings_rows_") + language);
    }
}

} // namespace
} // namespace tramelo

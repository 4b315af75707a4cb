// The clip inspector's view in the editor's frame, offscreen on an engine
// behind the real channel: what it shows for an audio and a MIDI clip, its
// values kept in place across a step, the sliders' wheel steps, a viewer's
// inert controls, and the goldens in every language.
#include "app/screens/audio_editor/panel/tablet_clip_options_view.h"

#include "app/screens/audio_editor/audio_editor_screen.h"
#include "app/screens/audio_editor/editor_state_objects.h"
#include "app/screens/audio_editor/shortcuts/editor_key_routing.h"
#include "app/helpers/desktop_slider_wheel_sensitivity.h"
#include "app/main/tramelo_theme.h"
#include "app/screens/audio_editor/panel/editor_right_panel.h"
#include "app/ui/kit_text.h"
#include "app/ui/tr.h"
#include "app/widgets/desktop_scrollable_slider.h"
#include "app/widgets/editor_panel_ui.h"
#include "tests/app/screens/audio_editor/editor_screen_fixture.h"
#include "tests/app/widgets/golden_image.h"
#include "tests/support/find_view.h"
#include "tests/support/offscreen_render.h"
#include "tests/support/wheel_turn.h"
#include "tests/support/xvfb_window_fixture.h"
#include "tramelo_engine/reply_values.h"

#include <gtest/gtest.h>

namespace tramelo
{
namespace
{
using testing::findViewWithId;

class TabletClipOptionsViewTest : public testing::EditorScreenTest
{
protected:
    EditorClipInspector& inspector() { return screen->getState().rightPanel().clipInspector(); }
    RightDawPanel& panel() { return screen->rightPanel(); }

    // Clips the engine has loaded, straight into the open project.
    EditorClip addClip(const std::string& id, ClipKind kind, std::string label = {})
    {
        AudioTrack track;
        track.clipId = id;
        track.clipKind = kind;
        track.label = std::move(label);
        track.engineClipId = 7;
        track.rowIndex = 1;
        EditorClip clip(std::move(track));
        screen->getState().project().clips.push_back(clip);
        return clip;
    }

    void openClip(std::int64_t index)
    {
        inspector().openTabletAudioClipOptions(index);
        ASSERT_TRUE(settle());
    }

    template <typename T>
    T* find(const juce::String& id)
    {
        return panel().body() == nullptr ? nullptr : dynamic_cast<T*>(findViewWithId(*panel().body(), id));
    }
    // The name field, the sliders, the switches and the buttons of clip-a's
    // options: each inert (a viewer's, at half opacity) or each live.
    void expectOptionsInert(bool inert)
    {
        auto* name = find<juce::TextEditor>("tablet_audio_clip_name_clip-a");
        ASSERT_NE(name, nullptr);
        EXPECT_EQ(name->isEnabled(), ! inert);
        for (const char* id : { "tablet_clip_gain_clip-a", "tablet_clip_pitch_clip-a", "tablet_clip_normalize" })
        {
            SCOPED_TRACE(id);
            auto* control = find<juce::Component>(id);
            ASSERT_NE(control, nullptr);
            auto* guard = control->getParentComponent();
            ASSERT_NE(guard, nullptr);
            EXPECT_NEAR(guard->getAlpha(), inert ? 0.5f : 1.0f, 0.01f);
            EXPECT_EQ(control->isEnabled(), ! inert);
        }
        for (const char* id : { "tablet_right_panel_reverse", "tablet_right_panel_off", "tablet_right_panel_resample", "tablet_right_panel_stretch",
                                "tablet_right_panel_setbpm", "tablet_clip_pitch_down", "tablet_clip_pitch_up" })
        {
            auto* button = find<widgets::EditorGlassButton>(id);
            ASSERT_NE(button, nullptr) << id;
            EXPECT_EQ(button->isTappable(), ! inert) << id;
        }
        // The field's rename button, found by its title.
        const std::function<widgets::EditorGlassButton*(juce::Component&)> renameButtonIn = [&](juce::Component& c) -> widgets::EditorGlassButton* {
            if (auto* b = dynamic_cast<widgets::EditorGlassButton*>(&c); b != nullptr && b->getTitle() == ui::tr("Rename clip"))
                return b;
            for (auto* child : c.getChildren())
                if (auto* found = renameButtonIn(*child))
                    return found;
            return nullptr;
        };
        ASSERT_NE(panel().body(), nullptr);
        auto* rename = renameButtonIn(*panel().body());
        ASSERT_NE(rename, nullptr);
        EXPECT_EQ(rename->isTappable(), ! inert);
    }
};

TEST_F(TabletClipOptionsViewTest, AnAudioClipsOptionsShowItsValuesAndAStepKeepsTheView)
{
    writeProject({ "Drums", "Bass" });
    open();
    const auto clip = addClip("clip-a", ClipKind::audio);
    clip->gain = 1.5;
    clip->pitchSemitones = -0.5;
    openClip(0);
    ASSERT_NE(panel().body(), nullptr);
    EXPECT_EQ(panel().body()->getComponentID(), "tablet_clip_options_clip-a");
    auto* name = find<juce::TextEditor>("tablet_audio_clip_name_clip-a");
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(name->getText(), "Audio Clip");
    EXPECT_TRUE(name->isReadOnly());
    EXPECT_TRUE(name->isEnabled());
    auto* gainView = find<widgets::DesktopScrollableSlider>("tablet_clip_gain_clip-a");
    auto* pitchView = find<widgets::DesktopScrollableSlider>("tablet_clip_pitch_clip-a");
    ASSERT_TRUE(gainView != nullptr && pitchView != nullptr);
    auto* gain = &gainView->slider();
    auto* pitch = &pitchView->slider();
    EXPECT_EQ(std::make_pair(gain->getTitle(), pitch->getTitle()), std::make_pair(juce::String("Gain"), juce::String("Pitch")));
    EXPECT_DOUBLE_EQ(gain->getValue(), 1.5);
    EXPECT_DOUBLE_EQ(gain->getMaximum(), 3.0);
    EXPECT_DOUBLE_EQ(pitch->getValue(), -0.5);
    EXPECT_EQ(std::make_tuple(pitch->getMinimum(), pitch->getMaximum(), pitch->getInterval()), std::make_tuple(-12.0, 12.0, 0.5));
    auto* normalize = find<juce::Button>("tablet_clip_normalize");
    ASSERT_NE(normalize, nullptr);
    EXPECT_TRUE(normalize->isToggleable()) << "announced as a toggled button";
    EXPECT_FALSE(normalize->getToggleState());

    const auto builds = panel().bodyBuilds();
    auto* body = panel().body();
    auto* reverse = find<widgets::EditorPanelAction>("tablet_right_panel_reverse");
    ASSERT_NE(reverse, nullptr);
    reverse->getOptions().onTap();
    ASSERT_TRUE(runUntil([&] { return screen->getState().undoManager().undoDepth() == 1; }));
    ASSERT_TRUE(settle());
    EXPECT_TRUE(clip->isReversed);
    EXPECT_EQ(panel().body(), body) << "a value change updates the view in place";
    EXPECT_EQ(panel().bodyBuilds(), builds);
    EXPECT_EQ(reverse->getOptions().label, "Reversed");
    EXPECT_TRUE(reverse->getOptions().selected);
    auto* caption = testing::findView<ui::KitText>(*reverse);
    ASSERT_NE(caption, nullptr);
    EXPECT_EQ(caption->getText(), "Reversed") << "the pill's drawn caption, not only its spoken one";
    clip->normalizeVolume = true;
    screen->getState().refreshAudioEditorView();
    ASSERT_TRUE(settle());
    EXPECT_TRUE(normalize->getToggleState());

    // The rename makes the field editable; it takes 48 characters as UTF-16 counts them.
    inspector().beginTabletAudioClipRename();
    ASSERT_TRUE(settle());
    EXPECT_FALSE(name->isReadOnly());
    name->selectAll();
    name->insertTextAtCaret(juce::String::repeatedString("ab", 30));
    EXPECT_EQ(name->getText().length(), 48);
    name->selectAll();
    name->insertTextAtCaret(juce::String::repeatedString(juce::String::fromUTF8("\xF0\x9F\x8E\xB5"), 30));
    EXPECT_EQ(name->getText().length(), 24) << "a note emoji is two units";
    ASSERT_TRUE(settle()); // the field reports its change in a message of its own
    EXPECT_EQ(screen->getState().fields().rightPanel.tabletAudioClipNameDraft, name->getText().toStdString());

    // Closing leaves the row inspector.
    find<widgets::EditorPanelAction>("tablet_right_panel_close")->getOptions().onTap();
    ASSERT_TRUE(settle());
    ASSERT_NE(panel().body(), nullptr);
    EXPECT_EQ(panel().body()->getComponentID(), "tablet_right_panel_inspector");
}

// A wheel notch over either slider moves it by one step of its scale times
// the held modifier's multiplier, never snapped to the pitch's half
// semitones, and makes one undo step; a sideways scroll or a notch past the
// end moves nothing and records nothing.
TEST_F(TabletClipOptionsViewTest, AWheelNotchStepsASliderAsItsModifiersSayInOneUndoStep)
{
    writeProject({ "Drums", "Bass" });
    open();
    const auto clip = addClip("clip-a", ClipKind::audio);
    openClip(0);
    DesktopSliderWheelSensitivityStore::setCurrent({});
    const auto shift = juce::ModifierKeys::shiftModifier, ctrl = juce::ModifierKeys::ctrlModifier, alt = juce::ModifierKeys::altModifier;
    struct Case
    {
        const char* what;
        bool gain;
        double start;
        float notchesAway, sideways;
        juce::ModifierKeys mods;
        double expected;
    };
    const Case cases[] = {
        { "gain, a notch away", true, 1.5, 1.0f, 0.0f, {}, 1.53 },
        { "gain, a notch towards the user", true, 1.5, -1.0f, 0.0f, {}, 1.47 },
        { "gain with Shift", true, 1.5, 1.0f, 0.0f, shift, 1.503 },
        { "gain with Alt", true, 1.5, 1.0f, 0.0f, alt, 1.5075 },
        { "gain with Control", true, 1.5, 1.0f, 0.0f, ctrl, 1.65 },
        { "gain with Control and Shift", true, 1.5, 1.0f, 0.0f, juce::ModifierKeys(ctrl | shift), 1.65 },
        { "gain, a sideways scroll", true, 1.5, 0.0f, 1.0f, {}, 1.5 },
        { "gain at its top, a notch away", true, 3.0, 1.0f, 0.0f, {}, 3.0 },
        { "pitch, a notch away", false, -0.5, 1.0f, 0.0f, {}, 0.0 },
        { "pitch with Shift, between half semitones", false, -0.5, 1.0f, 0.0f, shift, -0.45 },
        { "pitch with Control", false, -0.5, 1.0f, 0.0f, ctrl, 2.0 },
        { "pitch at its bottom, a notch towards the user", false, -12.0, -1.0f, 0.0f, {}, -12.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        clip->gain = c.gain ? c.start : 1.0;
        clip->pitchSemitones = c.gain ? 0.0 : c.start;
        screen->getState().refreshAudioEditorView();
        ASSERT_TRUE(settle());
        auto* slider = find<widgets::DesktopScrollableSlider>(c.gain ? "tablet_clip_gain_clip-a" : "tablet_clip_pitch_clip-a");
        ASSERT_NE(slider, nullptr);
        const auto depth = screen->getState().undoManager().undoDepth();
        const auto centre = screen->getLocalPoint(slider, slider->getLocalBounds().getCentre());
        ASSERT_TRUE(testing::turnWheelAt(*screen, centre, c.notchesAway, c.mods, c.sideways));
        ASSERT_TRUE(settle());
        const auto moved = std::abs(c.expected - c.start) > 1e-9;
        EXPECT_NEAR(c.gain ? clip->gain : clip->pitchSemitones, c.expected, 1e-9);
        EXPECT_NEAR(slider->parameters().value, c.expected, 1e-9) << "the slider holds the value the next notch steps from";
        EXPECT_EQ(screen->getState().undoManager().undoDepth(), depth + (moved ? 1 : 0));
        if (moved)
        {
            ASSERT_TRUE(finish(screen->getState().undoManager().undo()).succeeded());
            ASSERT_TRUE(settle());
            EXPECT_NEAR(c.gain ? clip->gain : clip->pitchSemitones, c.start, 1e-9) << "one undo takes the notch back";
        }
    }
}

// The editor in a window: JUCE gives a view its screen reader's node only there.
class TabletClipOptionsReaderTest : public testing::XvfbDesktopTest<TabletClipOptionsViewTest>
{
protected:
    juce::Component& desktopWindow() override { return messenger; }
};

// A reader hears each slider's value as the view shows it (the pitch as
// painted above its track, the gain in decibels as the gain readouts show a
// gain, not the bare 0..3 of its scale) and sets it by that text, one undo
// step a set; a text naming no value sets nothing.
TEST_F(TabletClipOptionsReaderTest, AReaderHearsAndSetsEachSliderAsTheViewShowsIt)
{
    writeProject({ "Drums", "Bass" });
    open();
    const auto clip = addClip("clip-a", ClipKind::audio);
    openClip(0);
    struct Set
    {
        const char* text;
        double value;
    };
    const struct
    {
        const char* id;
        const char* title;
        std::function<double&()> field;
        double start;
        const char* heard;
        std::vector<Set> sets;
    } sliders[] = {
        { "tablet_clip_pitch_clip-a", "Pitch", [&]() -> double& { return clip->pitchSemitones; }, 3.5, "+3.5st",
          { { "-2.5st", -2.5 }, { "+4st", 4.0 }, { "7", 7.0 }, { "+30 st", 12.0 }, { "higher", 3.5 }, { "st", 3.5 } } },
        { "tablet_clip_gain_clip-a", "Gain", [&]() -> double& { return clip->gain; }, 1.8, "-6.0 dB",
          { { "-12.0 dB", 1.6 }, { "+3 dB", 2.5 }, { "0", 2.0 }, { "+40 dB", 3.0 }, { "-90dB", 0.0 }, { "louder", 1.8 }, { "dB", 1.8 } } },
    };
    for (const auto& s : sliders)
        for (const auto& c : s.sets)
        {
            SCOPED_TRACE(juce::String(s.id) + ": " + c.text);
            s.field() = s.start;
            screen->getState().refreshAudioEditorView();
            ASSERT_TRUE(settle());
            auto* slider = find<widgets::DesktopScrollableSlider>(s.id);
            ASSERT_NE(slider, nullptr);
            auto* node = slider->slider().getAccessibilityHandler();
            ASSERT_NE(node, nullptr);
            EXPECT_EQ(node->getTitle(), ui::tr(s.title));
            auto* value = node->getValueInterface();
            ASSERT_NE(value, nullptr);
            EXPECT_EQ(value->getCurrentValueAsString(), juce::String(s.heard));
            const auto depth = screen->getState().undoManager().undoDepth();
            value->setValueAsString(c.text);
            ASSERT_TRUE(settle());
            EXPECT_NEAR(s.field(), c.value, 1e-9);
            EXPECT_EQ(screen->getState().undoManager().undoDepth(), depth + (c.value != s.start ? 1 : 0));
        }
}

// The editor in a window holding the keyboard, so a field can take the keys.
class TabletClipOptionsWindowTest : public testing::XvfbDesktopTest<TabletClipOptionsViewTest>
{
protected:
    juce::Component& desktopWindow() override { return messenger; }
};

// The clip's name shows in a read-only field that a right-click focuses
// (its menu offers Copy and Select All) while the clip is selected: there
// Control+C copies the selected name to the system clipboard, and the
// editor's clip copy leaves the key to the field. It took the key first,
// copying the clip and never the text.
TEST_F(TabletClipOptionsWindowTest, ControlCInTheReadOnlyNameFieldCopiesTheNameNotTheClip)
{
    writeProject({ "Drums", "Bass" });
    auto& editor = open();
    addClip("clip-a", ClipKind::audio, "Kick take 3");
    editor.getState().fields().selection.selectedClipIndices = { 0 };
    openClip(0);
    ASSERT_TRUE(showWindowHoldingTheKeyboard(messenger, [this](const std::function<bool()>& c) { return pumpUntil(c); }));
    auto* name = find<juce::TextEditor>("tablet_audio_clip_name_clip-a");
    ASSERT_NE(name, nullptr);
    ASSERT_TRUE(name->isReadOnly());
    name->grabKeyboardFocus();
    ASSERT_TRUE(pumpUntil([&] { return name->hasKeyboardFocus(true) && editor.keyRouting().listeningOn() == name; }));
    name->selectAll();
    juce::SystemClipboard::copyTextToClipboard("before");

    juce::ModifierKeys::currentModifiers = juce::ModifierKeys(juce::ModifierKeys::ctrlModifier);
    const bool taken = messenger.getPeer()->handleKeyPress(juce::KeyPress('c', juce::ModifierKeys::ctrlModifier, 0));
    juce::ModifierKeys::currentModifiers = {};
    ASSERT_TRUE(settle());
    EXPECT_TRUE(taken);
    EXPECT_EQ(juce::SystemClipboard::getTextFromClipboard(), "Kick take 3");
    EXPECT_FALSE(editor.getState().objects().copiedClip.has_value()) << "the clip was copied instead";
}

// The view is rebuilt while a slider is dragged (the rights go, an export in
// the background moves on a stage): the drag never gets its release, and
// ends as the release would, with its one step, or with the clip and the
// engine back where it began when the rights went. The step's refresh comes
// after the panel has put its new body in place, never inside the rebuild,
// where the panel would lay out the body that goes.
TEST_F(TabletClipOptionsViewTest, ADragWhoseViewIsRebuiltEndsAsItsReleaseWould)
{
    writeProject({ "Drums", "Bass" });
    auto& editor = open();
    const auto clip = addClip("clip-a", ClipKind::audio);
    auto& state = editor.getState();
    bool refreshedMidRebuild = false;
    onRefresh = [&] {
        if (auto* body = panel().body(); body != nullptr && body->getParentComponent() == nullptr)
            refreshedMidRebuild = true;
    };
    struct Case
    {
        const char* what;
        bool gain;
        bool rightsGo;
    };
    for (const auto& c : { Case { "gain, an export moves on", true, false }, Case { "pitch, an export moves on", false, false },
                           Case { "gain, the rights go", true, true }, Case { "pitch, the rights go", false, true } })
    {
        SCOPED_TRACE(c.what);
        state.setCanMutateProject(true);
        state.chrome().chromeFields().containedExportStage = ContainedExportStage::idle;
        clip->gain = 1.0;
        clip->pitchSemitones = 0.0;
        openClip(0);
        auto* slider = find<widgets::DesktopScrollableSlider>(c.gain ? "tablet_clip_gain_clip-a" : "tablet_clip_pitch_clip-a");
        ASSERT_NE(slider, nullptr);
        const auto* body = panel().body();
        const auto depth = state.undoManager().undoDepth();
        const double moved = c.gain ? 2.5 : 3.0;
        slider->slider().onDragStart();
        slider->slider().setValue(moved, juce::sendNotificationSync);
        ASSERT_TRUE(settle());
        ASSERT_DOUBLE_EQ(c.gain ? clip->gain : clip->pitchSemitones, moved);
        if (c.rightsGo)
            state.setCanMutateProject(false);
        else
            state.chrome().chromeFields().containedExportStage = ContainedExportStage::exporting;
        state.refreshAudioEditorView();
        ASSERT_TRUE(settle());
        ASSERT_NE(panel().body(), body) << "the view was rebuilt";
        EXPECT_FALSE(std::exchange(refreshedMidRebuild, false)) << "a refresh ran inside the panel's rebuild";
        const auto& f = state.fields().rightPanel;
        EXPECT_FALSE((c.gain ? f.tabletClipGainGestureClipId : f.tabletClipPitchGestureClipId).has_value());
        EXPECT_EQ(state.undoManager().undoDepth(), depth + (c.rightsGo ? 0 : 1));
        EXPECT_DOUBLE_EQ(c.gain ? clip->gain : clip->pitchSemitones, c.rightsGo ? (c.gain ? 1.0 : 0.0) : moved);
        const auto sent = engine.callsOf(c.gain ? "setClipGain" : "setClipPitch");
        ASSERT_FALSE(sent.empty());
        const auto arguments = reply::stringKeyedMap(sent.back().arguments);
        EXPECT_DOUBLE_EQ(reply::realOr(reply::entry(arguments, c.gain ? "gain" : "semitones"), -1.0),
                         c.gain ? clip->gain : clip->pitchSemitones)
            << "the engine plays what the clip holds";
    }
}

// The editor closes while a slider is dragged: the close ends the drag with
// its step, whose refresh must not reach the views already gone, and the
// view's own end, which comes in a later turn, must not reach the editor.
TEST_F(TabletClipOptionsViewTest, ADragHeldAsTheEditorClosesTouchesNothingGone)
{
    writeProject({ "Drums", "Bass" });
    open();
    addClip("clip-a", ClipKind::audio);
    openClip(0);
    auto* slider = find<widgets::DesktopScrollableSlider>("tablet_clip_gain_clip-a");
    ASSERT_NE(slider, nullptr);
    slider->slider().onDragStart();
    slider->slider().setValue(2.5, juce::sendNotificationSync);
    ASSERT_TRUE(settle());
    closeEditor();
    EXPECT_TRUE(asyncErrors.empty());
}

// The controls a press hands the keys to (JUCE's rule: one that wants the
// keys and does not refuse them to clicks), text fields aside. Each of them
// took the keys from the timeline: its tool, clipboard and Delete keys
// stopped, and Enter pressed the control again.
std::vector<juce::String> controlsTakingTheKeysOnAPress(juce::Component& root)
{
    std::vector<juce::String> found;
    const std::function<void(juce::Component&)> visit = [&](juce::Component& c) {
        bool takesClicks = false, childrenTakeClicks = false;
        c.getInterceptsMouseClicks(takesClicks, childrenTakeClicks);
        // Neither it nor anything in it is hit.
        if (! c.isVisible() || dynamic_cast<juce::TextEditor*>(&c) != nullptr || (! takesClicks && ! childrenTakeClicks))
            return;
        if (c.getWantsKeyboardFocus() && c.getMouseClickGrabsKeyboardFocus() && takesClicks)
            found.push_back(c.getComponentID().isNotEmpty() ? c.getComponentID() : c.getTitle());
        for (auto* child : c.getChildren())
            visit(*child);
    };
    visit(root);
    return found;
}

TEST_F(TabletClipOptionsViewTest, APressOnAnOptionLeavesTheKeysWithTheTimeline)
{
    writeProject({ "Drums", "Bass" });
    open();
    addClip("clip-a", ClipKind::audio);
    openClip(0);
    ASSERT_NE(panel().body(), nullptr);
    const auto taking = controlsTakingTheKeysOnAPress(*panel().body());
    EXPECT_TRUE(taking.empty()) << juce::StringArray(taking.data(), static_cast<int>(taking.size())).joinIntoString(", ");
}

TEST_F(TabletClipOptionsViewTest, AViewersControlsAreInertAndTheFieldDisabled)
{
    writeProject({ "Drums", "Bass" });
    auto& editor = open();
    addClip("clip-a", ClipKind::audio, "Loop");
    editor.getState().setCanMutateProject(false);
    openClip(0);
    auto* name = find<juce::TextEditor>("tablet_audio_clip_name_clip-a");
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(name->getText(), "Loop");
    expectOptionsInert(true);
}

// The exit closes edits once its save begins and the inspector asks the same
// gate: the open options are built inert then, and live again when a failed
// save hands the editor back.
TEST_F(TabletClipOptionsViewTest, TheOptionsAreInertWhileTheExitKeepsEditsOut)
{
    writeProject({ "Drums", "Bass" });
    auto& editor = open();
    addClip("clip-a", ClipKind::audio, "Loop");
    openClip(0);
    expectOptionsInert(false);
    auto& state = editor.getState();
    for (const bool closed : { true, false })
    {
        SCOPED_TRACE(closed ? "edits closed" : "edits reopened");
        state.fields().cloud.editsClosedForExit = closed;
        state.refreshAudioEditorView();
        ASSERT_TRUE(settle());
        expectOptionsInert(closed);
    }
}

// Offscreen at 1440 x 900 in each language, compared with
// tests/golden/editor/clip_options_audio_<language>.png and
// clip_options_midi_<language>.png. Regenerate after an intended change of look with:
//   TRAMELO_UPDATE_GOLDENS=1 build/tests/app_tests --gtest_filter='TabletClipOptionsViewTest.Looks*'
TEST_F(TabletClipOptionsViewTest, LooksLikeItsGoldensInEveryLanguage)
{
    for (const auto* language : { "en", "ko", "ja" })
    {
        SCOPED_TRACE(language);
        ui::Translation::setLanguage(language);
        writeProject({ "Drums", "Keys" });
        auto& editor = open();
        const auto audio = addClip("clip-a", ClipKind::audio, "Break Loop");
        audio->gain = 2.4;
        audio->pitchSemitones = 3.5;
        audio->normalizeVolume = true;
        audio->isReversed = true;
        audio->stretchToProjectTempo = true;
        audio->tempoStretchPreservePitch = true;
        addClip("clip-m", ClipKind::midi);
        // The application's theme, which the editor is shown under.
        TrameloTheme theme;
        editor.setLookAndFeel(&theme);
        const auto check = [&](const char* name) {
            const auto problem = testing::compareWithGolden(testing::renderOffscreen(editor, 1440, 900),
                                                            juce::String("editor/") + name + "_" + language);
            EXPECT_TRUE(problem.isEmpty()) << problem;
        };
        openClip(0);
        check("clip_options_audio");
        openClip(1);
        check("clip_options_midi");
        editor.setLookAndFeel(nullptr);
        closeEditor();
        engine = testing::ProjectLoadEngineDouble {};
        engine.install(engineChannel());
    }
}

} // namespace
} // namespace tramelo

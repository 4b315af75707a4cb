// The tempo pill, the popup's content and the tempo dialogs: what they show,
// what their controls call, the read-only rules, and their goldens.
#include "tests/app/screens/audio_editor/tempo/editor_tempo_fixture.h"

#include "app/helpers/mix_change_highlighter.h"
#include "app/screens/audio_editor/frame/editor_top_bar.h"
#include "app/screens/audio_editor/tempo/tempo_dialogs.h"
#include "app/screens/audio_editor/tempo/tempo_pill.h"
#include "app/screens/audio_editor/tempo/tempo_popup.h"
#include "app/ui/media_settings.h"
#include "app/ui/tr.h"
#include "app/ui/typeface_setup.h"
#include "app/widgets/editor_glass_button.h"
#include "app/widgets/editor_help_ui.h"
#include "app/widgets/editor_popup_ui.h"
#include "app/widgets/editor_toolbar_ui.h"
#include "tests/app/screens/audio_editor/golden_backdrop.h"
#include "tests/app/widgets/golden_image.h"
#include "tests/support/find_view.h"
#include "tests/support/offscreen_render.h"
#include "tests/support/repaint_recorder.h"
#include "tests/support/still_press.h"

#include <algorithm>
#include <stdexcept>

namespace tramelo
{
namespace
{

using testing::EditorTempoTest;
using std::chrono::milliseconds;

// Fixture for the tempo views. The helpers build real views through the inherited tempo object;
// the tests then press, drag or call them and read the outcome from the inherited state, such as
// project, shownDialogs, pushes and snackBars. A test changes that state before it builds a view,
// or calls stateChanged() on an open popup afterwards.
class TempoViewsTest : public EditorTempoTest
{
protected:
    void SetUp() override
    {
        // The base is set up first and torn down last, so the typefaces, the media settings and
        // the translation hook are put in place and undone while the base fixture is up.
        EditorTempoTest::SetUp();
        ui::TypefaceSetup::install();
        // Held in a member, not a local, so that reduced motion lasts for the whole test body
        // until TearDown() resets it.
        media = std::make_unique<ui::ScopedMediaSettings>(ui::MediaSettings::withReducedMotion(true));
        // A string_view need not end in a null character, which fromUTF8() on a bare pointer
        // relies on, so the text goes through a std::string. That temporary lives until the whole
        // expression is done.
        translation = [](std::string_view english) { return ui::tr(juce::String::fromUTF8(std::string(english).c_str())).toStdString(); };
    }
    void TearDown() override
    {
        // The language is set for the whole process and the golden test changes it. Put back here
        // rather than at the end of that test, it is restored even when an ASSERT leaves the test
        // early.
        ui::Translation::setLanguage("en");
        media.reset();
        EditorTempoTest::TearDown();
    }

    std::unique_ptr<TempoPill> pill(bool compact = false)
    {
        // The two times are fixed texts, so expected pairs and goldens do not depend on a clock.
        // They are the "00:01.250 / 00:42.000" that the pill test looks for.
        return tempo->buildTempoPill(compact, "00:01.250", "00:42.000", highlighter);
    }
    // A primary-button event at height y over the wheel, of a press at its band (y 41).
    static juce::MouseEvent leftDragOn(juce::Component& wheel, float y)
    {
        // The current position varies with y, but the press position stays { 100, 41 }. A handler
        // that measures from the press sees the whole distance: y = 69 is 28 down from it,
        // whatever events came between. The modifier marks the left button as held, and the wheel
        // is both the event's component and its originator.
        return juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), { 100.0f, y }, juce::ModifierKeys::leftButtonModifier, 1.0f, 0.0f,
                                0.0f, 0.0f, 0.0f, &wheel, &wheel, juce::Time::getCurrentTime(), { 100.0f, 41.0f }, juce::Time::getCurrentTime(), 1,
                                false);
    }
    std::unique_ptr<TempoPopupContent> popup()
    {
        auto content = tempo->buildTempoPopupContent();
        // release() hands the object over, so exactly one unique_ptr owns it. The cast is
        // unchecked: it relies on buildTempoPopupContent() making a TempoPopupContent, and must
        // change if the builder ever returns another type.
        return std::unique_ptr<TempoPopupContent>(static_cast<TempoPopupContent*>(content.release()));
    }
    // The popup at 120 BPM, its wheel pressed at the band and dragged down one item.
    std::unique_ptr<TempoPopupContent> popupWithTheWheelDraggedOneItem()
    {
        // The tempo goes in before the popup is built, so the wheel starts with 120 in its band.
        project.tempo = 120.0;
        auto content = popup();
        auto& wheel = content->wheel();
        // 82 high puts the middle at 41, the y of the press. An item is 28 high, so the drag to 69
        // covers one item.
        wheel.setSize(200, 82);
        wheel.mouseDown(leftDragOn(wheel, 41.0f));
        wheel.mouseDrag(leftDragOn(wheel, 41.0f + 28.0f));
        // EXPECT and not ASSERT: a fatal GoogleTest assertion returns without a value, which does
        // not compile in a function that returns one. The popup is handed back with the button
        // still down, so the caller must send the mouseUp if its test needs a release.
        EXPECT_TRUE(settle());
        return content;
    }
    static juce::String textOf(widgets::EditorToolbarValue& value)
    {
        // Joins both halves into one string, such as "120 / BPM", so that a single comparison
        // covers the value and its caption.
        return value.getOptions().value + " / " + value.getOptions().caption;
    }
    static std::vector<juce::String> pairsOf(TempoPill& shown)
    {
        std::vector<juce::String> texts;
        // A std::function because the lambda calls itself by name, which a plain auto lambda
        // cannot do. It visits a component before its children, in child order, so the texts come
        // out in the order the pairs were added and the tests can compare whole lists.
        std::function<void(juce::Component&)> walk = [&](juce::Component& c) {
            if (auto* value = dynamic_cast<widgets::EditorToolbarValue*>(&c))
                texts.push_back(textOf(*value));
            for (auto* child : c.getChildren())
                walk(*child);
        };
        walk(shown);
        return texts;
    }
    void golden(juce::Component& view, int width, int height, const juce::String& name)
    {
        testing::GoldenBackdrop backdrop(view);
        // The comparison answers with a description of the difference, empty when the image
        // matches. The width and height are those of the rendered canvas, not of the view, which
        // keeps its own size.
        const auto problem = testing::compareWithGolden(testing::renderOffscreen(backdrop, width, height), "editor/" + name);
        EXPECT_TRUE(problem.isEmpty()) << problem;
    }

    // Passed to each pill and top bar the tests build. As a fixture member it outlives those
    // views, which are locals of the test bodies.
    MixChangeHighlighter highlighter { async::Scheduler::current() };
    std::unique_ptr<ui::ScopedMediaSettings> media;
};

// ---- The pill

TEST_F(TempoViewsTest, ThePillShowsTempoPlayheadKeyAndMetreAndRepaintsOnlyThePlayheadInPlace)
{
    struct Case
    {
        double bpm;
        const char* key;
        std::int64_t numerator, denominator;
        std::vector<juce::String> pairs;
    };
    // A whole tempo shows no decimals, any other shows one, even when rounding makes it zero: 120
    // gives "120" but 120.04 gives "120.0". The keys arrive in different spellings, "c#m" and "Bb
    // major", and come out in one form.
    const Case cases[] = {
        { 120.0, "", 4, 4, { "120 / BPM", "00:01.250 / 00:42.000", "No key / 4/4" } },
        { 120.5, "c#m", 9, 8, { "120.5 / BPM", "00:01.250 / 00:42.000", "C# Min / 9/8" } },
        { 120.04, "Bb major", 6, 8, { "120.0 / BPM", "00:01.250 / 00:42.000", "Bb Maj / 6/8" } },
    };
    for (const auto& c : cases)
    {
        project.tempo = c.bpm;
        project.projectKey = c.key;
        project.timeSignatureNumerator = c.numerator;
        project.timeSignatureDenominator = c.denominator;
        // A new pill in each round, built after the project has changed, so that it shows the
        // values of this case.
        auto shown = pill();
        EXPECT_EQ(pairsOf(*shown), c.pairs);
    }

    auto shown = pill();
    ASSERT_NE(testing::findViewWithId(*shown, "daw.tempo_settings"), nullptr);
    EXPECT_EQ(shown->button().getTitle(), "Tempo and time settings");
    // The key has to point at the button of the newest pill. The pills of the loop above are gone
    // by now, so a key left on one of them would dangle.
    EXPECT_EQ(tempo->tempoButtonKey().current(), &shown->button());
    auto& playhead = shown->playheadPair();
    EXPECT_EQ(playhead.getComponentID(), "audio_editor_tempo_playhead");
    // The pill gets its size before the recorder is attached. Without a size the playhead's bounds
    // would be empty, and a missing repaint would compare equal to them.
    shown->setBounds(0, 0, 292, 48);
    auto& repaints = testing::RepaintRecorder::attach(playhead);
    // The same two texts again must cause no repaint. The call below changes only the playhead,
    // from 1.250 to 1.267, and must repaint the whole pair.
    shown->setTimes("00:01.250", "00:42.000");
    EXPECT_TRUE(repaints.take().isEmpty());
    shown->setTimes("00:01.267", "00:42.000");
    EXPECT_EQ(repaints.take().getBounds(), playhead.getLocalBounds());
    EXPECT_EQ(textOf(playhead), "00:01.267 / 00:42.000");
}

TEST_F(TempoViewsTest, TheTopBarMountsTheCompactPillUnder1100Wide)
{
    // The two widths sit on either side of the boundary: 1099 gets the 220 wide pill and 1100
    // already gets the 292 wide one.
    for (const auto& [width, pillWidth] : { std::pair { 1099, 220 }, std::pair { 1100, 292 } })
    {
        SCOPED_TRACE(width);
        EditorTopBar bar(highlighter);
        EditorTopBar::Inputs inputs;
        inputs.onBack = [] {};
        EditorFrameInputs frame;
        frame.width = width;
        frame.height = 800;
        inputs.layout = EditorFrameLayout::compute(frame);
        // The bar decides on compact from its layout and supplies both time texts; the callback
        // only adds the highlighter. It captures this, which is fine as the bar is gone by the end
        // of the round.
        inputs.buildTempoPill = [this](bool compact, const juce::String& p, const juce::String& d) {
            return tempo->buildTempoPill(compact, p, d, highlighter);
        };
        bar.setBounds(0, 0, width, 80);
        bar.build(std::move(inputs));
        bar.setTimes(std::chrono::seconds(3), std::chrono::seconds(60));
        ASSERT_NE(bar.tempoSlot(), nullptr);
        auto* shown = bar.tempoSlot()->tempoPill();
        ASSERT_NE(shown, nullptr);
        EXPECT_EQ(shown->getWidth(), pillWidth);
        EXPECT_EQ(shown->getHeight(), 48);
        // A tempo change reaches the pill without a rebuild.
        project.tempo = 87.5;
        const auto texts = tempo->tempoPillTexts();
        bar.setTempoTexts({ texts.tempo, texts.bpmCaption, texts.key, texts.metre });
        // The same address as before shows that the pill was updated in place. Comparing the text
        // alone would pass for a rebuilt pill too.
        EXPECT_EQ(bar.tempoSlot()->tempoPill(), shown);
        EXPECT_EQ(pairsOf(*shown).front(), "87.5 / BPM");
        // The next width must start from the same tempo as this one did.
        project.tempo = 120.0;
    }
}

// A new name (the start-up's, once the document is read) is shown on the
// same Back and title: a press on Back under way when it comes still leaves.
TEST_F(TempoViewsTest, ARenameKeepsTheTopBarsBackSoAPressUnderWayStillLeaves)
{
    EditorTopBar bar(highlighter);
    int backs = 0;
    EditorTopBar::Inputs inputs;
    inputs.onBack = [&backs] { ++backs; };
    inputs.onSettings = [] {};
    inputs.projectName = "Sunrise Keys";
    EditorFrameInputs frame;
    frame.width = 1440;
    frame.height = 900;
    inputs.layout = EditorFrameLayout::compute(frame);
    bar.setBounds(0, 0, 1440, 80);
    bar.build(std::move(inputs));
    // A SafePointer turns null when its component is deleted. With a plain pointer, a Back that
    // was replaced could not be told from one that was kept, and the mouseUp below would use freed
    // memory.
    const juce::Component::SafePointer<juce::Component> back = bar.backButton();
    ASSERT_NE(back, nullptr);

    const auto press = testing::stillPressEvent(*back, back->getLocalBounds().getCentre().toFloat(), testing::stillPresses[0]);
    back->mouseDown(press);
    // The new name comes between mouseDown and mouseUp. Back keeps the state of a press in itself,
    // so only the same component can complete it.
    bar.setProjectName("Morning Sketch");
    // Fatal, because the release below dereferences back.
    ASSERT_NE(back, nullptr) << "Back was made anew under the press";
    EXPECT_EQ(bar.backButton(), back.getComponent());
    // The same event serves as press and release, so the pointer has not moved and the pair counts
    // as a tap.
    back->mouseUp(press);
    EXPECT_EQ(backs, 1) << "the press that began before the new name leaves";

    const auto* shownTitle = testing::findViewWithId(bar, "editor_project_title_section");
    ASSERT_NE(shownTitle, nullptr);
    EXPECT_EQ(shownTitle->getTitle(), "Morning Sketch");
}

// The bar's Back is always shown: a bar without its action is refused
// before anything of it is built.
TEST_F(TempoViewsTest, TheTopBarRefusesToBuildWithoutABackAction)
{
    EditorTopBar bar(highlighter);
    EditorTopBar::Inputs inputs;
    inputs.onSettings = [] {};
    try
    {
        // Only std::invalid_argument is caught. An exception of another type leaves the test body,
        // and GoogleTest reports it as a failure.
        bar.build(std::move(inputs));
        ADD_FAILURE() << "built without onBack";
    }
    catch (const std::invalid_argument& e)
    {
        // The message has to name the missing input, so that whoever forgot it can tell which one
        // it is.
        EXPECT_NE(std::string(e.what()).find("onBack"), std::string::npos) << e.what();
    }
    // No build was counted and no child added, so the check comes before the first change to the
    // bar.
    EXPECT_EQ(bar.buildCount(), 0);
    EXPECT_EQ(bar.getNumChildComponents(), 0);
}

TEST_F(TempoViewsTest, ATapReportsTheToggleAndOpensOrClosesThePopup)
{
    tempo->handleTempoPillTap();
    EXPECT_TRUE(popupOpen);
    tempo->handleTempoPillTap();
    EXPECT_FALSE(popupOpen);
    // The report carries the state after the tap, not before it: the first tap opens the popup and
    // reports true, the second closes it and reports false.
    EXPECT_EQ(clicks, (std::vector<std::string> { "tempo_button top_bar toggle true", "tempo_button top_bar toggle false" }));
}

// ---- The popup

TEST_F(TempoViewsTest, ThePopupMarksTheMetreAndItsControlsCallTheirOperations)
{
    project.timeSignatureNumerator = 6;
    project.timeSignatureDenominator = 8;
    auto content = popup();
    // Captures content by reference. The popup is replaced further down, and the lambda then
    // counts the choices of the new one.
    const auto selectedChoices = [&] {
        return std::count_if(content->metreChoices().begin(), content->metreChoices().end(), [](juce::Component* choice) {
            return static_cast<widgets::EditorPopupButton*>(choice)->getOptions().selected;
        });
    };
    EXPECT_EQ(selectedChoices(), 1);
    EXPECT_EQ(content->keyRow().getDescription(), "No key");
    // Choice 4 is 6/8. Together with the count of one above, this shows that it is marked and no
    // other is.
    EXPECT_TRUE(static_cast<widgets::EditorPopupButton*>(content->metreChoices()[4])->getOptions().selected);

    // A chip sets the metre at once; the mode selector the stretch mode.
    static_cast<widgets::EditorPopupButton*>(content->metreChoices()[1])->getOptions().onPressed();
    EXPECT_EQ(project.timeSignatureNumerator, 3);
    EXPECT_EQ(project.timeSignatureDenominator, 4);

    // Only the numerator changes. The denominator is still the 4 set by the 3/4 chip, so the metre
    // becomes 9/4, which none of the chips offers, and none may be marked.
    project.timeSignatureNumerator = 9;
    content = popup();
    EXPECT_EQ(selectedChoices(), 0);
    EXPECT_EQ(content->modeSelector().selectedMode(), 0);
    // Mode 2 is stretch and mode 0 is off. The change completes asynchronously, so the mode is
    // read only after settle().
    content->modeSelector().choose(2);
    ASSERT_TRUE(settle());
    EXPECT_EQ(tempo->tempoStretchUiMode(), TempoStretchUiMode::stretch);
}

// The popup stays open while the editor changes under it.
TEST_F(TempoViewsTest, AnOpenPopupFollowsTheMetreTheModeAndTheDetectionAfterThePressThatChangedThem)
{
    auto content = popup();
    // Returns the position of the first marked choice, or -1 for none. It asks content for its
    // choices on each call, since a state change may have replaced the buttons.
    const auto selectedChoice = [&] {
        const auto& choices = content->metreChoices();
        for (std::size_t i = 0; i < choices.size(); ++i)
            if (static_cast<widgets::EditorPopupButton*>(choices[i])->getOptions().selected)
                return static_cast<int>(i);
        return -1;
    };
    ASSERT_EQ(selectedChoice(), 2) << "4/4";
    auto* tapped = content->metreChoices()[4];
    // Watches the chip whose onPressed runs next. If stateChanged() deleted it at once, a button
    // would be destroyed while its own press is still being handled; the marking therefore changes
    // only once the event loop has run.
    const juce::Component::SafePointer<juce::Component> underThePress(tapped);
    static_cast<widgets::EditorPopupButton*>(tapped)->getOptions().onPressed();
    content->stateChanged();
    EXPECT_NE(underThePress, nullptr) << "the pressed chip outlives its own press";
    ASSERT_TRUE(settle());
    EXPECT_EQ(selectedChoice(), 4) << "6/8";

    // The mode is chosen and settled first. stateChanged() then must keep showing 2 and not fall
    // back to the mode the popup opened with.
    content->modeSelector().choose(2);
    ASSERT_TRUE(settle());
    content->stateChanged();
    EXPECT_EQ(content->modeSelector().selectedMode(), 2);

    projectDetectionRunning = true;
    content->stateChanged();
    ASSERT_TRUE(settle());
    // A disabled popup button is one whose onPressed is empty, so the test looks at the function
    // and not at isEnabled().
    EXPECT_FALSE(static_cast<widgets::EditorPopupButton*>(&content->autoDetectButton())->getOptions().onPressed) << "disabled while it runs";
}

// The key row and the mode selector act on a tap, slow or quick, never on a
// right or middle click; the wheel moves only under a primary-button drag.
TEST_F(TempoViewsTest, ThePopupsPressTargetsTakeTapsAndIgnoreRightAndMiddleClicks)
{
    for (const auto& press : testing::stillPresses)
    {
        SCOPED_TRACE(press.what);
        project.tempo = 120.0;
        // A tap in an earlier round leaves stretch on. Without this reset, the check that a right
        // or middle click leaves the mode off would fail because of that round.
        project.tempoStretchEnabled = false;
        auto content = popup();
        // The presses below are aimed by position, so the rows need real bounds before their
        // centres are taken.
        content->setSize(268, 456);
        // shownDialogs keeps growing over the rounds, so only the difference tells whether this
        // press opened the picker.
        const auto dialogsBefore = shownDialogs.size();
        auto& key = content->keyRow();
        testing::pressStill(key, key.getLocalBounds().getCentre().toFloat(), press);
        ASSERT_TRUE(settle());
        EXPECT_EQ(shownDialogs.size() - dialogsBefore, press.isTap ? 1u : 0u) << "the key picker";

        auto& modes = content->modeSelector();
        // The right third: Stretch.
        testing::pressStill(modes, { static_cast<float>(modes.getWidth()) * 5.0f / 6.0f, static_cast<float>(modes.getHeight()) / 2.0f }, press);
        ASSERT_TRUE(settle());
        EXPECT_EQ(tempo->tempoStretchUiMode(), press.isTap ? TempoStretchUiMode::stretch : TempoStretchUiMode::off);

        // The rest concerns buttons that must not move the wheel. The primary-button drag has its
        // own tests below.
        if (press.isTap)
            continue;
        auto& wheel = content->wheel();
        const auto down = testing::stillPressEvent(wheel, { 100.0f, 41.0f }, press);
        wheel.mouseDown(down);
        // withNewPosition() keeps the modifiers, so this is still a right or middle drag. It
        // covers three items, which with the primary button would take 120 to 123.
        const auto dragged = down.withNewPosition(juce::Point<float>(100.0f, 41.0f + 3.0f * 28.0f));
        wheel.mouseDrag(dragged);
        wheel.mouseUp(dragged);
        ASSERT_TRUE(settle());
        EXPECT_DOUBLE_EQ(project.tempo, 120.0) << "the wheel";
    }
}

// Each item the drag brings into the band is the tempo at once.
TEST_F(TempoViewsTest, DraggingTheWheelChangesTheTempoAtEveryItemNotOnlyAtTheRelease)
{
    const auto content = popupWithTheWheelDraggedOneItem();
    auto& wheel = content->wheel();
    const auto at = [&wheel](float y) { return leftDragOn(wheel, y); };
    EXPECT_DOUBLE_EQ(project.tempo, 121.0) << "dragging down by one item brings the next faster tempo into the band";
    // The distance counts from the press and not from the previous event: 3 * 28 = 84 down is
    // three items from 120, so 123 and not 124.
    wheel.mouseDrag(at(41.0f + 3.0f * 28.0f));
    ASSERT_TRUE(settle());
    EXPECT_DOUBLE_EQ(project.tempo, 123.0);
    wheel.mouseUp(at(41.0f + 3.0f * 28.0f));
    ASSERT_TRUE(settle());
    EXPECT_DOUBLE_EQ(project.tempo, 123.0) << "the release lands where the drag is";
}

// The drag holds the wheel: a notch turned meanwhile would set a tempo of its
// own that the next move takes back, and its settling would fight the drag's.
TEST_F(TempoViewsTest, AWheelNotchDuringADragOfTheWheelChangesNothing)
{
    const auto content = popupWithTheWheelDraggedOneItem();
    auto& wheel = content->wheel();
    const auto at = [&wheel](float y) { return leftDragOn(wheel, y); };
    ASSERT_DOUBLE_EQ(project.tempo, 121.0);
    // The first item of the drag has already changed the tempo. Cleared here, the list shows only
    // what the notch and the release add.
    pushes.clear();
    juce::MouseWheelDetails notch {};
    // About -0.195, one event. The same notch takes 121 to 120 at the end of the test, so it is
    // large enough to count and its having no effect here is due to the drag.
    notch.deltaY = -50.0f / 256.0f;
    wheel.mouseWheelMove(at(41.0f + 28.0f), notch);
    ASSERT_TRUE(settle());
    EXPECT_DOUBLE_EQ(project.tempo, 121.0);
    // The streamed text is evaluated only when the expectation fails. The list is then not empty,
    // so front() has an element to return.
    EXPECT_TRUE(pushes.empty()) << pushes.front();
    wheel.mouseUp(at(41.0f + 28.0f));
    ASSERT_TRUE(settle());
    EXPECT_DOUBLE_EQ(project.tempo, 121.0) << "the release lands where the drag is";
    EXPECT_TRUE(pushes.empty()) << pushes.front();

    // Released, the wheel turns it again: a notch towards the user is one BPM slower.
    wheel.mouseWheelMove(at(41.0f), notch);
    ASSERT_TRUE(settle());
    EXPECT_DOUBLE_EQ(project.tempo, 120.0);
}

TEST_F(TempoViewsTest, AutoDetectRunsTheProjectDetectionUnlessOneRunsOrTheProjectIsReadOnly)
{
    // The options are read on each call. In the uses below that take *popup(), the temporary popup
    // lives until the end of the full expression, so the button is still there while it is asked.
    const auto detectButton = [](TempoPopupContent& content) { return static_cast<widgets::EditorPopupButton*>(&content.autoDetectButton()); };
    auto content = popup();
    EXPECT_EQ(content->autoDetectButton().getTitle(), "Auto Detect Project BPM");
    ASSERT_TRUE(detectButton(*content)->getOptions().onPressed);
    detectButton(*content)->getOptions().onPressed();
    EXPECT_EQ(projectDetections, 1);

    projectDetectionRunning = true;
    EXPECT_FALSE(detectButton(*popup())->getOptions().onPressed) << "disabled while a detection runs";
    // Cleared so that the read-only project is the only reason left for the button to be disabled.
    projectDetectionRunning = false;
    canMutate = false;
    EXPECT_FALSE(detectButton(*popup())->getOptions().onPressed) << "disabled in a read-only project";
}

TEST_F(TempoViewsTest, AReadOnlyProjectShowsThePopupWithTheEntryDisabledAndControlsThatDoNothing)
{
    canMutate = false;
    auto content = popup();
    EXPECT_FALSE(content->typedEntryButton().isEnabled());
    // Both start as true, the opposite of the expected answer, so the check cannot pass merely
    // because of the starting value.
    bool wheelTakesPointer = true, wheelChildren = true;
    content->wheel().getInterceptsMouseClicks(wheelTakesPointer, wheelChildren);
    EXPECT_FALSE(wheelTakesPointer);
    content->modeSelector().choose(2);
    // Choosing a mode works asynchronously, so a change that slipped through would show only after
    // this.
    ASSERT_TRUE(settle());
    EXPECT_EQ(tempo->tempoStretchUiMode(), TempoStretchUiMode::off);
    static_cast<widgets::EditorPopupButton*>(content->metreChoices()[0])->getOptions().onPressed();
    EXPECT_EQ(project.timeSignatureNumerator, 4);
    tempo->handleTempoPickerScroll(50.0);
    // On a project that can be changed, the same scroll takes 120 to 119.
    EXPECT_EQ(project.tempo, 120.0);
    finish(tempo->promptTempoInput());
    // The typed entry is refused before a dialog is shown, unlike the key picker below, which
    // opens and ignores its answer.
    EXPECT_TRUE(shownDialogs.empty());
    // The key picker opens; its answer changes nothing.
    dialogAnswers.push_back("C major");
    finish(tempo->showProjectKeyPicker());
    EXPECT_EQ(shownDialogs.size(), 1U);
    EXPECT_EQ(project.projectKey, "");
}

// Access can come and go while the popup stays open (a newer copy written
// elsewhere, a shared role reduced or restored): the entry, the wheel and the
// mode selector follow it, never left live on a read-only project or dead on
// one that can be changed.
TEST_F(TempoViewsTest, AnOpenPopupFollowsTheProjectBecomingReadOnlyAndChangeableAgain)
{
    const auto wheelTakesPointer = [](TempoPopupContent& content) {
        // Starts as false, the opposite of what the first use expects.
        bool self = false, children = false;
        content.wheel().getInterceptsMouseClicks(self, children);
        return self;
    };
    // The popup is built while the project is read-only, so everything it enables afterwards comes
    // from stateChanged().
    canMutate = false;
    auto content = popup();
    canMutate = true;
    content->stateChanged();
    ASSERT_TRUE(settle());
    EXPECT_TRUE(content->typedEntryButton().isEnabled());
    EXPECT_TRUE(wheelTakesPointer(*content));
    content->modeSelector().choose(2);
    ASSERT_TRUE(settle());
    EXPECT_EQ(tempo->tempoStretchUiMode(), TempoStretchUiMode::stretch);

    // The rights go in the middle of a drag on the wheel: it settles on the
    // item it had chosen, not between two.
    auto& wheel = content->wheel();
    const auto chosen = wheel.selectedItem();
    // Takes the press position as a parameter, unlike leftDragOn(), because this press is not at
    // the band's y of 41.
    const auto dragEvent = [&wheel](juce::Point<float> at, juce::Point<float> from) {
        const auto time = juce::Time::getCurrentTime();
        return juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), at, juce::ModifierKeys::leftButtonModifier,
                                juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f, &wheel, &wheel, time, from, time, 1,
                                false);
    };
    const juce::Point<float> down { 20.0f, 40.0f };
    wheel.mouseDown(dragEvent(down, down));
    // 10 up is less than half of an item 28 high. The wheel is drawn between two items while its
    // selection stays the same, and the two assertions below make sure of that state before the
    // rights go.
    wheel.mouseDrag(dragEvent(down.translated(0.0f, -10.0f), down));
    ASSERT_NE(wheel.shownPosition(), static_cast<float>(chosen));
    ASSERT_EQ(wheel.selectedItem(), chosen);

    canMutate = false;
    // No mouseUp is ever sent: the wheel must end the drag by itself when it stops taking the
    // pointer.
    content->stateChanged();
    ASSERT_TRUE(settle());
    EXPECT_FALSE(content->typedEntryButton().isEnabled());
    EXPECT_FALSE(wheelTakesPointer(*content));
    // The wheel may take several turns of the loop to come to rest. An exact comparison works
    // because the item is a small whole number, which a float holds exactly.
    EXPECT_TRUE(runUntil([&] { return wheel.shownPosition() == static_cast<float>(chosen); }));
    EXPECT_EQ(wheel.selectedItem(), chosen);
}

TEST_F(TempoViewsTest, OneMouseWheelEventMovesOneBpmAndNothingPastTheEnds)
{
    auto content = popup();
    tempo->handleTempoPickerScroll(50.0);
    EXPECT_EQ(project.tempo, 119.0);
    // The items run from fast to slow, one for each BPM: 119 is item 880, which puts 999 at item 0
    // and 120 at item 879. A positive scroll therefore raises the item and lowers the tempo.
    EXPECT_EQ(tempo->tempoPicker().selectedItem(), 880);
    tempo->handleTempoPickerScroll(-50.0);
    tempo->handleTempoPickerScroll(-50.0);
    EXPECT_EQ(project.tempo, 121.0);
    // A small delta does not count as a step, while 50 moves by one BPM.
    tempo->handleTempoPickerScroll(0.4);
    EXPECT_EQ(project.tempo, 121.0);

    project.tempo = 20.0;
    // The tempo was written straight into the project, so the wheel has to be moved to it.
    // Otherwise the scroll below would start from 121 and say nothing about the slow end.
    tempo->syncTempoPickerSelection();
    pushes.clear();
    tempo->handleTempoPickerScroll(50.0);
    EXPECT_EQ(project.tempo, 20.0);
    EXPECT_TRUE(pushes.empty());
    // A rebuilt popup keeps the wheel attached when the old one goes.
    auto rebuilt = popup();
    // The new popup attached the wheel before the old one is destroyed. The old one's destructor
    // must not detach what now belongs to its successor.
    content.reset();
    EXPECT_TRUE(tempo->tempoPicker().isAttached());
    rebuilt.reset();
    // Without a wheel on screen the events go nowhere.
    project.tempo = 120.0;
    tempo->handleTempoPickerScroll(50.0);
    EXPECT_EQ(project.tempo, 120.0);
}

// ---- The dialogs

TEST_F(TempoViewsTest, TheTypedEntryAcceptsCommasAndRefusesWhatIsNoTempo)
{
    // A tempo with a decimal, so that the first dialog, looked at after the loop, shows whether it
    // opens with "120.5".
    project.tempo = 120.5;
    struct Case
    {
        std::optional<std::string> typed;
        double tempo;
        bool refused;
    };
    // The cases build on one another: 87.5 set by the first must survive the refusals, the empty
    // entry and the cancel after it. Just below 20 and just above 999 are refused with a message,
    // 999 itself is accepted, and an empty entry or a cancel changes nothing and says nothing.
    const Case cases[] = {
        { "87,5", 87.5, false }, { "19.9", 87.5, true }, { "1000", 87.5, true }, { "NaN", 87.5, true },
        { "", 87.5, false },     { std::nullopt, 87.5, false }, { "999", 999.0, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.typed.value_or("(cancelled)"));
        // Otherwise a message from an earlier case would be counted again in this one.
        snackBars.clear();
        dialogAnswers.push_back(c.typed);
        finish(tempo->promptTempoInput());
        EXPECT_EQ(project.tempo, c.tempo);
        EXPECT_EQ(snackBars, c.refused ? std::vector<std::string> { "Enter 20.0 to 999.0 BPM" } : std::vector<std::string> {});
    }
    auto* first = dynamic_cast<TempoInputDialog*>(shownDialogs.front().get());
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->field().getText(), "120.5");
}

// The entry shows 123.27 BPM as "123.3": applied as it came, that moved the
// tempo and made an undo step, so the dialog answers none for it. Typed,
// even as the text it opened with, it is the user's tempo: judged by its
// text, "123.3" typed by hand changed nothing.
TEST_F(TempoViewsTest, TheTypedEntryAppliedUntouchedKeepsTheTempo)
{
    struct Case
    {
        const char* label;
        const char* typed; // none: left as it came
        std::optional<juce::String> closedWith;
    };
    const Case cases[] = { { "untouched", nullptr, std::nullopt }, { "typed again", "123.3", juce::String("123.3") }, { "typed over", "123.30", juce::String("123.30") } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.label);
        std::vector<std::optional<juce::String>> closes;
        TempoInputDialog::Setup setup;
        setup.initialText = "123.3";
        setup.close = [&](const juce::Component&, std::optional<juce::String> result) { closes.push_back(result); };
        TempoInputDialog dialog(setup);
        if (c.typed != nullptr)
        {
            // Emptied without a change notification and then filled through the caret, which takes
            // the path of real typing. The field reports such a change by a posted message, so
            // settle() has to run before apply() for the dialog to know that it was edited.
            dialog.field().setText({}, false);
            dialog.field().insertTextAtCaret(c.typed);
            ASSERT_TRUE(settle());
        }
        dialog.apply();
        ASSERT_EQ(closes.size(), 1U);
        // "123.3" typed by hand comes back as text although it equals the initial text, while the
        // untouched field answers nullopt. Comparing the texts could not tell these two apart.
        EXPECT_EQ(closes[0], c.closedWith);
    }

    // What the dialog answers is applied, the shown text too.
    project.tempo = 123.27;
    dialogAnswers.push_back(std::string("123.3"));
    finish(tempo->promptTempoInput());
    EXPECT_EQ(project.tempo, 123.3);
    EXPECT_TRUE(snackBars.empty());
}

TEST_F(TempoViewsTest, TheTypedEntryDialogClosesOnceWithItsTrimmedText)
{
    std::vector<std::optional<juce::String>> closes;
    TempoInputDialog::Setup setup;
    setup.initialText = "120";
    setup.close = [&](const juce::Component&, std::optional<juce::String> result) { closes.push_back(result); };
    TempoInputDialog dialog(setup);
    // The dialog only trims. The comma is still in its answer, "96,5", and is read as a decimal
    // sign later, by the code that takes the answer.
    dialog.field().setText("  96,5 ");
    dialog.apply();
    dialog.cancel();
    dialog.apply();
    ASSERT_EQ(closes.size(), 1U);
    EXPECT_EQ(closes[0], juce::String("96,5"));
    EXPECT_TRUE(dialog.isClosed());

    // Built from the same setup, so it reports into the same list: one entry from the first dialog
    // and one from this cancel make two, and the apply() after the cancel adds none.
    TempoInputDialog cancelled(setup);
    cancelled.cancel();
    cancelled.apply();
    EXPECT_EQ(closes.size(), 2U);
    EXPECT_FALSE(closes[1].has_value());
}

// An input method's ideographic space and a pasted no-break space are spaces
// too: kept, "120　" was refused as no tempo.
TEST_F(TempoViewsTest, TheTypedEntryDialogTrimsEverySpace)
{
    struct Case
    {
        const char* typed;
        const char* closedWith;
    };
    // The second literal is split after \xA0 because a hex escape takes in all the hex digits that
    // follow: unsplit, the 8 and 7 of 87,5 would become part of it. An entry of nothing but spaces
    // answers an empty text, not nullopt.
    const Case cases[] = {
        { "120\xE3\x80\x80", "120" },                        // 120 and U+3000
        { "\xC2\xA0" "87,5\xE2\x80\xAF", "87,5" },          // U+00A0, 87,5, U+202F
        { "\xE3\x80\x80\xE3\x80\x80", "" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.closedWith);
        std::vector<std::optional<juce::String>> closes;
        TempoInputDialog::Setup setup;
        setup.close = [&](const juce::Component&, std::optional<juce::String> result) { closes.push_back(result); };
        TempoInputDialog dialog(setup);
        dialog.field().setText(juce::String::fromUTF8(c.typed));
        dialog.apply();
        ASSERT_EQ(closes.size(), 1U);
        EXPECT_EQ(closes[0], juce::String(c.closedWith));
    }
}

TEST_F(TempoViewsTest, TheKeyPickerStartsAtTheKeyAndDoneChangesOnlyADifferentKey)
{
    // No key: the wheel starts at "No key" and Done there changes nothing.
    dialogAnswers.push_back("");
    finish(tempo->showProjectKeyPicker());
    auto* picker = dynamic_cast<ProjectKeyPickerDialog*>(shownDialogs.back().get());
    ASSERT_NE(picker, nullptr);
    EXPECT_EQ(picker->selectedIndex(), 0);
    EXPECT_EQ(barriers.back(), juce::Colours::black.withAlpha(0.58f));
    // The answer equals the current key, so no undo step may appear.
    EXPECT_EQ(undo.manager().undoDepth(), 0);

    dialogAnswers.push_back("Eb minor");
    finish(tempo->showProjectKeyPicker());
    EXPECT_EQ(project.projectKey, "Eb minor");
    EXPECT_EQ(undoDescriptions(), (std::vector<std::string> { "Change project key" }));
    // Opened again only to see where it starts; no answer is queued for it.
    finish(tempo->showProjectKeyPicker());
    picker = dynamic_cast<ProjectKeyPickerDialog*>(shownDialogs.back().get());
    // Fits a list with "No key" at 0 and then major and minor for each semitone up from C: Eb is
    // three semitones up, so its minor is 1 + 2 * 3 + 1 = 8.
    EXPECT_EQ(picker->selectedIndex(), 8);

    // The dialog's own Done answers the option under the wheel.
    std::vector<std::optional<juce::String>> closes;
    ProjectKeyPickerDialog::Setup setup;
    // options and labels run in parallel: the wheel shows a label and the dialog answers the
    // option at the same index. Here that is "C minor", the stored spelling, and not "C Minor".
    setup.options = { "", "C major", "C minor" };
    setup.labels = { "No key", "C Major", "C Minor" };
    setup.initialIndex = 2;
    setup.close = [&](const juce::Component&, std::optional<juce::String> result) { closes.push_back(result); };
    ProjectKeyPickerDialog dialog(setup);
    dialog.done();
    dialog.cancel();
    // The close callback runs for both calls here, with the option for done() and nullopt for
    // cancel().
    EXPECT_EQ(closes, (std::vector<std::optional<juce::String>> { juce::String("C minor"), std::nullopt }));

    // The mouse wheel moves one key a notch, down to the next; a scroll
    // with no vertical part (a sideways swipe) moves nothing.
    setup.initialIndex = 1;
    ProjectKeyPickerDialog scrolled(setup);
    auto& wheel = scrolled.wheel();
    const juce::MouseEvent at(juce::Desktop::getInstance().getMainMouseSource(), { 10.0f, 10.0f }, {}, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                              &wheel, &wheel, juce::Time::getCurrentTime(), { 10.0f, 10.0f }, juce::Time::getCurrentTime(), 1, false);
    struct Scroll
    {
        float deltaX, deltaY;
        int selected;
    };
    // One dialog takes all four scrolls, so each expected index builds on the one before: 1 stays
    // 1 twice, -0.25 moves to 2 and 0.25 goes back to 1.
    for (const auto& s : { Scroll { 0.5f, 0.0f, 1 }, Scroll { 0.0f, 0.0f, 1 }, Scroll { 0.0f, -0.25f, 2 }, Scroll { 0.0f, 0.25f, 1 } })
    {
        juce::MouseWheelDetails details {};
        details.deltaX = s.deltaX;
        details.deltaY = s.deltaY;
        wheel.mouseWheelMove(at, details);
        EXPECT_EQ(scrolled.selectedIndex(), s.selected) << s.deltaX << ", " << s.deltaY;
    }
}

// The information button's help is the editor's help dialog of the tempo
// modes: its speed badge, at most 340 wide, with a plain "Close".
TEST_F(TempoViewsTest, TheModeHelpIsTheTempoModeHelpDialog)
{
    finish(tempo->showTempoModeInfoDialog());
    ASSERT_EQ(shownDialogs.size(), 1u);
    auto* help = dynamic_cast<widgets::EditorHelpDialog*>(shownDialogs.back().get());
    ASSERT_NE(help, nullptr) << "a help dialog, not an alert";
    EXPECT_EQ(help->getTitleText(), "Tempo Mode");
    ASSERT_EQ(help->getBlocks().size(), 1u);
    auto* paragraph = dynamic_cast<widgets::EditorHelpParagraph*>(help->getBlocks().front());
    ASSERT_NE(paragraph, nullptr);
    EXPECT_EQ(paragraph->getText().getText(),
              "Off: Clips ignore project tempo.\nResample: Clips follow tempo and shift pitch.\nStretch: Clips follow tempo and keep pitch.");
    EXPECT_FALSE(help->getButton().getOptions().primary);
    // Wider than the card may become, so that the limit of 340 decides its width and not the
    // window.
    help->setSize(800, 600);
    EXPECT_EQ(help->cardBounds().getWidth(), 340);
    const auto* badge = testing::findView<widgets::EditorHelpIcon>(help->getHeader());
    ASSERT_NE(badge, nullptr);
    EXPECT_EQ(badge->getIcon(), widgets::EditorChromeIcon::speed);
}

// Offscreen, compared with tests/golden/editor/tempo_*_<language>.png.
// Regenerate after an intended change of look with:
//   TRAMELO_UPDATE_GOLDENS=1 build/tests/app_tests --gtest_filter='TempoViewsTest.Looks*'
TEST_F(TempoViewsTest, LooksLikeItsGoldensInEveryLanguage)
{
    for (const auto* language : { "en", "ko", "ja" })
    {
        SCOPED_TRACE(language);
        ui::Translation::setLanguage(language);
        const juce::String suffix = juce::String("_") + language + "";
        // The suffixes combine into the file name: the compact pill with a key in Korean is
        // "tempo_pill_compact_key_ko".
        for (const bool withKey : { false, true })
        {
            project.projectKey = withKey ? "F# minor" : "";
            project.tempo = withKey ? 87.5 : 120.0;
            const juce::String key = withKey ? "_key" : "_no_key";
            auto compact = pill(true);
            // The canvas is larger than the pill, 260 for the compact 220 and 330 for the wide
            // 292, so its edges and some backdrop are in the image too.
            golden(*compact, 260, 72, "tempo_pill_compact" + key + suffix);
            auto wide = pill(false);
            golden(*wide, 330, 72, "tempo_pill_wide" + key + suffix);
        }

        // The key and tempo are still those of the last round, F# minor and 87.5. The popup and
        // the dialogs below are drawn with them, so changing the order of that loop changes their
        // goldens.
        project.timeSignatureNumerator = 6;
        project.timeSignatureDenominator = 8;
        project.tempoStretchEnabled = true;
        auto content = popup();
        // The height is asked of the built content, so the view is exactly as tall as its rows
        // need. The canvas below takes 40 more.
        content->setSize(juce::roundToInt(TempoPopupContent::preferredWidth), juce::roundToInt(content->contentHeight()));
        golden(*content, 280, content->getHeight() + 40, "tempo_popup" + suffix);
        content.reset();
        // Back to 4/4 without stretch before the next language, whose pills are drawn first and
        // show the metre.
        project.timeSignatureNumerator = 4;
        project.timeSignatureDenominator = 4;
        project.tempoStretchEnabled = false;

        // The list must hold only this language's dialogs, because the loop below pairs them with
        // names by position.
        shownDialogs.clear();
        finish(tempo->promptTempoInput());
        finish(tempo->showProjectKeyPicker());
        finish(tempo->showTempoModeInfoDialog());
        ASSERT_EQ(shownDialogs.size(), 3U);
        // In the order the dialogs were opened above. Opening them in another order would compare
        // each with the wrong golden.
        const char* names[] = { "tempo_input_dialog", "tempo_key_picker_dialog", "tempo_mode_help_dialog" };
        for (std::size_t i = 0; i < 3; ++i)
        {
            shownDialogs[i]->setSize(420, 400);
            golden(*shownDialogs[i], 480, 440, juce::String(names[i]) + suffix);
        }
    }
}

} // namespace
} // namespace tramelo

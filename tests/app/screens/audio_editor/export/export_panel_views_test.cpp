// The export's views offscreen: the settings panel, the progress panel and
// the sheet in every language, and what their controls change.
#include "app/screens/audio_editor/export/export_panel_views.h"

#include "app/helpers/daw_project_access.h"
#include "app/screens/audio_editor/export/editor_export.h"
#include "app/screens/audio_editor/export/export_progress_page.h"
#include "app/screens/audio_editor/export/export_settings_sheet.h"
#include "app/screens/audio_editor/frame/editor_chrome.h"
#include "app/ui/animation_clock.h"
#include "app/ui/media_settings.h"
#include "app/ui/tr.h"
#include "app/ui/typeface_setup.h"
#include "app/widgets/desktop_scrollable_slider.h"
#include "embedding/async/completer.h"
#include "tests/app/screens/audio_editor/clips/editor_clips_fixture.h"
#include "tests/app/screens/audio_editor/golden_backdrop.h"
#include "tests/app/widgets/golden_image.h"
#include "tests/support/find_view.h"
#include "tests/support/offscreen_render.h"
#include "tests/support/xvfb_window_fixture.h"

#include <gtest/gtest.h>

namespace tramelo
{
namespace
{
using testing::findViewWithId;

// Builds the export's views straight from the editor's state, works their controls by component
// id, and reads back the state, the goldens or the form's motion. The panel writes into the export
// fields of the shared state, while the sheet edits copies that come back through its presenter's
// answer. Time is driven by the tests: a replaced clock steps the form's moves, and a rendered
// frame starts the progress page's run. Reduced motion is the default here, and the test that
// watches motion overrides it for a scope.
class ExportPanelViewsTest : public testing::EditorClipsFixture
{
protected:
    // The media settings are a scoped override, so they are held in a member: a local would end
    // with this call, before the test's body runs.
    void SetUp() override
    {
        EditorClipsFixture::SetUp();
        ui::TypefaceSetup::install();
        media = std::make_unique<ui::ScopedMediaSettings>(ui::MediaSettings::withReducedMotion(true));
    }

    // The language outlives a test, so it goes back to English even when a golden test stopped in
    // Korean or Japanese. The media override ends before the base fixture is torn down.
    void TearDown() override
    {
        ui::Translation::setLanguage("en");
        media.reset();
        EditorClipsFixture::TearDown();
    }

    std::unique_ptr<ui::ScopedMediaSettings> media;

    EditorExport& exporter() { return *state->objects().editorExport; }

    // Handles both kinds of control: a juce::Button gets a posted click, which takes effect only
    // once messages run, hence the settle() at the end; a panel action has its tap callback called
    // directly. A failed assertion leaves this helper but not the test that called it.
    void press(juce::Component& root, const juce::String& id)
    {
        auto* view = findViewWithId(root, id);
        ASSERT_NE(view, nullptr) << id;
        if (auto* button = dynamic_cast<juce::Button*>(view))
            button->triggerClick();
        else
        {
            auto* action = dynamic_cast<widgets::EditorPanelAction*>(view);
            ASSERT_NE(action, nullptr) << id;
            action->getOptions().onTap();
        }
        settle();
    }

    // Renders the view on a backdrop 40 larger each way, so a 306 x 760 panel is compared as a 346
    // x 800 picture. An empty answer from the comparison means a match; otherwise its text becomes
    // the failure message.
    void check(juce::Component& view, int width, int height, const juce::String& name, const char* language)
    {
        view.setSize(width, height);
        testing::GoldenBackdrop backdrop(view);
        backdrop.setSize(width + 40, height + 40);
        const auto problem = testing::compareWithGolden(testing::renderOffscreen(backdrop, width + 40, height + 40),
                                                        "editor/" + name + "_" + language);
        EXPECT_TRUE(problem.isEmpty()) << problem;
    }
};

// Offscreen in each language, compared with tests/golden/editor/export_settings_<language>.png,
// export_progress_<language>.png and export_sheet_<language>.png. Regenerate after an
// intended change of look with:
//   TRAMELO_UPDATE_GOLDENS=1 build/tests/app_tests --gtest_filter='ExportPanelViewsTest.Looks*'
TEST_F(ExportPanelViewsTest, LooksLikeItsGoldensInEveryLanguage)
{
    auto& own = state->fields().exportPanel;
    own.exportAdvancedOptionsOpen = true;
    own.audioExportSettings.normalize = true;
    own.audioExportSettings.normalizeTargetDb = -0.96;
    // Progress and ellipsis phase are written by hand, so the picture of the progress panel does
    // not depend on a run or on timing.
    own.containedExportProgress = 0.424;
    own.containedExportEllipsisPhase = 1;
    for (const auto* language : { "en", "ko", "ja" })
    {
        SCOPED_TRACE(language);
        ui::Translation::setLanguage(language);
        // The views are built after the language is set and anew in each round, so none carries
        // texts over from the language before.
        auto settings = containedExportSettingsPanel(exporter(), state->fields());
        check(*settings, 306, 760, "export_settings", language);
        auto progress = containedExportProgressPanel(exporter(), state->fields());
        check(*progress, 306, 160, "export_progress", language);
        auto copies = std::make_shared<AudioExportSettings>(exportSheetCopies(AudioExportSettings {}));
        copies->format = ExportAudioFormat::mp3;
        ExportSettingsSheet sheet(copies);
        check(sheet, 480, 700, "export_sheet", language);
    }
}

TEST_F(ExportPanelViewsTest, ThePanelsControlsGoThroughItsSettingsAndItsCancelStopsTheRun)
{
    auto& own = state->fields().exportPanel;
    // Set before the panel is built; the later check that there is no dithering control is thus
    // made for FLAC at 24 bits.
    own.audioExportSettings.wavBitDepth = 24;
    auto panel = containedExportSettingsPanel(exporter(), state->fields());
    panel->setSize(306, 700);
    EXPECT_NE(findViewWithId(*panel, "export_start_button"), nullptr);
    press(*panel, "export_format_flac");
    EXPECT_EQ(own.audioExportSettings.format, ExportAudioFormat::flac);
    // The FLAC view keeps the MP3 controls.
    press(*panel, "export_advanced_options");
    EXPECT_TRUE(own.exportAdvancedOptionsOpen);
    EXPECT_EQ(findViewWithId(*panel, "export_dithering"), nullptr);

    // The chip for -1.0 dB is on at -0.96, off at -0.9.
    own.audioExportSettings.normalize = true;
    for (const auto& [ceiling, on] : { std::pair { -0.96, true }, std::pair { -0.9, false } })
    {
        own.audioExportSettings.normalizeTargetDb = ceiling;
        // The ceiling was written into the state and not through a control, so the panel has to
        // read it again before the chip is looked up. -0.96 is 0.04 away from the chip's level and
        // -0.9 is 0.1 away, which puts the accepted distance between the two.
        panel->updateValues();
        auto* chip = dynamic_cast<widgets::EditorPanelAction*>(findViewWithId(*panel, "export_ceiling_-1.0 dB"));
        ASSERT_NE(chip, nullptr);
        EXPECT_EQ(chip->getOptions().selected, on) << ceiling;
    }

    exporter().beginContainedExportProgress();
    auto progress = containedExportProgressPanel(exporter(), state->fields());
    press(*progress, "export_cancel_button");
    // A cancel shows in two separate places: the flag among the export fields and the stage among
    // the chrome's fields.
    EXPECT_TRUE(own.containedExportCancelled);
    EXPECT_EQ(state->chrome().chromeFields().containedExportStage, ContainedExportStage::idle);
}

// The panel in a window: JUCE gives a view its screen reader's node only there.
class ExportPanelReaderTest : public testing::XvfbDesktopTest<ExportPanelViewsTest>
{
protected:
    ExportPanelReaderTest() { window.setSize(306, 760); }
    juce::Component& desktopWindow() override { return window; }
    juce::Component window;
};

// A reader hears the ceiling under its caption's name and as its label paints
// it, and sets it by that text; a text naming no level sets nothing.
TEST_F(ExportPanelReaderTest, AReaderHearsTheCeilingByNameAndSetsItByItsLabelsText)
{
    auto& own = state->fields().exportPanel;
    own.exportAdvancedOptionsOpen = true;
    own.audioExportSettings.normalize = true;
    // The ceiling is held between -2.0 and -0.3: "-6 dB" ends at the lower bound and "+1 dB" at
    // the upper one, while "-1.3" is accepted without its unit. The last three texts hold no
    // number and must leave the starting -1.0 alone.
    const struct
    {
        const char* text;
        double ceiling;
    } cases[] = {
        { "-0.5 dB", -0.5 }, { "-1.3", -1.3 }, { "-6 dB", -2.0 }, { "+1 dB", -0.3 }, { "quieter", -1.0 }, { "dB", -1.0 }, { "", -1.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.text);
        // Written back in each round, because the state is shared by the cases. None of the texts
        // that name a level leads to -1.0, so an ignored text cannot be mistaken for one that was
        // applied.
        own.audioExportSettings.normalizeTargetDb = -1.0;
        auto panel = containedExportSettingsPanel(exporter(), state->fields());
        panel->setSize(306, 760);
        window.addAndMakeVisible(*panel);
        auto* slider = dynamic_cast<widgets::DesktopScrollableSlider*>(findViewWithId(*panel, "export_ceiling_slider"));
        ASSERT_NE(slider, nullptr);
        auto* node = slider->slider().getAccessibilityHandler();
        ASSERT_NE(node, nullptr);
        EXPECT_EQ(node->getTitle(), ui::tr("Limiter ceiling (dBTP)"));
        auto* value = node->getValueInterface();
        ASSERT_NE(value, nullptr);
        EXPECT_EQ(value->getCurrentValueAsString(), "-1.0 dB");
        value->setValueAsString(c.text);
        EXPECT_NEAR(own.audioExportSettings.normalizeTargetDb, c.ceiling, 1e-9);
        // The window does not own the panel; taking it out leaves the window empty for the next
        // round's panel.
        window.removeChildComponent(panel.get());
        settle();
    }
}

TEST_F(ExportPanelViewsTest, TheSheetHandsBackItsCopiesOnlyWhenStarted)
{
    AudioExportSettings stored;
    stored.sampleRate = 48000;
    stored.mp3BitrateKbps = 160;
    const auto before = stored;
    for (const auto* closing : { "start", "dismissed" })
    {
        SCOPED_TRACE(closing);
        std::unique_ptr<juce::Component> shown;
        async::Completer<std::optional<std::string>> closed;
        // Stands in for the dialog host: it keeps the sheet alive in shown and answers with a task
        // that stays open until the test completes it, so controls can be pressed while the sheet
        // is up.
        GlassDialogPresenter present = [&](std::unique_ptr<juce::Component> dialog, std::optional<juce::Colour>) {
            shown = std::move(dialog);
            return closed.task();
        };
        auto showing = showExportSettingsSheet(present, stored, {});
        ASSERT_NE(shown, nullptr);
        shown->setSize(480, 700);
        press(*shown, "export_format_mp3");
        // The task's value tells how the dialog closed: the text "start" hands the settings over,
        // and no value means it was dismissed.
        if (std::string(closing) == "start")
            closed.complete(std::string("start"));
        else
            closed.complete(std::nullopt);
        const auto chosen = valueOf(showing);
        EXPECT_EQ(stored, before) << "the sheet edits copies only";
        if (std::string(closing) != "start")
        {
            EXPECT_FALSE(chosen.has_value());
            continue;
        }
        ASSERT_TRUE(chosen.has_value());
        EXPECT_EQ(chosen->format, ExportAudioFormat::mp3);
        EXPECT_EQ(chosen->sampleRate, 48000) << "WAV at 48000 switched to MP3 keeps 48000";
        // The stored 160 comes back as 128 although no bitrate control was pressed, whereas the
        // sample rate of 48000 is kept.
        EXPECT_EQ(chosen->mp3BitrateKbps, 128);
    }
}

// The sheet moves over its own durations (section size 260 ms, opacity 180,
// chevron 220, highlight 140), the panel over the panel's one 160 ms; each
// move ends where the state says, and with reduced motion at once.
TEST_F(ExportPanelViewsTest, TheAdvancedSectionAndTheHighlightMoveOverTheirDurationsAndEndWhereTheStateIs)
{
    double nowMs = 1000.0;
    // The new source reads nowMs by reference, so animation time moves only where the test adds to
    // it. The source it replaces is handed back and kept for the end of the test.
    const auto previousClock = ui::AnimationClock::setSource([&] { return nowMs; });
    struct Case
    {
        const char* name;
        bool reducedMotion;
        bool sheet;
    };
    for (const auto& c : { Case { "sheet", false, true }, Case { "panel", false, false }, Case { "sheet, reduced motion", true, true } })
    {
        SCOPED_TRACE(c.name);
        // Lies over the fixture's reduced motion for one round and ends with it.
        ui::ScopedMediaSettings motion(ui::MediaSettings::withReducedMotion(c.reducedMotion));
        state->fields().exportPanel.exportAdvancedOptionsOpen = false;
        state->fields().exportPanel.audioExportSettings.format = ExportAudioFormat::wav;
        std::unique_ptr<juce::Component> view;
        if (c.sheet)
            view = std::make_unique<ExportSettingsSheet>(std::make_shared<AudioExportSettings>(exportSheetCopies(AudioExportSettings {})));
        else
            view = containedExportSettingsPanel(exporter(), state->fields());
        view->setSize(480, 700);
        auto* form = dynamic_cast<ExportSettingsForm*>(findViewWithId(*view, "export_settings_form"));
        ASSERT_NE(form, nullptr);
        const int closedHeight = form->getHeight();
        // Jumps 1000 ms, well past the longest move of 260 ms, and then lets messages run until
        // the form itself reports that it has stopped.
        const auto stopped = [&] {
            nowMs += 1000.0;
            return pumpUntil([&] { return ! form->isMoving(); });
        };

        // Pressing runs messages but does not advance nowMs, so the section and the highlight
        // start at the same instant.
        press(*view, "export_advanced_options");
        press(*view, "export_format_mp3");
        if (c.reducedMotion)
            EXPECT_FALSE(form->isMoving()) << "no motion: every move is at its end at once";
        else
        {
            // 100 ms lies inside even the shortest move, the sheet's highlight of 140 ms, so each
            // share must be strictly between its two ends.
            nowMs += 100.0;
            for (const float share : { form->advancedReveal(), form->advancedOpacity(), form->chevronTurn(),
                                       form->segmentHighlight(ExportAudioFormat::mp3) })
            {
                EXPECT_GT(share, 0.0f);
                EXPECT_LT(share, 1.0f);
            }
            // The highlight passes from one format to the other: what MP3 has gained, WAV has
            // lost, and the two add up to 1.
            EXPECT_NEAR(form->segmentHighlight(ExportAudioFormat::wav), 1.0f - form->segmentHighlight(ExportAudioFormat::mp3), 1e-6);
            nowMs += 100.0; // 200 ms in: the sheet's opacity is done, its size and chevron are not; the panel is done
            EXPECT_FLOAT_EQ(form->advancedOpacity(), 1.0f);
            EXPECT_EQ(form->advancedReveal() < 1.0f, c.sheet);
            EXPECT_EQ(form->chevronTurn() < 1.0f, c.sheet);
        }
        ASSERT_TRUE(stopped());
        EXPECT_FLOAT_EQ(form->advancedReveal(), 1.0f);
        EXPECT_FLOAT_EQ(form->advancedOpacity(), 1.0f);
        EXPECT_FLOAT_EQ(form->chevronTurn(), 1.0f);
        EXPECT_FLOAT_EQ(form->segmentHighlight(ExportAudioFormat::mp3), 1.0f);
        EXPECT_FLOAT_EQ(form->segmentHighlight(ExportAudioFormat::wav), 0.0f);
        EXPECT_NE(findViewWithId(*view, "export_normalize"), nullptr);
        EXPECT_GT(form->getHeight(), closedHeight + 200) << "the form is laid out at the open section's height";

        press(*view, "export_advanced_options");
        if (! c.reducedMotion)
        {
            nowMs += 100.0;
            EXPECT_NE(findViewWithId(*view, "export_normalize"), nullptr) << "a closing section keeps its controls while it shrinks";
            EXPECT_GT(form->advancedReveal(), 0.0f);
        }
        ASSERT_TRUE(stopped());
        EXPECT_FLOAT_EQ(form->advancedReveal(), 0.0f);
        EXPECT_FLOAT_EQ(form->chevronTurn(), 0.0f);
        EXPECT_EQ(findViewWithId(*view, "export_normalize"), nullptr) << "a closed section's controls go";
        // The closed height returns exactly, although the format is now MP3 and was WAV when the
        // height was taken.
        EXPECT_EQ(form->getHeight(), closedHeight);
    }
    ui::AnimationClock::setSource(previousClock);
}

TEST_F(ExportPanelViewsTest, TheFullScreenPageStartsAfterItsFirstFrameAndACancelEndsItAtOnce)
{
    async::Completer<std::string> rendered;
    std::function<void(double)> report;
    int runs = 0;
    // The page is given its run as a function. This one counts its calls, keeps the progress
    // callback so the test can report at will, and returns a task that stays open until the test
    // completes it.
    ExportProgressPage page([&](std::function<void(double)> onProgress) {
        ++runs;
        report = std::move(onProgress);
        return rendered.task();
    });
    page.setSize(400, 800);
    settle();
    EXPECT_EQ(runs, 0) << "nothing runs before the first frame";
    frames.renderFrame();
    ASSERT_TRUE(runUntil([&] { return runs == 1; }));
    EXPECT_EQ(runs, 1);
    // A report beyond the end is limited: 1.7 shows as 1.0.
    report(1.7);
    EXPECT_EQ(page.progress(), 1.0);
    ASSERT_TRUE(runUntil([&] { return page.ellipsisPhase() == 1; }));
    page.cancel();
    EXPECT_TRUE(page.cancelled());
    EXPECT_TRUE(state->objects().editorExport != nullptr);
    report(0.2);
    EXPECT_EQ(page.progress(), 1.0) << "a cancelled page moves no more";
    // The run is still open after the cancel; completing it now lets a late result arrive while
    // the page is alive.
    rendered.complete(std::string("/tmp/late.wav"));
    settle();
}

// The run goes on after its page is closed; its reports then reach nothing
// (under the address sanitizer a report into the freed page fails here).
TEST_F(ExportPanelViewsTest, AReportAfterTheFullScreenPageIsGoneIsDropped)
{
    async::Completer<std::string> rendered;
    std::function<void(double)> report;
    auto page = std::make_unique<ExportProgressPage>([&](std::function<void(double)> onProgress) {
        report = std::move(onProgress);
        return rendered.task();
    });
    page->setSize(400, 800);
    frames.renderFrame();
    // The callback is filled in when the run starts, so a non-empty one shows that the page has
    // begun and can be destroyed in the middle of its run.
    ASSERT_TRUE(runUntil([&] { return static_cast<bool>(report); }));
    page.reset();
    report(0.5);
    // The result arrives with no page left as well, and settle() then runs whatever that
    // completion has posted.
    rendered.complete(std::string("/tmp/late.wav"));
    settle();
}

} // namespace
} // namespace tramelo

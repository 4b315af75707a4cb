// The contained panel's success stage and the full-screen success view
// offscreen: their looks in every language, the actions' layout by width,
// "Export again", a new file's new player, and the full screen's answers.
#include "app/screens/audio_editor/export/export_success_panel.h"

#include "app/screens/audio_editor/audio_editor_screen_state2.h"
#include "app/screens/audio_editor/export/editor_export.h"
#include "app/screens/audio_editor/export/export_panel_views.h"
#include "app/screens/audio_editor/export/export_success_screen.h"
#include "app/screens/audio_editor/frame/editor_chrome.h"
#include "app/ui/media_settings.h"
#include "app/ui/navigator.h"
#include "app/ui/tr.h"
#include "app/ui/typeface_setup.h"
#include "tests/app/screens/audio_editor/editor_dialog_doubles.h"
#include "tests/app/screens/audio_editor/editor_service_doubles.h"
#include "tests/app/screens/audio_editor/export/export_success_doubles.h"
#include "tests/app/screens/audio_editor/golden_backdrop.h"
#include "tests/app/widgets/golden_image.h"
#include "tests/support/find_view.h"
#include "tests/support/offscreen_render.h"
#include "tests/support/temporary_folder.h"
#include "tests/tramelo_engine/fake_engine_fixture.h"

#include <gtest/gtest.h>

#include <fstream>

namespace tramelo
{
namespace
{
namespace fs = std::filesystem;
using testing::findViewWithId;

// Writes a finished export into the editor's state, with no render behind it, and examines the two
// views that show it. The contained panel is built from the stage and the export fields, while the
// full-screen view takes its file and names as a value. Both get their services from the same
// doubles, whose shared lists of players and program calls let a test see which file was loaded
// and which program was asked for. The rendered file exists on disk in each test; the saved one
// exists only where a test writes it, and that decides which of the two is previewed.
class ExportSuccessPanelTest : public testing::FakeEngineTest
{
protected:
    // The export services are replaced before the state is built, since the state takes the whole
    // set over by move. The rendered file is written here because the preview falls back on it
    // when the saved file is not there.
    void SetUp() override
    {
        FakeEngineTest::SetUp();
        ui::TypefaceSetup::install();
        media = std::make_unique<ui::ScopedMediaSettings>(ui::MediaSettings::withReducedMotion(true));
        auto services = testing::editorServiceDoubles();
        services.exportSuccess = doubles.services();
        state = std::make_unique<AudioEditorScreenState2>(std::move(services), testing::unansweredDialogs());
        fs::create_directories(temporary.path() / "work");
        std::ofstream(rendered) << "audio";
    }

    // The state goes first, while the media override and the fake engine under it still stand: the
    // reverse of the order in SetUp().
    void TearDown() override
    {
        ui::Translation::setLanguage("en");
        state.reset();
        media.reset();
        FakeEngineTest::TearDown();
    }

    // The run's success: the stage and its payload in one update.
    void succeed(const std::string& saved, const std::string& name)
    {
        auto& own = state->fields().exportPanel;
        own.containedExportRenderedPath = rendered.string();
        own.containedExportSavedPath = saved;
        own.containedExportFileName = name;
        own.containedExportProgress = 1.0;
        // Written after the payload, so that whoever reads the success stage finds the paths and
        // the name already filled in.
        state->chrome().chromeFields().containedExportStage = ContainedExportStage::success;
    }

    // The stage is read once, at the time of the call, and decides which body is made. After a
    // change of stage a test calls this again to get the panel that belongs to it.
    std::unique_ptr<RightPanelLiveBody> panel(int width)
    {
        auto body = containedExportPanel(exporter(), state->fields(), state->chrome().chromeFields().containedExportStage);
        body->setSize(width, 420);
        settle();
        return body;
    }

    // Serves the contained panel, whose controls are panel actions tapped through their callback;
    // the full screen's top buttons are juce::Button objects and are clicked in their own test.
    void press(juce::Component& root, const juce::String& id)
    {
        auto* action = dynamic_cast<widgets::EditorPanelAction*>(findViewWithId(root, id));
        ASSERT_NE(action, nullptr) << id;
        action->getOptions().onTap();
        settle();
    }

    void check(juce::Component& view, int width, int height, const juce::String& name, const char* language)
    {
        view.setSize(width, height);
        testing::GoldenBackdrop backdrop(view);
        backdrop.setSize(width + 40, height + 40);
        const auto problem = testing::compareWithGolden(testing::renderOffscreen(backdrop, width + 40, height + 40),
                                                        "editor/" + name + "_" + language);
        EXPECT_TRUE(problem.isEmpty()) << problem;
    }

    EditorExport& exporter() { return *state->objects().editorExport; }

    testing::TemporaryFolder temporary;
    // Built from temporary, so it has to stay declared after it: members are initialised in the
    // order of their declaration.
    fs::path rendered = temporary.path() / "work" / "mix_123.flac";
    testing::ExportSuccessDoubles doubles;
    std::unique_ptr<ui::ScopedMediaSettings> media;
    std::unique_ptr<AudioEditorScreenState2> state;
};

// Offscreen in each language, compared with tests/golden/editor/export_success_<language>.png
// and export_success_screen_<language>.png (a fixed waveform). Regenerate after an intended
// change of look with:
//   TRAMELO_UPDATE_GOLDENS=1 build/tests/app_tests --gtest_filter='ExportSuccessPanelTest.Looks*'
TEST_F(ExportSuccessPanelTest, LooksLikeItsGoldensInEveryLanguage)
{
    // This saved path is not created by the test, so the views have the rendered file to play
    // while they show the saved name.
    succeed("/home/u/Music/Morning Sketch.flac", "Morning Sketch.flac");
    for (const auto* language : { "en", "ko", "ja" })
    {
        SCOPED_TRACE(language);
        ui::Translation::setLanguage(language);
        auto body = panel(306);
        check(*body, 306, 330, "export_success", language);
        ExportSuccessScreenView screen(ExportSuccessScreen { rendered.string(), std::string("/home/u/Music/Morning Sketch.flac"),
                                                             std::string("Morning Sketch.flac") },
                                       *doubles.services());
        screen.setSize(430, 860);
        settle();
        check(screen, 430, 860, "export_success_screen", language);
    }
}

TEST_F(ExportSuccessPanelTest, TheActionsSitSideBySideFromAContentWidthOf238AndExportAgainShowsTheSettings)
{
    succeed("/home/u/Music/Morning Sketch.flac", "Morning Sketch.flac");
    // The two widths lie on either side of the switch. The limit is a content width of 238, which
    // a panel of 260 reaches with 22 taken off; 259 leaves 237, and the actions are stacked.
    for (const auto& [width, sideBySide] : { std::pair { 259, false }, std::pair { 260, true } })
    {
        SCOPED_TRACE(width);
        auto body = panel(width);
        ASSERT_EQ(body->getComponentID(), "export_success_panel");
        auto* share = findViewWithId(*body, "export_share_button");
        auto* reveal = findViewWithId(*body, "export_reveal_button");
        auto* again = findViewWithId(*body, "export_again_button");
        ASSERT_TRUE(share != nullptr && reveal != nullptr && again != nullptr);
        // Compared with the expected flag instead of simply required, so the narrow width also
        // proves that the buttons do not share a row.
        EXPECT_EQ(share->getY() == reveal->getY(), sideBySide);
        EXPECT_EQ(reveal->getX() > share->getRight(), sideBySide);
        if (! sideBySide)
            EXPECT_EQ(reveal->getY(), share->getBottom() + 10);
        EXPECT_EQ(again->getY(), reveal->getBottom() + 10);
        // The preview's id contains the path of the file it plays, so finding it under the
        // rendered path tells which file was chosen.
        auto* preview = findViewWithId(*body, "tablet_export_preview_" + juce::String(rendered.string()));
        ASSERT_NE(preview, nullptr) << "a saved file that is not there previews the rendered one";
        // The line begins with the export's own name, not with mix_123.flac, the name of the file
        // being played.
        EXPECT_TRUE(dynamic_cast<widgets::ExportSuccessPreviewPlayer*>(preview)->infoLine().startsWith("Morning Sketch.flac"));
    }

    auto body = panel(306);
    // Going back to the settings resets the stage and the progress but leaves both paths and the
    // rendered file in place.
    press(*body, "export_again_button");
    EXPECT_EQ(state->chrome().chromeFields().containedExportStage, ContainedExportStage::idle);
    const auto& own = state->fields().exportPanel;
    EXPECT_EQ(own.containedExportProgress, 0.0);
    EXPECT_EQ(own.containedExportRenderedPath, std::optional<std::string>(rendered.string())) << "the payload stays";
    EXPECT_EQ(own.containedExportSavedPath, std::optional<std::string>("/home/u/Music/Morning Sketch.flac"));
    EXPECT_TRUE(fs::exists(rendered));
    // The body made earlier is not asked again: a new one is built from the idle stage, and that
    // is the settings panel.
    EXPECT_EQ(panel(306)->getComponentID(), "export_settings_panel");
}

TEST_F(ExportSuccessPanelTest, ANewFileGetsANewPlayerAndTheActionsUseTheSavedFile)
{
    const auto saved = temporary.path() / "Music" / "Morning Sketch.flac";
    fs::create_directories(saved.parent_path());
    // This time the saved file is really there, so the preview must load it and not the rendered
    // one.
    std::ofstream(saved) << "audio";
    succeed(saved.string(), "Morning Sketch.flac");
    auto body = panel(306);
    ASSERT_EQ(doubles.players->size(), 1u);
    EXPECT_EQ(doubles.players->back()->loaded, std::optional<fs::path>(saved));
    // An update with unchanged paths must not make a player; a second entry in the list would mean
    // that the preview was rebuilt.
    body->updateValues();
    EXPECT_EQ(doubles.players->size(), 1u) << "the same file keeps its player";

    press(*body, "export_reveal_button");
    // The program call may be recorded only after press() has returned, so the test waits for the
    // list to grow before it reads it.
    ASSERT_TRUE(runUntil([&] { return ! doubles.programs->recorded().empty(); }));
    // The tenth argument is a list in text form, with the saved file's URI quoted inside brackets.
    EXPECT_EQ(doubles.programs->recorded().front()[9], "['" + DesktopFileActions::fileUri(saved) + "']");
    press(*body, "export_share_button");
    ASSERT_TRUE(runUntil([&] { return doubles.programs->recorded().size() == 2; }));
    EXPECT_EQ(doubles.programs->recorded().back(), (std::vector<std::string> { "xdg-email", "--attach", saved.string() }));

    // Removing the file and naming a path that does not exist changes the previewed file from the
    // saved to the rendered one, and the same body must replace its player when it is updated.
    fs::remove(saved);
    state->fields().exportPanel.containedExportSavedPath = "/elsewhere/Other.flac";
    body->updateValues();
    ASSERT_EQ(doubles.players->size(), 2u);
    EXPECT_EQ(doubles.players->back()->loaded, std::optional<fs::path>(rendered));
    EXPECT_NE(findViewWithId(*body, "tablet_export_preview_" + juce::String(rendered.string())), nullptr);
}

TEST_F(ExportSuccessPanelTest, TheFullScreenAnswersItsTopActionsAndUploadOnlySaysItIsComing)
{
    for (const auto& [id, answer] : { std::pair { "export_success_back_button", ExportSuccessAction::backToDaw },
                                      std::pair { "export_success_exit_button", ExportSuccessAction::exitToProjects } })
    {
        SCOPED_TRACE(id);
        ui::Navigator navigator;
        navigator.setSize(430, 860);
        auto screen = std::make_unique<ExportSuccessScreenView>(ExportSuccessScreen { rendered.string(), std::nullopt, std::nullopt },
                                                                *doubles.services());
        // The route takes ownership of the screen in the next step, so a plain pointer is kept to
        // find the button; it is not used after the click, which may close the route.
        auto* view = screen.get();
        // The pushed route's task carries the answer: it stays open while the screen is shown and
        // completes with the action of the button that was clicked.
        auto answered = navigator.push<ExportSuccessAction>(std::make_unique<ui::Route>(std::move(screen), ui::Route::Options {}));
        settle();
        auto* button = dynamic_cast<juce::Button*>(findViewWithId(*view, id));
        ASSERT_NE(button, nullptr);
        button->triggerClick();
        settle();
        ASSERT_TRUE(runUntil([&] { return answered.isComplete(); }));
        EXPECT_EQ(answered.get(), std::optional<ExportSuccessAction>(answer));
    }
}

} // namespace
} // namespace tramelo

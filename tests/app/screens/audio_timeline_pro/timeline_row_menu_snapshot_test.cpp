// Golden images of the row menu's sheet, icon picker and rename dialog in
// English, Korean and Japanese. Regenerate after an intended change of look with:
//   TRAMELO_UPDATE_GOLDENS=1 build/tests/app_tests --gtest_filter='Languages/TimelineRowMenuSnapshot*'
#include "app/screens/audio_timeline_pro/audio_canvas_timeline_state.h"

#include "app/screens/audio_timeline_pro/audio_canvas_timeline_controller.h"
#include "app/ui/tr.h"
#include "embedding/async/run_detached.h"
#include "tests/app/widgets/golden_image.h"
#include "tests/app/widgets/kit_test_fixture.h"
#include "tests/support/counting_timeline_state_host.h"
#include "tests/support/find_view.h"
#include "tests/support/offscreen_render.h"

#include <gtest/gtest.h>

#include <map>
#include <vector>

namespace tramelo
{
namespace
{
// Runs each test once per language. The parameter selects the translation and the locale, and it
// also ends the golden's file name and looks up the expected colour names.
class TimelineRowMenuSnapshot : public testing::KitTest, public ::testing::WithParamInterface<const char*>
{
protected:
    // An opaque fill, so that whatever a sheet or dialog leaves uncovered has the same colour in
    // each golden.
    struct Backdrop : juce::Component
    {
        void paint(juce::Graphics& g) override { g.fillAll(juce::Colour(0xFF0B1622)); }
    };

    void SetUp() override
    {
        KitTest::SetUp();
        ui::Translation::setLanguage(GetParam());
        // Position 0 puts the backdrop behind the other children of home.
        home.addAndMakeVisible(backdrop, 0);
        // Row 1 is coloured and ungrouped, while rows 2 and 3 have colour 0 and belong to the
        // group. Their groupId has to agree with the rowIds given to the group below.
        for (const std::int64_t id : { 1, 2, 3 })
        {
            TimelineRow r;
            r.rowId = id;
            r.name = id == 1 ? "Bass" : "Keys";
            r.color = id == 1 ? 0xFF79A8FF : 0;
            r.iconId = 6;
            r.groupId = id == 1 ? "" : "g";
            description.rows.push_back(r);
        }
        TrackGroup group;
        group.id = "g";
        group.rowIds = { 2, 3 };
        description.trackGroups = { group };
        description.controller = &controller;
        description.l10n.scopeLocale = Locale { GetParam(), {} };
        auto& c = description.callbacks;
        c.canMutateProject = [] { return true; };
        const auto none = [](std::int64_t) {};
        c.onInsertRowAbove = c.onInsertRowBelow = c.onAddAudioFileToRow = c.onInsertInstrumentLaneAbove = c.onInsertInstrumentLaneBelow = none;
        c.onRemoveRowFromGroup = none;
        // Deletion returns a task, so the stub hands back a finished one and nothing that awaits
        // it is left hanging.
        c.onDeleteRow = [](std::int64_t) { return async::Task<>::completed(); };
        c.onDeleteRows = [](const std::vector<std::int64_t>&) { return async::Task<>::completed(); };
        c.onDuplicateRows = [](const std::vector<std::int64_t>&) {};
        c.onMoveRows = [](const std::vector<std::int64_t>&, std::int64_t) {};
        c.onRenameRow = [](std::int64_t, const std::string&) {};
        c.onSetRowIcon = [](std::int64_t, const std::string&) {};
        c.onCreateRowGroup = [](const std::vector<std::int64_t>&, const std::string&, std::optional<std::uint32_t>) {};
        c.onToggleRowGroupCollapsed = [](const std::string&) {};
        // Comes last so that the state starts from the finished rows, group and callbacks.
        state.initState(description);
    }

    void TearDown() override
    {
        // Routes opened through the state's row menu are closed before the state is disposed. The
        // language is set through a static call and would outlast the test, so it goes back to
        // English.
        closeAllRoutes();
        state.dispose();
        ui::Translation::setLanguage("en");
        KitTest::TearDown();
    }

    // Resizes everything, then lets the open route lay itself out again before rendering. The name
    // joins with the language, so row_menu_sheet in Korean is compared with
    // timeline/row_menu_sheet_ko. An empty problem means a match.
    void check(int width, int height, const juce::String& name)
    {
        messenger.setBounds(0, 0, width, height);
        backdrop.setBounds(0, 0, width, height);
        if (auto* route = navigator.currentRoute())
            route->resized();
        pumpPending();
        const auto image = testing::renderOffscreen(messenger, width, height);
        const auto problem = testing::compareWithGolden(image, "timeline/" + name + "_" + GetParam());
        EXPECT_TRUE(problem.isEmpty()) << problem;
    }

    // Members are destroyed in reverse order, so the state goes before the host, description and
    // controller it was given.
    Backdrop backdrop;
    AudioCanvasTimelineController controller;
    AudioCanvasTimeline description;
    testing::MenuContextTimelineStateHost host { home };
    AudioCanvasTimelineState state { host };
};

TEST_P(TimelineRowMenuSnapshot, RowMenuSheet)
{
    messenger.setBounds(0, 0, 480, 900);
    // Indices, not ids: the three rows have ids 1 to 3.
    state.rowUi().selectedRows = { 0, 1, 2 };
    // The call does not wait for the menu, so pending work is pumped before the route is counted.
    async::runDetached(state.rowMenu().showRowMenu(0));
    pumpPending();
    ASSERT_EQ(navigator.getNumRoutes(), 1);
    check(480, 900, "row_menu_sheet");

    // Screen readers name each colour choice for its colour, in the language.
    const std::map<std::string, std::vector<const char*>> names {
        { "en", { "No color", "Red", "Blue", "Pink" } },
        { "ko", { "색상 없음", "빨간색", "파란색", "분홍색" } },
        { "ja", { "色なし", "赤", "青", "ピンク" } },
    };
    // In the same order as each language's list above, so row_color_choice_0_5 goes with Blue.
    const char* keys[] = { "row_color_choice_0_clear", "row_color_choice_0_0", "row_color_choice_0_5", "row_color_choice_0_7" };
    for (std::size_t i = 0; i < std::size(keys); ++i)
    {
        auto* choice = testing::findViewWithId(*navigator.currentRoute(), keys[i]);
        ASSERT_NE(choice, nullptr) << keys[i];
        // A language missing from the map makes at() throw, so a new one needs its names there
        // too. The fromUTF8 call is needed because the Korean and Japanese names are not ASCII.
        EXPECT_EQ(choice->getTitle(), juce::String::fromUTF8(names.at(GetParam())[i])) << keys[i];
    }
}

TEST_P(TimelineRowMenuSnapshot, IconPicker)
{
    messenger.setBounds(0, 0, 420, 560);
    // 6 is the icon id that the fixture gives each row.
    async::runDetached(state.rowMenu().showIconPicker(6));
    pumpPending();
    ASSERT_EQ(navigator.getNumRoutes(), 1);
    check(420, 560, "icon_picker");
}

TEST_P(TimelineRowMenuSnapshot, RenameDialog)
{
    messenger.setBounds(0, 0, 480, 300);
    // Applies the action directly to row 0's model without opening the sheet, so the single route
    // counted below is the dialog.
    async::runDetached(state.rowMenu().applyRowAction(*state.rowMenu().menuModel(0), std::string("rename")));
    pumpPending();
    ASSERT_EQ(navigator.getNumRoutes(), 1);
    check(480, 300, "rename_dialog");
}

// A language added here also needs its own golden for each of the three tests.
INSTANTIATE_TEST_SUITE_P(Languages, TimelineRowMenuSnapshot, ::testing::Values("en", "ko", "ja"));

} // namespace
} // namespace tramelo

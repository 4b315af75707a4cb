// The editor's dropdown field, built by the state object, on the kit's
// navigator: what a choice and a dismissal report, and the open menu's look.
#include "app/screens/audio_editor/editor_dropdown_field.h"
#include "app/ui/route.h"
#include "app/widgets/tramelo_glass_dropdown.h"
#include "tests/app/widgets/golden_image.h"
#include "tests/app/widgets/kit_test_fixture.h"
#include "tests/support/offscreen_render.h"
#include "tests/app/screens/audio_editor/editor_service_doubles.h"

#include <gtest/gtest.h>

namespace tramelo
{
namespace
{

struct MixProfile
{
    std::string id;
    bool operator==(const MixProfile&) const = default;
};

// Puts one field with three options, the middle one chosen, on the kit's home component, so that
// open() pushes a real route a test can take hold of.
class EditorDropdownFieldTest : public testing::KitTest
{
protected:
    void SetUp() override
    {
        KitTest::SetUp();
        auto services = testing::editorServiceDoubles();
        // A fixed clock, so no value taken from this service differs between two runs.
        services.nowMicros = [] { return std::int64_t { 1700000000000000 }; };
        state = std::make_unique<AudioEditorScreenState2>(std::move(services), testing::unansweredDialogs());
        messenger.setBounds(0, 0, 264, 200);

        widgets::TrameloDropdownFieldSetup<MixProfile> setup;
        setup.label = "Profile";
        setup.options = { { "tramelo_producer" }, { "warm_tape" }, { "bright_pop" } };
        setup.value = { "warm_tape" };
        setup.textBuilder = [](const MixProfile& profile) { return juce::String(profile.id); };
        setup.onChanged = [this](const MixProfile& profile) { chosen.push_back(profile.id); };
        field = state->buildTrameloDropdownField(std::move(setup));
        home.addAndMakeVisible(*field);
        field->setBounds(12, 12, 240, 52);
    }

    void TearDown() override
    {
        // The field goes before the state object that built it, and both go before the base class
        // tears down the rest.
        field.reset();
        state.reset();
        KitTest::TearDown();
    }

    // Gives null when the current route is no dropdown menu, so callers assert before they use it.
    // The direct resized() lays the route out at once, before its card bounds are read or drawn.
    widgets::GlassDropdownRoute* openMenu()
    {
        field->open();
        auto* route = dynamic_cast<widgets::GlassDropdownRoute*>(navigator.currentRoute());
        if (route != nullptr)
            route->resized();
        return route;
    }

    std::unique_ptr<AudioEditorScreenState2> state;
    std::unique_ptr<widgets::TrameloDropdownFieldView> field;
    std::vector<std::string> chosen;
};

TEST_F(EditorDropdownFieldTest, ShowsTheCallersValueAndReportsOnlyAChoice)
{
    EXPECT_EQ(field->labelText(), "Profile");
    EXPECT_EQ(field->selectionText(), "warm_tape");

    auto* route = openMenu();
    ASSERT_NE(route, nullptr);
    route->dismissByBarrier();
    // Without this a late report would arrive after the check for an empty list and be missed.
    settle();
    EXPECT_TRUE(chosen.empty()) << "a dismissal changes nothing";
    EXPECT_EQ(field->selectionText(), "warm_tape");

    route = openMenu();
    ASSERT_NE(route, nullptr);
    EXPECT_EQ(route->getCardBounds().getHeight(), 109);
    // The route's result is an index into the options, counted from zero: 2 comes back through
    // onChanged as bright_pop, where 1 would be warm_tape.
    ui::Route::popFrom(route->getContent(), 2);   // as a tap on the third row
    settle();
    EXPECT_EQ(chosen, std::vector<std::string> { "bright_pop" });
    EXPECT_EQ(field->selectionText(), "warm_tape") << "the field keeps no choice of its own";
}

TEST_F(EditorDropdownFieldTest, TheOpenMenuLooksLikeItsGolden)
{
    struct Backdrop : juce::Component
    {
        void paint(juce::Graphics& g) override { g.fillAll(juce::Colour(0xFF06080D)); }
    } backdrop;
    // Child position 0 is the back. SetUp added the field earlier, so a backdrop added on top
    // would paint over it.
    home.addAndMakeVisible(backdrop, 0);
    backdrop.setBounds(0, 0, 264, 200);
    ASSERT_NE(openMenu(), nullptr);
    const auto image = testing::renderOffscreen(messenger, 264, 200);
    const auto problem = testing::compareWithGolden(image, "editor_dropdown_open");
    EXPECT_TRUE(problem.isEmpty()) << problem;
}

} // namespace
} // namespace tramelo

#include "app/screens/audio_editor/settings/project_settings_name_field.h"

#include "tests/app/widgets/kit_test_fixture.h"
#include "tests/support/expect_refused.h"

namespace tramelo
{
namespace
{
using ProjectSettingsNameFieldTest = testing::KitTest;

// A typed name reaches the project only through the three reports: a field
// without one would drop the name typed, submitted or left by a tap away.
TEST_F(ProjectSettingsNameFieldTest, IsRefusedWithoutAnyOfItsReports)
{
    const auto options = [] {
        ProjectSettingsNameField::Options o;
        o.label = "Project Name";
        o.text = "Song";
        o.onChanged = [](const juce::String&) {};
        o.onSubmitted = [] {};
        o.onTapOutside = [] {};
        return o;
    };
    using Options = ProjectSettingsNameField::Options;
    testing::expectEachRefused<Options>(
        {
            { "onChanged", [](Options& o) { o.onChanged = nullptr; } },
            { "onSubmitted", [](Options& o) { o.onSubmitted = nullptr; } },
            { "onTapOutside", [](Options& o) { o.onTapOutside = nullptr; } },
        },
        options, [](Options o) { ProjectSettingsNameField field(std::move(o)); });
}

} // namespace
} // namespace tramelo

#include "app/widgets/project_recovery_dialog.h"

#include "tests/app/widgets/kit_test_fixture.h"

namespace
{
using namespace tramelo::widgets;
using ProjectRecoveryDialogTest = tramelo::testing::KitTest;

float heightWithBody(const juce::String& body, float width)
{
    ProjectRecoveryDialog dialog({ "Project Recovery", { { "Row 1 FX: Tramelo Test Gain", body, ProjectRecoveryDialog::CardMark::warning, true } },
                                   {}, std::nullopt, {}, [] {} });
    return dialog.getPreferredHeight(width);
}

// Japanese has no spaces to wrap at: a message longer than the card goes on
// further lines, as an English one does, instead of running past the card's edge.
TEST_F(ProjectRecoveryDialogTest, ALongMessageWithoutSpacesWrapsOntoMoreLines)
{
    constexpr float width = ProjectRecoveryDialog::width - 40.0f;
    const auto oneLine = heightWithBody(juce::String::fromUTF8("短い説明。"), width);
    for (const juce::String& body : { juce::String::fromUTF8("このデバイスではこのプラグインを利用できません。設定は保持され、オーディオはこのプラグインを通らずに流れます。"),
                                     juce::String("This plugin is unavailable on this device. Its settings are kept; audio passes through "
                                                  "without it. Retry once it is installed again.") })
        EXPECT_GE(heightWithBody(body, width), oneLine + 12.0f) << body;
}

} // namespace

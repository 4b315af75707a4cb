// Goldens of the parameter editor kit in each language: the generic editor
// wide and narrow, the numeric dialog with its error line, a six-choice
// dialog and the Compressor information dialog. Regenerate with:
//   TRAMELO_UPDATE_GOLDENS=1 build/tests/app_tests --gtest_filter='Languages/EffectParameterKitSnapshot*'
#include "app/widgets/effects_panel/choice_controls.h"
#include "app/widgets/effects_panel/effect_params_header.h"
#include "app/widgets/effects_panel/generic_float_param_editor.h"
#include "app/widgets/effects_panel/numeric_param_entry_dialog.h"

#include "app/ui/tr.h"
#include "tests/app/widgets/effects_panel/parameter_description_builder.h"
#include "tests/app/widgets/golden_image.h"
#include "tests/app/widgets/kit_test_fixture.h"
#include "tests/support/find_view.h"
#include "tests/support/offscreen_render.h"

#include <gtest/gtest.h>

namespace tramelo
{
namespace
{
using namespace widgets;

// Each test runs once per language. It puts its views on the backdrop or opens a dialog over home,
// then hands the final size and a golden name to check, which lays out, renders and compares.
class EffectParameterKitSnapshot : public testing::KitTest, public ::testing::WithParamInterface<const char*>
{
protected:
    struct Backdrop : juce::Component
    {
        void paint(juce::Graphics& g) override { g.fillAll(juce::Colour(0xFF0B1622)); }
    };

    // The language is set before a test builds its views, because their texts are made at that
    // point. The backdrop goes in at index 0, behind whatever else home holds.
    void SetUp() override
    {
        KitTest::SetUp();
        ui::Translation::setLanguage(GetParam());
        home.addAndMakeVisible(backdrop, 0);
    }

    // The language is shared by the whole process, so it is put back to English or later tests
    // would run in this one. Dialogs are closed first, while the base fixture they live in is
    // still up.
    void TearDown() override
    {
        closeAllRoutes();
        ui::Translation::setLanguage("en");
        KitTest::TearDown();
    }

    // The golden's file name ends in the language, so choice_dialog under ko is compared with
    // effect_parameters/choice_dialog_ko.
    void check(int width, int height, const juce::String& name)
    {
        messenger.setBounds(0, 0, width, height);
        backdrop.setBounds(0, 0, width, height);
        // An open dialog was laid out before the messenger got this size, so it is asked to lay
        // itself out again ahead of the render.
        if (auto* route = navigator.currentRoute())
            route->resized();
        const auto image = testing::renderOffscreen(messenger, width, height);
        const auto problem = testing::compareWithGolden(image, "effect_parameters/" + name + "_" + GetParam());
        EXPECT_TRUE(problem.isEmpty()) << problem;
    }

    // Callbacks that record nothing and report no drag under way, enough for an editor that is
    // drawn but not operated.
    static ParamEditorCallbacks inert()
    {
        return { [](double, double) {}, [] { return std::optional<double>(); }, [](std::optional<double>) {}, [](double) {}, [](double) {} };
    }

    Backdrop backdrop;
};

TEST_P(EffectParameterKitSnapshot, GenericEditorWideAndNarrow)
{
    const auto hpf = testing::describeParameter(
        { { "name", "HPF Frequency" }, { "type", "float" }, { "unit", "Hz" }, { "min", 20.0 }, { "max", 20000.0 }, { "value", 1280.0 } });
    const auto mix = testing::describeParameter(
        { { "name", "Mix" }, { "type", "float" }, { "unit", "%" }, { "min", 0.0 }, { "max", 100.0 }, { "value", 35.0 } });
    auto wide = buildGenericFloatParamEditor("Distortion", hpf, inert());
    auto narrow = buildGenericFloatParamEditor("Reverb", mix, inert());
    backdrop.addAndMakeVisible(*wide);
    backdrop.addAndMakeVisible(*narrow);
    // The preferred height depends on the width, so it is asked for at the same width the editor
    // is then given. The image is 424 wide: 12 of margin, 400 of editor and 12 of margin.
    wide->setBounds(12, 12, 400, juce::roundToInt(wide->getPreferredHeight(400)));
    narrow->setBounds(12, wide->getBottom() + 16, 170, juce::roundToInt(narrow->getPreferredHeight(170)));
    check(424, narrow->getBottom() + 12, "generic_editor");
}

TEST_P(EffectParameterKitSnapshot, NumericDialogWithItsErrorLine)
{
    const auto frequency = testing::describeParameter(
        { { "name", "Band 2 Frequency" }, { "unit", "Hz" }, { "min", 20.0 }, { "max", 20000.0 }, { "value", 400.0 } });
    showNumericParamEntryDialog(home, frequency, 400.0);
    auto* route = navigator.currentRoute();
    ASSERT_NE(route, nullptr);
    auto* dialog = testing::findView<NumericParamEntryDialog>(*route);
    ASSERT_NE(dialog, nullptr);
    // The false keeps the field from sending a change notice. Submitting text that is no number
    // leaves the dialog open with its error line, which is the state to be drawn.
    dialog->getField().setText("abc", false);
    dialog->submit();
    // A blinking caret would be present in some runs and absent in others, so it is hidden before
    // the image is taken.
    dialog->getField().setCaretVisible(false);
    check(460, 320, "numeric_dialog_error");
}

TEST_P(EffectParameterKitSnapshot, SixChoiceDialog)
{
    showTrameloChoiceDialog({ "6 dB/oct", "12 dB/oct", "18 dB/oct", "24 dB/oct", "36 dB/oct", "48 dB/oct" }, home, std::string("24 dB/oct"),
                            "LPF Slope");
    check(460, 560, "choice_dialog");
}

TEST_P(EffectParameterKitSnapshot, CompressorInformation)
{
    // Descriptions holding nothing but a name suffice here, since the information text is chosen
    // by name. Their order matters: it is the order the dialog's lines are arranged in before it
    // is shown.
    std::vector<ParameterDescription> parameters;
    for (const char* name : { "Mix", "Ratio", "Attack", "Release", "Threshold", "Makeup", "Knee" })
        parameters.push_back(testing::describeParameter({ { "name", name } }));
    showEffectInfoDialog(home, effectInfoCopyWithVisibleParameterOrder(effectInfoCopy("Compressor", parameters), "Compressor", parameters),
                         "Compressor");
    check(460, 520, "compressor_info");
}

// Four tests in three languages make twelve goldens. A language added here needs its own image for
// each of the four.
INSTANTIATE_TEST_SUITE_P(Languages, EffectParameterKitSnapshot, ::testing::Values("en", "ko", "ja"));

} // namespace
} // namespace tramelo

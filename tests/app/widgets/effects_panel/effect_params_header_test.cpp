// The page header's two layouts and the information button and dialog.
#include "app/widgets/effects_panel/effect_params_header.h"

#include "app/ui/kit_text.h"
#include "app/ui/media_settings.h"
#include "app/ui/tr.h"
#include "app/widgets/editor_help_ui.h"
#include "app/widgets/editor_popup_ui.h"
#include "tests/app/widgets/effects_panel/parameter_description_builder.h"
#include "tests/app/widgets/kit_test_fixture.h"
#include "tests/support/find_view.h"

#include <gtest/gtest.h>

namespace tramelo
{
namespace
{
using namespace widgets;

// Tests build a header, pass it to mount with a width, and then read positions or press its
// buttons. One header is held at a time.
class EffectParamsHeaderTest : public testing::KitTest
{
protected:
    void TearDown() override
    {
        closeAllRoutes();
        ui::Translation::setLanguage("en");
        KitTest::TearDown();
    }

    // Takes ownership and places the header at the height it asks for at this width. The header
    // mounted before is deleted by the assignment, so references from an earlier call must not be
    // used afterwards.
    FxParamsHeader& mount(std::unique_ptr<FxParamsHeader> made, int width)
    {
        header = std::move(made);
        home.addAndMakeVisible(*header);
        header->setBounds(0, 0, width, juce::roundToInt(header->getPreferredHeight(static_cast<float>(width))));
        return *header;
    }

    // Being a member of the derived fixture, it is destroyed before the base fixture's members,
    // home among them.
    std::unique_ptr<FxParamsHeader> header;
};

TEST_F(EffectParamsHeaderTest, ResetMovesBelowTheTitleWhenNarrow)
{
    int backs = 0, resets = 0;
    // The cases fit a limit of 280 on the width divided by the text scale: 400 / 1.25 is 320 and
    // keeps Reset beside the title, 400 / 1.5 is about 267 and moves it below.
    const struct
    {
        int width;
        float textScale;
        bool below;
    } cases[] = { { 279, 1.0f, true }, { 280, 1.0f, false }, { 400, 1.25f, false }, { 400, 1.5f, true } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.width);
        // The scale is set before the header is built and measured, so that both see the same text
        // size.
        ui::MediaSettings::current().textScaleFactor = c.textScale;
        auto& h = mount(buildFxParamsHeader([&] { ++backs; }, "EQ Parametric", [&] { ++resets; }), c.width);
        ASSERT_NE(h.getReset(), nullptr);
        // Below means that Reset's top is at or past the bottom of Back; touching edges count.
        EXPECT_EQ(h.getReset()->getY() >= h.getBack().getBottom(), c.below);
        EXPECT_EQ(h.getReset()->getRight(), c.width - 8) << "right-aligned either way";
    }
    // The scale is a shared setting, and the part that follows expects normal text.
    ui::MediaSettings::current().textScaleFactor = 1.0f;
    auto& h = mount(buildFxParamsHeader([&] { ++backs; }, "EQ Parametric", [&] { ++resets; }), 300);
    h.getBack().keyPressed(juce::KeyPress(juce::KeyPress::returnKey));
    h.getReset()->keyPressed(juce::KeyPress(juce::KeyPress::returnKey));
    EXPECT_EQ(backs, 1);
    EXPECT_EQ(resets, 1);
    EXPECT_EQ(h.getBack().getWidth(), 30);
    EXPECT_EQ(h.getBack().getOptions().label, "Back");

    // Mounting this header deletes the one h refers to, so h is finished with by here. With
    // neither a reset callback nor a trailing view, both getters return null.
    auto& plain = mount(buildFxParamsHeader([] {}, "Reverb"), 260);
    EXPECT_EQ(plain.getReset(), nullptr);
    EXPECT_EQ(plain.getTrailing(), nullptr);
}

// A name longer than two lines is cut after the second with an ellipsis and
// the row holds both lines; accessibility keeps the whole name.
TEST_F(EffectParamsHeaderTest, ALongNameIsCutAfterTwoLines)
{
    const auto ellipsis = juce::String::charToString(juce::juce_wchar(0x2026));
    // The long names differ in where they can break: at spaces, between Japanese characters, and
    // in the last one nowhere, so a line has to be broken inside the word.
    const struct
    {
        const char* name;
        int width;
        bool withReset;
        bool cut;
    } cases[] = {
        { "Reverb", 280, false, false },
        { "Multiband Harmonic Exciter With Tape Saturation And Stereo Imaging Stage", 280, false, true },
        { "Multiband Harmonic Exciter With Tape Saturation, Stereo Imaging And A Mid Side Output Stage For Masters", 340, true, true },
        { "マルチバンド倍音エキサイターとテープ飽和とステレオ像の処理段とミッドサイド出力段", 280, false, true },
        { "Superlongmultibandharmonicexciterwithtapesaturationandstereoimage", 280, false, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // A plain component as large as the information button, 34 by 34. It takes the title's
        // space in the rows without Reset, so every row measures a title that shares its line.
        auto trailing = std::make_unique<juce::Component>();
        trailing->setSize(34, 34);
        auto& h = mount(buildFxParamsHeader([] {}, c.name, c.withReset ? std::function<void()>([] {}) : nullptr,
                                            c.withReset ? nullptr : std::move(trailing)),
                        c.width);
        auto* title = dynamic_cast<ui::KitText*>(&h.getTitle());
        ASSERT_NE(title, nullptr);
        const auto full = juce::String::fromUTF8(c.name);
        EXPECT_EQ(title->getTitle(), full);
        const auto w = static_cast<float>(title->getWidth());
        // The shown text is measured again with the same style and no limit on its lines. If that
        // height is no more than the height limited to two lines, nothing was left over for a
        // third.
        const ui::KitText shown(title->getText(), title->getStyle());
        EXPECT_LE(shown.getPreferredHeight(w), shown.getPreferredHeight(w, 2)) << "two lines at most";
        EXPECT_LE(shown.getPreferredHeight(w), static_cast<float>(title->getHeight())) << "no line sliced by the row";
        EXPECT_LE(shown.getWidestLine(w), w) << "no line clipped at the side";
        if (c.cut)
        {
            EXPECT_TRUE(title->getText().endsWith(ellipsis));
            // Without the ellipsis and the space before it, what remains has to be the beginning
            // of the full name, so the cut neither skips nor changes characters.
            EXPECT_TRUE(full.startsWith(title->getText().dropLastCharacters(1).trimEnd()));
            // Guards against a cut that satisfies the other checks by showing next to nothing: the
            // last name has 65 letters, so more than 16 characters must remain.
            EXPECT_GT(title->getText().length(), full.length() / 4) << "as much as fits";
        }
        else
            EXPECT_EQ(title->getText(), full);
    }
}

TEST_F(EffectParamsHeaderTest, TheInfoButtonShowsTheFittedCopyTranslated)
{
    ui::Translation::setLanguage("ko");
    // The parameters are given as Mix, Knee, Threshold and expected back as Threshold, Mix, Knee:
    // the lines follow the effect's own text, and a parameter it does not describe comes last.
    const std::vector<ParameterDescription> parameters { testing::describeParameter({ { "name", "Mix" } }),
                                                         testing::describeParameter({ { "name", "Knee" } }),
                                                         testing::describeParameter({ { "name", "Threshold" } }) };
    auto button = buildEffectInfoButton("Compressor", parameters);
    EXPECT_EQ(button->getWidth(), 34);
    EXPECT_EQ(button->getHeight(), 34);
    EXPECT_EQ(button->getOptions().tooltip, juce::String::fromUTF8("플러그인 정보"));
    auto& h = mount(buildFxParamsHeader([] {}, "Compressor", nullptr, std::move(button)), 360);
    ASSERT_NE(h.getTrailing(), nullptr);
    EXPECT_EQ(h.getTrailing()->getRight(), 360 - 8);

    // Return is pressed in place of a click. The button holds the effect's name and parameters
    // itself, so the header has no part in opening the dialog.
    dynamic_cast<EditorParameterAction*>(h.getTrailing())->keyPressed(juce::KeyPress(juce::KeyPress::returnKey));
    auto* route = navigator.currentRoute();
    ASSERT_NE(route, nullptr);
    auto* dialog = testing::findView<EditorHelpDialog>(*route);
    ASSERT_NE(dialog, nullptr);
    const auto& blocks = dialog->getBlocks();
    // The blocks are indexed below, so a wrong count has to stop the test here.
    ASSERT_EQ(blocks.size(), 5u) << "summary, section, three lines";
    EXPECT_EQ(dynamic_cast<EditorHelpParagraph*>(blocks[0])->getText().getText(),
              juce::String::fromUTF8("큰 소리와 작은 소리의 차이를 고르게 합니다."));
    EXPECT_NE(testing::findView<EditorHelpSection>(*blocks[1]), nullptr);
    std::vector<juce::String> bullets;
    // Skips the summary and the section heading. A block without text adds nothing to the list,
    // and the comparison below then fails on its length.
    for (std::size_t i = 2; i < blocks.size(); ++i)
        if (auto* text = testing::findView<ui::KitText>(*blocks[i]))
            bullets.push_back(text->getText());
    // Knee has no description of its own: it keeps its English name and gets the general wording
    // for a plug-in control.
    EXPECT_EQ(bullets, (std::vector<juce::String> { juce::String::fromUTF8("스레숄드: 압축이 시작되는 레벨."),
                                                    juce::String::fromUTF8("믹스: 원음과 효과음의 비율."),
                                                    juce::String::fromUTF8("Knee: 플러그인 컨트롤.") }));
    dialog->getButton().keyPressed(juce::KeyPress(juce::KeyPress::returnKey));
    // Lets the closing finish before the navigator is asked for its current route.
    settle();
    EXPECT_EQ(navigator.currentRoute(), nullptr) << "Close closes it";
}

} // namespace
} // namespace tramelo

// The master visualizer in the editor's top bar: the view and its mode
// outlive the bar's builds, and its own mouse and accessibility wiring.
#include "app/screens/audio_editor/visualizer/editor_master_output_visualizer.h"

#include "app/screens/audio_editor/frame/editor_body.h"
#include "app/screens/audio_editor/frame/editor_top_bar.h"
#include "app/ui/retranslatable.h"
#include "tests/app/screens/audio_editor/editor_screen_fixture.h"

#include <gtest/gtest.h>

namespace tramelo
{
namespace
{

class EditorMasterOutputVisualizerTest : public testing::EditorScreenTest
{
protected:
    void SetUp() override
    {
        EditorScreenTest::SetUp();
        writeProject({ "Drums" });
    }

    EditorMasterOutputVisualizer& visualizer()
    {
        auto* view = screen->body().topBar().masterVisualizer();
        EXPECT_NE(view, nullptr);
        return *view;
    }

    juce::Component* analyzerSlot() const { return testing::findViewWithId(*screen, "editor_top_analyzer_slot"); }
};

TEST_F(EditorMasterOutputVisualizerTest, TheViewAndItsModeOutliveTheTopBarsBuilds)
{
    auto& editor = open();
    auto* view = &visualizer();
    view->state().chooseMode(TopBarVisualizerMode::scope);
    const auto builds = editor.body().topBar().buildCount();

    // A narrower window is a new layout: the bar builds its views again.
    messenger.setBounds(0, 0, 1000, 900);
    ASSERT_GT(editor.body().topBar().buildCount(), builds);
    EXPECT_EQ(&visualizer(), view) << "the same view, mounted again";
    EXPECT_EQ(view->state().mode(), TopBarVisualizerMode::scope);
    EXPECT_EQ(view->getParentComponent(), analyzerSlot());
    EXPECT_TRUE(view->isVisible());
    EXPECT_FALSE(view->getBounds().isEmpty());

    // A language change rebuilds too; the texts follow, the mode stays.
    ui::Translation::setLanguage("ko");
    ui::retranslateTree(editor);
    EXPECT_EQ(&visualizer(), view);
    EXPECT_EQ(view->state().mode(), TopBarVisualizerMode::scope);
    EXPECT_EQ(view->getTitle(), juce::String::fromUTF8("마스터 출력 분석기"));
}

} // namespace
} // namespace tramelo

// The export tab in the editor's right panel at small windows: the body ends
// above the master footer, and the panel scrolls, with its scroll bar shown,
// until "Start export" lies wholly in view.
#include "app/screens/audio_editor/export/editor_export.h"
#include "app/screens/audio_editor/panel/right_daw_panel.h"
#include "tests/app/screens/audio_editor/editor_screen_fixture.h"

#include <gtest/gtest.h>

namespace tramelo
{
namespace
{
using testing::findViewWithId;

// Walks one open editor screen through several window sizes, formats and the advanced switch, and
// measures the laid-out views after each change. Body, viewport and footer have coordinates of
// their own, so their rectangles are converted into the right panel's before they are compared.
// One screen and one state serve the whole run; each case therefore writes the export fields it
// depends on and leaves the viewport scrolled to the top.
class ExportPanelLayoutTest : public testing::EditorScreenTest
{
};

TEST_F(ExportPanelLayoutTest, StartExportScrollsIntoViewAboveTheMasterFooterAtSmallWindows)
{
    writeProjectRows({ { "Drums" } });
    open();
    const struct
    {
        int width, height;
        ExportAudioFormat format;
        bool advanced;
    } cases[] = {
        // Below the smallest window, as on a screen smaller than it.
        { 1000, 700, ExportAudioFormat::wav, true },
        { 1000, 700, ExportAudioFormat::mp3, true },
        { 1000, 700, ExportAudioFormat::wav, false },
        // The smallest window the runner allows.
        { 1180, 720, ExportAudioFormat::wav, true },
        { 1180, 720, ExportAudioFormat::mp3, true },
    };
    auto& own = screen->getState().fields().exportPanel;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(::testing::PrintToString(c.width) + " x " + ::testing::PrintToString(c.height) + " "
                     + exportName(c.format) + (c.advanced ? " advanced" : ""));
        messenger.setBounds(0, 0, c.width, c.height);
        own.exportAdvancedOptionsOpen = c.advanced;
        own.audioExportSettings.format = c.format;
        // Normalize follows the advanced flag, so the long form has both on and the case without
        // options has both off.
        own.audioExportSettings.normalize = c.advanced;
        screen->getState().objects().editorExport->openTabletExportPanel();
        ASSERT_TRUE(settle());

        auto& panel = screen->rightPanel();
        ASSERT_NE(panel.body(), nullptr);
        ASSERT_NE(panel.footer(), nullptr);
        auto* start = findViewWithId(*panel.body(), "export_start_button");
        ASSERT_NE(start, nullptr);
        auto* viewport = start->findParentComponentOfClass<juce::Viewport>();
        ASSERT_NE(viewport, nullptr);
        const auto inPanel = [&](juce::Component& view, juce::Rectangle<int> area) { return panel.getLocalArea(&view, area); };
        const auto footer = inPanel(*panel.footer(), panel.footer()->getLocalBounds());
        EXPECT_FALSE(inPanel(*viewport, viewport->getLocalBounds()).intersects(footer)) << "the body reaches under the master footer";

        auto& content = *viewport->getViewedComponent();
        // In the content's coordinates, the same space that getViewArea() answers in, so the two
        // can be compared after scrolling without a conversion.
        const auto button = content.getLocalArea(start, start->getLocalBounds());
        if (content.getHeight() > viewport->getViewHeight())
        {
            EXPECT_TRUE(viewport->getVerticalScrollBar().isVisible()) << "a panel taller than its body shows no scroll bar";
            // The content's whole height is beyond the last offset, and the viewport limits it:
            // content 900 high in a view 600 high stops at 300, its bottom edge.
            viewport->setViewPosition(0, content.getHeight());
        }
        EXPECT_TRUE(viewport->getViewArea().contains(button))
            << "Start export " << button.toString() << " outside the shown part " << viewport->getViewArea().toString();
        // Converted after the scroll, because the button's place in the panel moves with the
        // content.
        const auto shown = inPanel(content, button);
        EXPECT_FALSE(shown.intersects(footer)) << "Start export " << shown.toString() << " under the footer " << footer.toString();
        viewport->setViewPosition(0, 0);
    }
}

} // namespace
} // namespace tramelo

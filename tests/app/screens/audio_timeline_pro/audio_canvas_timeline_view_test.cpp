#include "app/screens/audio_timeline_pro/audio_canvas_timeline_view.h"

#include "app/helpers/mix_change_highlighter.h"
#include "app/screens/audio_editor/frame/editor_body.h"
#include "app/screens/audio_timeline_pro/audio_canvas_timeline_controller.h"
#include "tests/support/fake_time.h"

#include <gtest/gtest.h>

namespace tramelo
{
namespace
{

class AudioCanvasTimelineViewTest : public testing::FakeTimeTest
{
protected:
    static AudioCanvasTimeline description(std::vector<std::string> names)
    {
        AudioCanvasTimeline v;
        std::int64_t id = 1;
        for (auto& name : names)
        {
            TimelineRow r;
            r.rowId = id++;
            r.name = std::move(name);
            v.rows.push_back(std::move(r));
        }
        return v;
    }
};

TEST_F(AudioCanvasTimelineViewTest, TheViewStartsItsStateOnTheFirstDescriptionAndEndsItWhenItGoes)
{
    AudioCanvasTimelineController controller;
    auto view = std::make_unique<AudioCanvasTimelineView>();
    EXPECT_EQ(view->getComponentID(), "audio_canvas_timeline");
    auto first = description({ "Drums" });
    first.controller = &controller;
    view->show(first);
    EXPECT_TRUE(view->state().isMounted());
    EXPECT_TRUE(controller.isBoundTo(&view->state()));

    auto second = description({ "Drums", "Bass" });
    second.controller = &controller;
    view->show(second);
    ASSERT_NE(view->description(), nullptr);
    EXPECT_EQ(view->description()->rows.size(), 2u);
    EXPECT_TRUE(controller.isBoundTo(&view->state()));

    TimelineHorizontalScrollbarState shown;
    shown.visible = true;
    controller.setHorizontalScrollbarState(shown);
    const auto* bound = &view->state();
    view.reset();
    EXPECT_FALSE(controller.isBoundTo(bound));
    EXPECT_FALSE(controller.horizontalScrollbar().value().visible);
}

TEST_F(AudioCanvasTimelineViewTest, TheEditorBodyShowsTheTimelineInItsSlotBoundToTheEditorsController)
{
    MixChangeHighlighter highlighter(scheduler);
    EditorBody body(highlighter);
    body.setSize(1200, 800);
    body.showTimeline(description({ "Drums", "Bass" }));

    auto& view = body.timeline();
    ASSERT_NE(view.getParentComponent(), nullptr);
    EXPECT_EQ(view.getParentComponent()->getComponentID(), "audio_editor_timeline_slot");
    EXPECT_EQ(body.rowList().getParentComponent(), &view) << "the rows' names are drawn inside the timeline";
    EXPECT_TRUE(body.timelineController().isBoundTo(&view.state()));
    ASSERT_NE(view.description(), nullptr);
    EXPECT_EQ(view.description()->controller, &body.timelineController());
    EXPECT_EQ(body.rowList().rowNames(), juce::StringArray({ "Drums", "Bass" }));
    frames.renderFrame();
    ASSERT_TRUE(settle());
    EXPECT_EQ(body.timelineController().topControlsState(), TimelineTopControlsState {});
}

} // namespace
} // namespace tramelo

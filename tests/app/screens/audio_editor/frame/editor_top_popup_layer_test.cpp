/*
 * Shows one popup several times in a layer and counts through two local counters how often its
 * body is built and how often it is told to catch up. The factory raises one counter and the body
 * the other, so the totals outlive any body the layer drops. An empty popup closes the layer in
 * between.
 */
#include "app/screens/audio_editor/frame/editor_top_popup_layer.h"

#include "app/ui/state_follower.h"
#include "tests/support/message_loop_fixture.h"

#include <gtest/gtest.h>

namespace tramelo
{
namespace
{

// A body that counts the times it was told to catch up.
struct CountingBody : juce::Component, ui::StateFollower
{
    explicit CountingBody(int& count) : caughtUp(count) { setSize(200, 100); }
    void stateChanged() override { ++caughtUp; }
    int& caughtUp;
};

using EditorTopPopupLayerTest = testing::MessageLoopTest;

TEST_F(EditorTopPopupLayerTest, TheSamePopupShownAgainKeepsItsBodyAndLetsItCatchUp)
{
    EditorTopPopupLayer layer({ [](TopPopupType) {}, [] { return EditorRect {}; } });
    layer.setSize(1000, 800);
    int built = 0, caughtUp = 0;
    const auto tempo = [&] {
        EditorTopPopupLayer::Popup popup;
        popup.type = TopPopupType::tempo;
        popup.bodyId = "tempo";
        popup.buildBody = [&] {
            ++built;
            return std::make_unique<CountingBody>(caughtUp);
        };
        return popup;
    };
    layer.show(tempo());
    const auto* first = layer.body();
    EXPECT_EQ(built, 1);
    EXPECT_EQ(caughtUp, 0) << "a new body shows the state it was made with";
    // These two calls reuse the body and add one catch-up each, which makes 2.
    layer.show(tempo());
    layer.show(tempo());
    EXPECT_EQ(layer.body(), first);
    EXPECT_EQ(built, 1);
    EXPECT_EQ(caughtUp, 2);

    layer.show({});
    EXPECT_EQ(layer.body(), nullptr);
    // Reopening raises built to 2 but leaves caughtUp alone, because a fresh body gets no catch-up
    // call.
    layer.show(tempo());
    EXPECT_EQ(built, 2) << "a popup opened again is made anew";
    EXPECT_EQ(caughtUp, 2);
}

} // namespace
} // namespace tramelo

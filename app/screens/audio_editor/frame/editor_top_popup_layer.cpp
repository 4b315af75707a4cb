/*
 * Drives the open popup from two sides. show() swaps or keeps the body and ends in resized(),
 * which measures the anchors afresh and places the body. Mouse events from the watched editor
 * reach pressed(), dragged() and released(), which share one tap record. A tap away only calls the
 * closeOnTapAway hook: the body stays until show() is called with another type.
 */
#include "app/screens/audio_editor/frame/editor_top_popup_layer.h"

#include "embedding/common/required_services.h"
#include "app/ui/find_descendant.h"
#include "app/ui/state_follower.h"
#include "app/ui/vertical_scroll_view.h"
#include "app/widgets/editor_popup_ui.h"
#include "embedding/async/run_detached.h"
#include "embedding/async/waits.h"

namespace tramelo
{

namespace
{
// Both arguments are taken by value because the coroutine outlives the call that starts it. The
// safe pointer turns null if the body is deleted during the wait, so a popup closed or swapped
// before that frame never runs its step.
async::Task<> runAfterNextFrame(juce::Component::SafePointer<juce::Component> body, std::function<void()> step)
{
    co_await async::nextFrame();
    if (body != nullptr)
        step();
}
} // namespace

EditorTopPopupLayer::EditorTopPopupLayer(Hooks h) : hooks(std::move(h))
{
    requireServices("The top popup layer", {
        { static_cast<bool>(hooks.closeOnTapAway), "closeOnTapAway" },
        { static_cast<bool>(hooks.tapAwayRegion), "tapAwayRegion" },
    });
    setComponentID("audio_editor_top_popup_layer");
    setInterceptsMouseClicks(false, true);
}

EditorTopPopupLayer::~EditorTopPopupLayer()
{
    // pointerWatch dies with this layer, so the editor must not keep a pointer to it. The editor
    // may also go first, which the safe pointer shows as null.
    if (watched != nullptr)
        watched->removeMouseListener(&pointerWatch);
}

void EditorTopPopupLayer::watchPointerOver(juce::Component& editor)
{
    if (watched != nullptr)
        watched->removeMouseListener(&pointerWatch);
    watched = &editor;
    editor.addMouseListener(&pointerWatch, true);
}

void EditorTopPopupLayer::show(Popup next)
{
    const bool sameType = next.type == popup.type;
    popup = std::move(next);
    if (! sameType || popup.type == TopPopupType::none)
    {
        bodyView.reset();
        // A press begun under the former popup must not close the new one on its release.
        tapAway = {};
        if (popup.type != TopPopupType::none && popup.buildBody)
        {
            // The popup's glass, attached under the control; the content scrolls inside it.
            std::unique_ptr<juce::Component> surface;
            if (popup.bodyHasSurface)
                surface = popup.buildBody();
            else
                surface = std::make_unique<widgets::EditorPopupSurface>(std::make_unique<ui::VerticalScrollView>(popup.buildBody()),
                                                                        ui::EdgeInsets::all(surfacePadding), surfaceRadius);
            auto reveal = std::make_unique<widgets::EditorPopupReveal>(std::move(surface));
            reveal->setComponentID(popup.bodyId);
            bodyView = std::move(reveal);
            addAndMakeVisible(*bodyView);
            if (popup.afterShown)
                async::runDetached(runAfterNextFrame(bodyView.get(), popup.afterShown));
        }
    }
    // The same popup keeps its body: a body that follows the editor catches up.
    else if (bodyView != nullptr)
        if (auto* follower = ui::findSelfOrDescendant<ui::StateFollower>(*bodyView))
            follower->stateChanged();
    // Called directly since the layer's own size has not changed, and last so that the height is
    // measured on the new or caught-up body.
    resized();
}

void EditorTopPopupLayer::resized()
{
    if (bodyView == nullptr)
        return;
    TopPopupAnchors anchors;
    if (getWidth() > 0 && getHeight() > 0)
        anchors.hostSize = juce::Point<double>(getWidth(), getHeight());
    anchors.anchor = topPopupAnchorRect(popup.anchor ? popup.anchor() : nullptr, this);
    anchors.toolbarPill = topPopupAnchorRect(popup.toolbarPill ? popup.toolbarPill() : nullptr, this);
    const auto layout = resolveTopPopupLayout(anchors, popup.matchToolbarPillWidth, popup.preferredWidth, popup.alignLeftToAnchor);
    const auto width = static_cast<float>(layout.width);
    // In a layer 600 high with the top at 66, the room is 600 - 66 - 16 = 518; at 120 high it
    // would be 38, so minHeight gives 80. A maxHeight callback replaces this figure altogether,
    // minimum included.
    auto room = juce::jmax(minHeight, static_cast<float>(getHeight()) - static_cast<float>(layout.top) - bottomMargin);
    if (popup.maxHeight)
        room = popup.maxHeight(static_cast<float>(layout.top));
    const auto height = juce::jmin(room, ui::preferredHeightOf(*bodyView, width));
    bodyView->setBounds(juce::Rectangle<float>(static_cast<float>(layout.left), static_cast<float>(layout.top), width, height).toNearestInt());
}

bool EditorTopPopupLayer::inTapAwayRegion(const juce::MouseEvent& e) const
{
    if (watched == nullptr)
        return false;
    const auto region = hooks.tapAwayRegion();
    const auto at = e.getEventRelativeTo(watched).position.toDouble();
    return at.x >= region.left && at.x < region.right && at.y >= region.top && at.y < region.bottom;
}

void EditorTopPopupLayer::pressed(const juce::MouseEvent& e)
{
    if (popup.type != TopPopupType::none && inTapAwayRegion(e))
        tapAway.pointerDown(e.source.getIndex(), e.getScreenPosition().toFloat());
}

void EditorTopPopupLayer::dragged(const juce::MouseEvent& e)
{
    tapAway.pointerMove(e.source.getIndex(), e.getScreenPosition().toFloat());
}

void EditorTopPopupLayer::released(const juce::MouseEvent& e)
{
    const auto at = e.getScreenPosition().toFloat();
    // The press is consumed before the popup type is looked at, so it is forgotten even when
    // nothing is open.
    if (! tapAway.consumePointerUp(e.source.getIndex(), at) || popup.type == TopPopupType::none)
        return;
    if (isGlobalPointInsideKeyRect(bodyView.get(), at))
        return;
    hooks.closeOnTapAway(popup.type);
}

} // namespace tramelo

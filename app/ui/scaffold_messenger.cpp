/*
 * Shows queued notices one at a time, at the bottom of a layer over the page. A notice moves from
 * the queue into current, fades in, and fades out when its timer or a caller hides it; the end of
 * that fade brings in the next. The layer sits in the messenger itself, or inside the page when
 * that is a Navigator, so that routes and notices can be stacked against each other.
 */
#include "app/ui/scaffold_messenger.h"

#include "app/ui/navigator.h"
#include "app/ui/preferred_height.h"
#include "embedding/release_on_later_turn.h"

namespace tramelo::ui
{

ScaffoldMessenger::ScaffoldMessenger()
{
    layer.onResized = [this] { placeCurrent(); };
    addAndMakeVisible(layer);
    transition.onValue = [this](float v) { applyVisibility(v); };
}

ScaffoldMessenger::~ScaffoldMessenger()
{
    stopTimer();
    transition.onValue = nullptr;
    transition.onDone = nullptr;
    // The notice is destroyed with us; take it out of a navigator that may outlive us.
    if (auto* parent = layer.getParentComponent(); parent != nullptr && parent != this)
        if (auto* nav = dynamic_cast<Navigator*>(parent))
            nav->setHomeOverlay(nullptr);
}

void ScaffoldMessenger::setPage(juce::Component* c)
{
    if (page != nullptr)
    {
        if (auto* nav = dynamic_cast<Navigator*>(page.getComponent()))
            nav->setHomeOverlay(nullptr);
        removeChildComponent(page);
    }
    page = c;
    if (c != nullptr)
        addAndMakeVisible(c, 0);
    // Under a navigator's routes, so dialogs and their barriers cover the notices.
    if (auto* nav = dynamic_cast<Navigator*>(c))
        nav->setHomeOverlay(&layer);
    else
        addAndMakeVisible(layer);
    // Called directly because a new page does not change the messenger's own size, so nothing else
    // here would give the page its bounds.
    resized();
}

void ScaffoldMessenger::showSnackBar(SnackBar snackBar)
{
    // A notice that is fading out still counts as current, so one added meanwhile waits until
    // finishLeaving calls showNext.
    queue.push_back(std::move(snackBar));
    if (! current.has_value())
        showNext();
}

void ScaffoldMessenger::replaceCurrentSnackBar(SnackBar snackBar)
{
    // Only waiting replacements are dropped. With A showing and B (plain) and R1 (replacing)
    // queued, replacing with R2 leaves B, R2: B still shows before R2.
    std::erase_if(queue, [](const SnackBar& waiting) { return waiting.replacing; });
    hideCurrentSnackBar();
    snackBar.replacing = true;
    showSnackBar(std::move(snackBar));
}

void ScaffoldMessenger::hideCurrentSnackBar()
{
    // A second call during the fade must not restart it; current stays set until finishLeaving.
    if (! current.has_value() || leaving)
        return;
    stopTimer();
    leaving = true;
    transition.onDone = [this] { finishLeaving(); };
    transition.animateTo(0.0f, transitionMs, Curves::easeInOutCubic);
}

void ScaffoldMessenger::clearSnackBars()
{
    // Emptied before the hide, so finishLeaving finds nothing to show next.
    queue.clear();
    hideCurrentSnackBar();
}

void ScaffoldMessenger::finishLeaving()
{
    transition.onDone = nullptr;
    leaving = false;
    if (! current.has_value())
        return;
    layer.removeChildComponent(current->content.get());
    // Destroyed after the call that hid it returns: a close button may be
    // the caller, still on the stack.
    releaseOnLaterTurn(std::make_shared<SnackBar>(std::move(*current)));
    current.reset();
    showNext();
    // showNext has already called followOrigin if it found a notice; only the empty case is left.
    if (! current.has_value())
        followOrigin();
}

void ScaffoldMessenger::showNext()
{
    if (queue.empty())
        return;
    // Set before the transition runs, as applyVisibility fades whatever current holds.
    current = std::move(queue.front());
    queue.pop_front();
    transition.onDone = nullptr;
    transition.setValue(0.0f);
    layer.addAndMakeVisible(*current->content);
    followOrigin();
    placeCurrent();
    transition.animateTo(1.0f, transitionMs, Curves::easeOutCubic);
    // The time on screen counts from the start of the entrance.
    if (! current->persist)
        startTimer(juce::jmax(1, current->durationMs));
}

void ScaffoldMessenger::followOrigin()
{
    if (auto* nav = dynamic_cast<Navigator*>(page.getComponent()); nav != nullptr && layer.getParentComponent() == nav)
        nav->raiseHomeOverlayOver(current.has_value() ? current->origin.getComponent() : nullptr);
}

void ScaffoldMessenger::applyVisibility(float value)
{
    if (current.has_value())
        current->content->setAlpha(juce::jlimit(0.0f, 1.0f, value));
}

std::unique_ptr<juce::ComponentTraverser> ScaffoldMessenger::NoticeLayer::createKeyboardFocusTraverser()
{
    // While the notices lie over the top route, Tab uses that route's traverser, so focus circles
    // through its content and the notices together.
    if (auto* nav = dynamic_cast<Navigator*>(getParentComponent()))
        if (auto* top = nav->currentRoute(); top != nullptr && top->noticesOver() == this)
            return top->createKeyboardFocusTraverser();
    return juce::Component::createKeyboardFocusTraverser();
}

// JUCE timers repeat; hideCurrentSnackBar stops this one, so it fires once per notice.
void ScaffoldMessenger::timerCallback() { hideCurrentSnackBar(); }

ScaffoldMessenger* ScaffoldMessenger::of(const juce::Component& c)
{
    for (auto* p = &c; p != nullptr; p = p->getParentComponent())
        if (auto* m = dynamic_cast<ScaffoldMessenger*>(const_cast<juce::Component*>(p)))
            return m;
    return nullptr;
}

void ScaffoldMessenger::resized()
{
    if (page != nullptr)
        page->setBounds(getLocalBounds());
    if (layer.getParentComponent() == this)
        layer.setBounds(getLocalBounds());
    placeCurrent();
}

void ScaffoldMessenger::placeCurrent()
{
    if (! current.has_value())
        return;
    const auto margin = current->margin.value_or(defaultMargin);
    const auto area = layer.getLocalBounds().toFloat();
    const auto w = juce::jmax(0.0f, area.getWidth() - margin.horizontal());
    // In a 400 x 600 layer with margins of 16 on each side, a notice preferring height 48 gets
    // width 368 and top 600 - 16 - 48 = 536. A taller one is capped at 568.
    const auto h = juce::jmin(preferredHeightOf(*current->content, w), juce::jmax(0.0f, area.getHeight() - margin.vertical()));
    current->content->setBounds(juce::Rectangle<float>(margin.left, area.getBottom() - margin.bottom - h, w, h).toNearestInt());
}

} // namespace tramelo::ui

#include "app/ui/scaffold_messenger.h"

#include "app/ui/preferred_height.h"

namespace tramelo::ui
{

ScaffoldMessenger::ScaffoldMessenger() = default;
ScaffoldMessenger::~ScaffoldMessenger() { stopTimer(); }

void ScaffoldMessenger::setPage(juce::Component* c)
{
    if (page != nullptr)
        removeChildComponent(page);
    page = c;
    if (c != nullptr)
        addAndMakeVisible(c, 0);
    resized();
}

void ScaffoldMessenger::showSnackBar(SnackBar snackBar)
{
    queue.push_back(std::move(snackBar));
    if (! current.has_value())
        showNext();
}

void ScaffoldMessenger::hideCurrentSnackBar()
{
    if (! current.has_value())
        return;
    stopTimer();
    removeChildComponent(current->content.get());
    // Destroyed after the call that hid it returns: a close button may be
    // the caller, still on the stack.
    auto gone = std::make_shared<SnackBar>(std::move(*current));
    current.reset();
    juce::MessageManager::callAsync([gone] {});
    showNext();
}

void ScaffoldMessenger::showNext()
{
    if (queue.empty())
        return;
    current = std::move(queue.front());
    queue.pop_front();
    addAndMakeVisible(*current->content);
    resized();
    if (! current->persist)
        startTimer(juce::jmax(1, current->durationMs));
}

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
    if (! current.has_value())
        return;
    const auto margin = current->margin.value_or(defaultMargin);
    const auto area = getLocalBounds().toFloat();
    const auto w = juce::jmax(0.0f, area.getWidth() - margin.horizontal());
    const auto h = juce::jmin(preferredHeightOf(*current->content, w), juce::jmax(0.0f, area.getHeight() - margin.vertical()));
    current->content->setBounds(juce::Rectangle<float>(margin.left, area.getBottom() - margin.bottom - h, w, h).toNearestInt());
}

} // namespace tramelo::ui

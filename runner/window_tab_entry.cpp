#include "runner/window_tab_entry.h"

namespace tramelo
{

bool tabIntoWindow(juce::Component& window, const juce::KeyPress& key)
{
    if (! key.isKeyCode(juce::KeyPress::tabKey))
        return false;
    if (auto* focused = juce::Component::getCurrentlyFocusedComponent(); focused != nullptr && focused != &window)
        return false;
    const auto traverser = window.createKeyboardFocusTraverser();
    if (traverser == nullptr)
        return false;
    // Parents come before what they hold, so the last is always a control.
    const auto reachable = traverser->getAllComponents(&window);
    if (reachable.empty())
        return false;
    auto* target = reachable.back();
    if (! key.getModifiers().isShiftDown())
    {
        // A view that keeps the keys for the controls inside it (a page's
        // navigator) is passed over: Tab is for its first control.
        for (std::size_t i = 0; i < reachable.size(); ++i)
            if (i + 1 == reachable.size() || ! reachable[i]->isParentOf(reachable[i + 1]))
            {
                target = reachable[i];
                break;
            }
    }
    target->grabKeyboardFocus();
    return true;
}

} // namespace tramelo

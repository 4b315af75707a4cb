#pragma once

// What a screen reader meets walking a shown window: each node's role and
// title, in the walk's order. JUCE makes handlers only for views in a window,
// so the walk needs one on the desktop.

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

namespace tramelo::testing
{

inline juce::String readerRoleName(juce::AccessibilityRole role)
{
    switch (role)
    {
        case juce::AccessibilityRole::button: return "button";
        case juce::AccessibilityRole::toggleButton: return "toggle";
        case juce::AccessibilityRole::hyperlink: return "link";
        case juce::AccessibilityRole::label: return "label";
        case juce::AccessibilityRole::staticText: return "text";
        case juce::AccessibilityRole::editableText: return "field";
        case juce::AccessibilityRole::slider: return "slider";
        case juce::AccessibilityRole::group: return "group";
        case juce::AccessibilityRole::dialogWindow: return "dialog";
        case juce::AccessibilityRole::image: return "image";
        case juce::AccessibilityRole::unspecified: return "unspecified";
        default: return "role " + juce::String(static_cast<int>(role));
    }
}

// A node as a reader meets it: "role: title". Static text that carries its
// text as a value is a heading to readers, and reads as one here.
inline juce::String readerNodeText(const juce::AccessibilityHandler& node)
{
    const bool heading = node.getRole() == juce::AccessibilityRole::staticText && node.getValueInterface() != nullptr;
    return (heading ? juce::String("heading") : readerRoleName(node.getRole())) + ": " + node.getTitle();
}

// The handlers a reader meets walking the scope's window that belong to the
// scope: the scope's own and those of the views inside it.
inline std::vector<juce::AccessibilityHandler*> readerHandlersWithin(juce::Component& scope)
{
    std::vector<juce::AccessibilityHandler*> nodes;
    const std::function<void(juce::AccessibilityHandler&)> walk = [&](juce::AccessibilityHandler& node) {
        for (auto* child : node.getChildren())
        {
            auto& shown = child->getComponent();
            if (&shown == &scope || scope.isParentOf(&shown))
                nodes.push_back(child);
            walk(*child);
        }
    };
    if (auto* window = scope.getTopLevelComponent()->getAccessibilityHandler())
    {
        if (&window->getComponent() == &scope)
            nodes.push_back(window);
        walk(*window);
    }
    return nodes;
}

inline juce::StringArray readerNodesWithin(juce::Component& scope)
{
    juce::StringArray texts;
    for (auto* node : readerHandlersWithin(scope))
        texts.add(readerNodeText(*node));
    return texts;
}

// What a reader hears of the nodes in the scope that carry a name or a
// press (an unnamed inert node is a layout block readers pass over): "role:
// title", then " | " and the description where there is one.
inline juce::StringArray readerControlsWithin(juce::Component& scope)
{
    juce::StringArray texts;
    for (auto* node : readerHandlersWithin(scope))
        if (node->getTitle().isNotEmpty() || node->getActions().contains(juce::AccessibilityActionType::press))
            texts.add(readerNodeText(*node) + (node->getDescription().isEmpty() ? juce::String() : " | " + node->getDescription()));
    return texts;
}

// The node of the view among those a reader meets; none when the reader never meets it.
inline juce::AccessibilityHandler* readerNodeOf(juce::Component& view)
{
    for (auto* node : readerHandlersWithin(*view.getTopLevelComponent()))
        if (&node->getComponent() == &view)
            return node;
    return nullptr;
}

} // namespace tramelo::testing

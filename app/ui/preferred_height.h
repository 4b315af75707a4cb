#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace tramelo::ui
{

// Views that are "only as tall as their content" say how tall that is for
// a given width.
class PreferredHeight
{
public:
    virtual ~PreferredHeight() = default;
    virtual float getPreferredHeight(float width) const = 0;
};

// Views whose content has a natural width, which a layout may give them
// whatever size they had before it.
class PreferredWidth
{
public:
    virtual ~PreferredWidth() = default;
    virtual float getPreferredWidth() const = 0;
};

// The component's preferred height at the width; its current height when it
// does not say.
inline float preferredHeightOf(const juce::Component& c, float width)
{
    if (auto* p = dynamic_cast<const PreferredHeight*>(&c))
        return p->getPreferredHeight(width);
    return static_cast<float>(c.getHeight());
}

} // namespace tramelo::ui

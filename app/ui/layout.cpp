/*
 * Builds and runs layout descriptions. Each builder returns a value holding a placing function,
 * the size it knows and its flex share; a parent reads its children's sizes when it is built and
 * calls their functions when it is given bounds. Nothing moves until layout() applies the
 * outermost description, and the rectangles then pass down through the nested functions to the
 * components. Sizes are therefore fixed at building time: a component whose size changes later
 * needs a new description.
 */
#include "app/ui/layout.h"

namespace tramelo::ui
{
namespace
{
juce::FlexBox::AlignItems toAlignItems(CrossAxis cross) noexcept
{
    switch (cross)
    {
        case CrossAxis::start: return juce::FlexBox::AlignItems::flexStart;
        case CrossAxis::centre: return juce::FlexBox::AlignItems::center;
        case CrossAxis::end: return juce::FlexBox::AlignItems::flexEnd;
        case CrossAxis::stretch: break;
    }
    return juce::FlexBox::AlignItems::stretch;
}

juce::FlexBox::JustifyContent toJustify(MainAxis main) noexcept
{
    switch (main)
    {
        case MainAxis::start: return juce::FlexBox::JustifyContent::flexStart;
        case MainAxis::centre: return juce::FlexBox::JustifyContent::center;
        case MainAxis::end: return juce::FlexBox::JustifyContent::flexEnd;
        case MainAxis::spaceBetween: break;
    }
    return juce::FlexBox::JustifyContent::spaceBetween;
}

// Shared by row and column: "along" is the direction the children follow and "across" the other
// one. The sizes are worked out first, as the children are then moved into the placing function.
Layout flexLine(std::vector<Layout> children, bool vertical, CrossAxis cross, MainAxis main)
{
    // The line's own size along its axis is the sum of fixed children, so a
    // column of fixed rows can itself be centred or aligned.
    std::optional<float> along = 0.0f, across;
    for (const auto& c : children)
    {
        const auto a = vertical ? c.height : c.width;
        const auto b = vertical ? c.width : c.height;
        // One flexible or unsized child leaves the line without a length of its own, and later
        // children can't restore it. Fixed rows of 38, 12 and 50 make a column 100 high.
        if (c.flex > 0.0f || ! a.has_value())
            along.reset();
        else if (along.has_value())
            *along += *a;
        // The broadest sized child sets the breadth; unsized ones have no say, and with none sized
        // the breadth stays empty.
        if (b.has_value())
            across = juce::jmax(across.value_or(0.0f), *b);
    }

    auto place = [children = std::move(children), vertical, cross, main](juce::Rectangle<float> bounds)
    {
        juce::FlexBox box;
        box.flexDirection = vertical ? juce::FlexBox::Direction::column : juce::FlexBox::Direction::row;
        box.alignItems = toAlignItems(cross);
        box.justifyContent = toJustify(main);
        for (const auto& c : children)
        {
            juce::FlexItem item;
            item.flexGrow = c.flex;
            // Fixed children don't shrink, so when they need more than the bounds offer they run
            // over the end.
            item.flexShrink = c.flex > 0.0f ? 1.0f : 0.0f;
            const auto a = vertical ? c.height : c.width;
            const auto b = vertical ? c.width : c.height;
            // Starting from nothing makes the shares follow flex alone: with 300 left, children of
            // flex 1 and 2 get 100 and 200. A size the child has along the line is ignored.
            if (c.flex > 0.0f)
                item.flexBasis = 0.0f;
            else if (a.has_value())
                (vertical ? item.height : item.width) = *a;
            // Across the line, a child with a size keeps it (centred when the
            // line stretches); one without takes the line's whole breadth.
            if (b.has_value())
            {
                (vertical ? item.width : item.height) = *b;
                if (cross == CrossAxis::stretch)
                    item.alignSelf = juce::FlexItem::AlignSelf::center;
            }
            else if (cross != CrossAxis::stretch)
                item.alignSelf = juce::FlexItem::AlignSelf::stretch;
            box.items.add(item);
        }
        box.performLayout(bounds);
        // The items were added in the children's order, so the index pairs each child with its
        // result, which is there only once performLayout has run.
        for (size_t i = 0; i < children.size(); ++i)
            children[i].apply(box.items.getReference(static_cast<int>(i)).currentBounds);
    };
    // A Layout takes width before height, and along is the height of a column but the width of a
    // row.
    return vertical ? Layout(std::move(place), across, along) : Layout(std::move(place), along, across);
}
} // namespace

Layout view(juce::Component& component)
{
    // The description may outlive the component; its slot is then simply left empty.
    juce::Component::SafePointer<juce::Component> target(&component);
    return Layout([target](juce::Rectangle<float> r)
                  {
                      if (target != nullptr)
                          target->setBounds(r.toNearestInt());
                  },
                  std::nullopt,
                  std::nullopt);
}

Layout view(juce::Component& component, float width, float height) { return sized(view(component), width, height); }

Layout gap(float size)
{
    // Given as both width and height, so the same gap works in a row and in a column.
    return Layout([](juce::Rectangle<float>) {}, size, size);
}

Layout sized(Layout child, std::optional<float> width, std::optional<float> height)
{
    auto place = std::move(child.place);
    // A size left out keeps the child's own, so sized() can fix one direction only.
    Layout result(std::move(place), width.has_value() ? width : child.width, height.has_value() ? height : child.height);
    // The constructor doesn't take flex; without this line, wrapping an expanded child would make
    // it lose its share.
    result.flex = child.flex;
    return result;
}

Layout expanded(Layout child, float flex)
{
    child.flex = flex;
    return child;
}

Layout spacer(float flex) { return expanded(Layout([](juce::Rectangle<float>) {}, std::nullopt, std::nullopt), flex); }

Layout padding(EdgeInsets insets, Layout child)
{
    // An unknown size stays unknown, while a known one grows: a width of 38 with insets of 8 on
    // either side becomes 54.
    const auto grow = [](std::optional<float> v, float by) { return v.has_value() ? std::optional<float>(*v + by) : std::nullopt; };
    Layout result([insets, inner = child](juce::Rectangle<float> r) { inner.apply(insets.deflate(r)); },
                  grow(child.width, insets.horizontal()),
                  grow(child.height, insets.vertical()));
    result.flex = child.flex;
    return result;
}

Layout column(std::vector<Layout> children, CrossAxis cross, MainAxis main) { return flexLine(std::move(children), true, cross, main); }

Layout row(std::vector<Layout> children, CrossAxis cross, MainAxis main) { return flexLine(std::move(children), false, cross, main); }

// As wide as the widest child and as high as the tallest. The order here doesn't decide what is
// drawn on top; that follows the components' order in their parent.
Layout stack(std::vector<Layout> children)
{
    std::optional<float> w, h;
    for (const auto& c : children)
    {
        if (c.width.has_value())
            w = juce::jmax(w.value_or(0.0f), *c.width);
        if (c.height.has_value())
            h = juce::jmax(h.value_or(0.0f), *c.height);
    }
    return Layout([children = std::move(children)](juce::Rectangle<float> r)
                  {
                      for (const auto& c : children)
                          c.apply(r);
                  },
                  w,
                  h);
}

Layout align(juce::Justification where, Layout child)
{
    return Layout([where, inner = child](juce::Rectangle<float> r)
                  {
                      // An unsized child fills the box, and one too large is cut down to it: a 100
                      // by 40 child centred in 80 by 60 becomes 80 by 40, 10 from the top. The
                      // result reports no size of its own.
                      const auto w = juce::jmin(r.getWidth(), inner.width.value_or(r.getWidth()));
                      const auto h = juce::jmin(r.getHeight(), inner.height.value_or(r.getHeight()));
                      inner.apply(where.appliedToRectangle(juce::Rectangle<float>(w, h), r));
                  },
                  std::nullopt,
                  std::nullopt);
}

Layout centre(Layout child) { return align(juce::Justification::centred, std::move(child)); }

void layout(const Layout& description, juce::Rectangle<float> bounds) { description.apply(bounds); }

} // namespace tramelo::ui

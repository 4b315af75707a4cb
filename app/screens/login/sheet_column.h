#pragma once

#include "app/ui/preferred_height.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

namespace tramelo
{

// The sign-in sheets' content: a grab handle, then the visible children top
// to bottom at their preferred heights (or a fixed one), 12 apart.
class SheetColumn : public juce::Component, public ui::PreferredHeight
{
public:
    static constexpr float gap = 12.0f;
    static constexpr float handleArea = 18.0f;

    void add(juce::Component& c, float fixedHeight = 0.0f)
    {
        addAndMakeVisible(c);
        items.push_back({ &c, fixedHeight });
    }

    float getPreferredHeight(float width) const override
    {
        float h = handleArea;
        for (const auto& item : items)
            if (item.component->isVisible())
                h += heightOf(item, width) + gap;
        return h;
    }

    void paint(juce::Graphics& g) override
    {
        g.setColour(juce::Colour(0xFFF4F4F4).withAlpha(0.35f));
        g.fillRoundedRectangle(juce::Rectangle<float>(40.0f, 4.0f).withCentre({ static_cast<float>(getWidth()) * 0.5f, 4.0f }), 2.0f);
    }

    // Lays the column out again after a child showed, hid or changed its
    // height, and has the sheet's route place the sheet anew, so the sheet
    // grows and shrinks with its content instead of clipping it.
    void relayout();

    void resized() override
    {
        float y = handleArea;
        const float w = static_cast<float>(getWidth());
        for (const auto& item : items)
        {
            if (! item.component->isVisible())
                continue;
            const float h = heightOf(item, w);
            item.component->setBounds(juce::Rectangle<float>(0.0f, y, w, h).toNearestInt());
            y += h + gap;
        }
    }

private:
    struct Item
    {
        juce::Component* component;
        float fixedHeight;
    };

    static float heightOf(const Item& item, float width)
    {
        return item.fixedHeight > 0.0f ? item.fixedHeight : ui::preferredHeightOf(*item.component, width);
    }

    std::vector<Item> items;
};

// The red-tinted strip of an error message with its icon, the text wrapped.
void paintErrorStrip(juce::Graphics& g, juce::Rectangle<int> bounds, const juce::String& text, float radius);
// The height of the strip's text laid out as the strip paints it, at the strip's width.
float errorStripTextHeight(const juce::String& text, float stripWidth);
// A strip at least 40 high that holds its whole text.
float errorStripHeight(const juce::String& text, float stripWidth);

// A sheet's inline error: a rounded red box with the message, translated when shown.
class SheetInlineError final : public juce::Component, public ui::PreferredHeight
{
public:
    void setMessage(std::optional<juce::String> text)
    {
        message = std::move(text);
        // The message is only painted: readers meet it as the box's name.
        setTitle(message.value_or(juce::String()));
        repaint();
    }
    const std::optional<juce::String>& getMessage() const noexcept { return message; }

    float getPreferredHeight(float width) const override
    {
        if (! message.has_value())
            return 4.0f;
        return std::max(40.0f, errorStripTextHeight(*message, width) + 20.0f);
    }

    void paint(juce::Graphics& g) override;

private:
    std::optional<juce::String> message;
};

} // namespace tramelo

/*
 * Builds an alert out of nested views: the constructor turns the actions into components, gives
 * them with the title and content to a Body, and gives that to a TrameloShellDialog that fills
 * this component. Ownership moves inwards at each step, while body and contentView stay behind as
 * plain pointers, valid only as long as the views they point to. Body measures and places its
 * sections with one shared function.
 */
#include "app/widgets/editor_glass_alert_dialog.h"

#include "app/ui/frosted_backdrop.h"
#include "app/ui/glass_painter.h"
#include "app/widgets/tramelo_shell_dialog.h"

namespace tramelo::widgets
{
namespace
{
const ui::EdgeInsets alertButtonPadding = ui::EdgeInsets::symmetric(12.0f, 10.0f);

// Takes the description by value because the callback and the child are moved out of it.
std::unique_ptr<juce::Component> alertActionFrom(EditorDialogButton b)
{
    EditorPopupButton::Options o;
    o.onPressed = std::move(b.onPressed);
    o.autofocus = b.autofocus;
    o.padding = alertButtonPadding;
    o.primary = b.kind == EditorDialogButton::Kind::filled || b.kind == EditorDialogButton::Kind::elevated;
    // A button without a background colour is never destructive; otherwise the colour alone
    // decides.
    o.destructive = b.backgroundColour.has_value() && EditorDialogButton::isDestructiveBackground(*b.backgroundColour);
    auto child = b.child != nullptr ? std::move(b.child) : std::make_unique<juce::Component>();
    auto button = std::make_unique<EditorPopupButton>(std::move(child), std::move(o));
    button->setComponentID(b.key);
    return button;
}

float alertActionWidth(const juce::Component& c)
{
    // Popup buttons report their own width; any other view is measured by its content.
    if (auto* b = dynamic_cast<const EditorPopupButton*>(&c))
        return b->getPreferredWidth();
    return editorContentWidth(c);
}
} // namespace

bool EditorDialogButton::isDestructiveBackground(juce::Colour c) noexcept
{
    // Red must exceed both other channels by more than 1.4 times. (200, 100, 100) passes, as 200 >
    // 140; (200, 150, 100) fails, as 1.4 * 150 = 210. Black and white fail too, and alpha is
    // ignored.
    const auto r = static_cast<float>(c.getRed()), g = static_cast<float>(c.getGreen()), b = static_cast<float>(c.getBlue());
    return r > 1.4f * g && r > 1.4f * b;
}

// The column inside the frame: title, content and the wrap of actions, each
// with its margins, only when given.
class EditorGlassAlertDialog::Body : public juce::Component, public ui::PreferredHeight
{
public:
    Body(std::unique_ptr<juce::Component> t, std::unique_ptr<juce::Component> c, std::vector<std::unique_ptr<juce::Component>> a, Paddings p)
        : title(std::move(t)), content(std::move(c)), actions(std::move(a)), paddings(p)
    {
        // The title is required and must not be null; the content may be.
        addAndMakeVisible(*title);
        if (content != nullptr)
            addAndMakeVisible(*content);
        for (auto& action : actions)
            addAndMakeVisible(*action);
    }

    // Measuring and placing run the same code, so the reported height matches the layout at the
    // same width.
    float getPreferredHeight(float width) const override { return layoutAt(width, false); }
    void resized() override { layoutAt(static_cast<float>(getWidth()), true); }

    // Lays the sections out at the width (or only measures them); returns the height.
    float layoutAt(float width, bool place) const
    {
        float y = 0.0f;
        const auto section = [&](juce::Component& c, ui::EdgeInsets pad)
        {
            const auto w = juce::jmax(0.0f, width - pad.horizontal());
            const auto h = ui::preferredHeightOf(c, w);
            // Only the bounds are rounded. y keeps its fraction, so rounding errors don't add up
            // from section to section.
            if (place)
                c.setBounds(juce::Rectangle<float>(pad.left, y + pad.top, w, h).toNearestInt());
            y += pad.top + h + pad.bottom;
        };
        section(*title, paddings.title);
        if (content != nullptr)
            section(*content, paddings.content);
        if (! actions.empty())
        {
            // Right-aligned lines of buttons, filled from the left and wrapped.
            const auto pad = paddings.actions;
            const auto available = juce::jmax(0.0f, width - pad.horizontal());
            y += pad.top;
            std::size_t i = 0;
            while (i < actions.size())
            {
                std::size_t end = i;
                float lineWidth = 0.0f, lineHeight = 0.0f;
                while (end < actions.size())
                {
                    const auto w = juce::jmin(available, alertActionWidth(*actions[end]));
                    const auto next = lineWidth + (end > i ? actionGap : 0.0f) + w;
                    // The first button of a line is always taken, so the outer loop moves on even
                    // when one button fills the width. With 300 available, two buttons of 140
                    // share a line if the gap is at most 20, and a third wraps.
                    if (end > i && next > available)
                        break;
                    lineWidth = next;
                    lineHeight = juce::jmax(lineHeight, ui::preferredHeightOf(*actions[end], w));
                    ++end;
                }
                if (place)
                {
                    // The line's unused width goes in front of it, which aligns the buttons to the
                    // right.
                    auto x = pad.left + available - lineWidth;
                    for (auto k = i; k < end; ++k)
                    {
                        // Must match the width used when the line was filled, or the buttons would
                        // miss the right margin.
                        const auto w = juce::jmin(available, alertActionWidth(*actions[k]));
                        const auto h = ui::preferredHeightOf(*actions[k], w);
                        // A button lower than its line is centred in it.
                        actions[k]->setBounds(juce::Rectangle<float>(x, y + (lineHeight - h) * 0.5f, w, h).toNearestInt());
                        x += w + actionGap;
                    }
                }
                y += lineHeight;
                i = end;
                if (i < actions.size())
                    y += actionGap;
            }
            y += pad.bottom;
        }
        return y;
    }

    std::unique_ptr<juce::Component> title, content;
    std::vector<std::unique_ptr<juce::Component>> actions;
    Paddings paddings;
};

ui::KitText::Style EditorGlassAlertDialog::titleStyle()
{
    ui::KitText::Style s;
    s.size = 18.0f;
    s.semibold = true;
    s.colour = EditorChromeColours::offWhite;
    return s;
}

ui::KitText::Style EditorGlassAlertDialog::contentStyle()
{
    ui::KitText::Style s;
    s.size = 14.0f;
    s.lineHeight = 1.4f;
    s.colour = EditorChromeColours::offWhite;
    return s;
}

EditorGlassAlertDialog::EditorGlassAlertDialog(std::unique_ptr<juce::Component> title, std::unique_ptr<juce::Component> content,
                                               std::vector<EditorAlertAction> actions, Paddings paddings)
{
    // Taken before the content is moved into the Body, after which the local pointer is null.
    contentView = content.get();
    std::vector<std::unique_ptr<juce::Component>> views;
    for (auto& action : actions)
    {
        // A button description is built into a popup button, a ready view is used as it is, and a
        // null view is dropped.
        if (auto* button = std::get_if<EditorDialogButton>(&action))
            views.push_back(alertActionFrom(std::move(*button)));
        else if (auto& view = std::get<std::unique_ptr<juce::Component>>(action); view != nullptr)
            views.push_back(std::move(view));
    }
    auto b = std::make_unique<Body>(std::move(title), std::move(content), std::move(views), paddings);
    body = b.get();
    TrameloShellDialog::Options o;
    // The Body applies the margins itself, so padding here would add to them.
    o.padding = {};
    o.radius = 24.0f;
    o.maxWidth = maxWidth;
    o.insetPadding = paddings.inset;
    o.tint = juce::Colours::white.withAlpha(0.30f);
    o.frostRadius = ui::FrostedBackdrop::editorGlassRadius;
    frame = std::make_unique<TrameloShellDialog>(std::move(b), o);
    addAndMakeVisible(*frame);
}

EditorGlassAlertDialog::~EditorGlassAlertDialog() = default;

juce::Rectangle<int> EditorGlassAlertDialog::getCardBounds() const
{
    // The card's bounds are relative to the frame; adding the frame's position gives them in this
    // component's coordinates.
    return static_cast<const TrameloShellDialog&>(*frame).getCardBounds() + frame->getPosition();
}

std::vector<juce::Component*> EditorGlassAlertDialog::getActionViews() const
{
    // The views stay owned by the Body. They keep the order given, but dropped null views shift
    // the later indices.
    std::vector<juce::Component*> out;
    for (auto& a : body->actions)
        out.push_back(a.get());
    return out;
}

void EditorGlassAlertDialog::resized() { frame->setBounds(getLocalBounds()); }

} // namespace tramelo::widgets

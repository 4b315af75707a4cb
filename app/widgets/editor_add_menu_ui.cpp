/*
 * Lays out and animates a floating card of menu rows. Heights are worked out from the inside
 * outwards: a row measures its texts at the width left beside icon and badge, its button and
 * margins are added, and the card adds its own margin and caps the result. Visibility has two
 * sources, the wanted state in the options and the animated value, and applyTransition combines
 * them after each change. Updates push new options down into existing components, so a running
 * fill or transition carries on.
 */
#include "app/widgets/editor_add_menu_ui.h"

#include "app/ui/materialise.h"
#include "app/ui/media_settings.h"
#include "app/ui/vertical_scroll_view.h"
#include "app/widgets/editor_popup_ui.h"

#include <cmath>

namespace tramelo::widgets
{

EditorAddMenu::EditorAddMenu(std::unique_ptr<juce::Component> c, Options o) : options(o)
{
    // Kept before ownership moves into the scroll view; the raw pointer serves to measure the
    // content and stays usable as long as the card lives.
    content = c.get();
    card = std::make_unique<EditorPopupSurface>(std::make_unique<ui::VerticalScrollView>(std::move(c)), ui::EdgeInsets::all(innerMargin), radius);
    // Its own layer: the transition and the page beneath never repaint the glass.
    card->setBufferedToImage(true);
    addAndMakeVisible(*card);
    transition.onValue = [this](float) { applyTransition(); };
    transition.onDone = [this] { applyTransition(); };
    transition.setValue(options.visible ? 1.0f : 0.0f);
    applyTransition();
}

EditorAddMenu::~EditorAddMenu() = default;

void EditorAddMenu::update(Options o)
{
    // Both comparisons need the old options, so they come before the assignment.
    const bool changed = o.visible != options.visible;
    const bool resize = o.width != options.width || o.maxHeight != options.maxHeight;
    options = o;
    if (changed)
        transition.animateTo(options.visible ? 1.0f : 0.0f, editorAnimationMs(transitionMs));
    if (resize)
        resized();
    // Focus, enablement and accessibility follow the wanted visibility, not the animated value, so
    // they change here without waiting for a frame.
    applyTransition();
}

float EditorAddMenu::cardHeight() const
{
    // The content is measured inside the margins: a 288 wide card measures it at 286, and a
    // content height of 400 gives 402. With maxHeight 300 the card is 300 high and the content
    // scrolls; the default maxHeight of 0 gives no height at all.
    const auto w = juce::jmax(0.0f, options.width - 2.0f * innerMargin);
    return juce::jmax(0.0f, juce::jmin(options.maxHeight, ui::preferredHeightOf(*content, w) + 2.0f * innerMargin));
}

// The offered width is ignored, since the card keeps the width from its options.
float EditorAddMenu::getPreferredHeight(float) const { return cardHeight(); }

juce::Rectangle<int> EditorAddMenu::cardBounds() const
{
    const auto local = getLocalBounds().toFloat();
    const auto w = juce::jmax(0.0f, options.width);
    const auto h = cardHeight();
    // In a 400 by 600 view, a card of 288 by 402 is placed at 112, 198.
    return juce::Rectangle<float>(local.getRight() - w, local.getBottom() - h, w, h).toNearestInt();
}

bool EditorAddMenu::hitTest(int x, int y)
{
    // Only the card takes presses, and only while the menu is meant to show.
    return options.visible && cardBounds().contains(x, y);
}

void EditorAddMenu::resized()
{
    // The bounds come first because the transform below is computed from them.
    card->setBounds(cardBounds());
    applyTransition();
}

void EditorAddMenu::applyTransition()
{
    const auto v = transition.value();
    // Hidden once it has shrunk away; during the exit it still draws but
    // takes no focus and tells accessibility nothing.
    card->setVisible(v > 0.0f || options.visible);
    card->setEnabled(options.visible);
    setAccessible(options.visible);
    // Passing true also finds focus held by a child, such as a row's button, which must not keep
    // receiving keys while the card shrinks away.
    if (! options.visible && card->hasKeyboardFocus(true))
        card->giveAwayKeyboardFocus();
    if (v >= 1.0f || ui::MediaSettings::animationsDisabled())
    {
        card->setTransform({});
        // A value below 1 gets here only with animations disabled; the wanted visibility then
        // decides the opacity outright, so a value still on its way cannot leave the card half
        // transparent.
        card->setAlpha(v >= 1.0f ? 1.0f : (options.visible ? 1.0f : 0.0f));
        return;
    }
    // The card's bounds exclude its current transform, so each frame starts from the settled place
    // and scaling does not accumulate.
    card->setTransform(ui::Materialise {}.transformAt(v, card->getBounds().toFloat(), { 1.0f, 1.0f }));
    card->setAlpha(v);
}

// The base is built before the value member exists, which is why badgeOptions is static and takes
// the value as an argument.
EditorAddMenuCount::EditorAddMenuCount(Value v) : EditorGroupingCountBadge(badgeOptions(v)), value(v) {}

EditorGroupingCountBadge::Options EditorAddMenuCount::badgeOptions(Value v)
{
    Options o;
    o.label = juce::String(v.count);
    o.highlighted = v.highlighted;
    o.minWidth = 30.0f;
    o.height = 24.0f;
    o.horizontalPadding = 9.0f;
    o.fontSize = 12.0f;
    return o;
}

void EditorAddMenuCount::update(Value v)
{
    if (v == value)
        return;
    value = v;
    EditorGroupingCountBadge::update(badgeOptions(v));
}

namespace
{
ui::KitText::Style addMenuTitleStyle(juce::Colour c)
{
    ui::KitText::Style s;
    s.size = 15.0f;
    s.colour = c;
    s.lineHeight = 1.2f;
    return s;
}

ui::KitText::Style addMenuSubtitleStyle(juce::Colour c)
{
    ui::KitText::Style s;
    s.size = 11.5f;
    // Multiplies the alpha already there: an opaque colour ends at 0.70, one at half alpha at
    // 0.35.
    s.colour = c.withMultipliedAlpha(0.70f);
    s.lineHeight = 1.15f;
    return s;
}

} // namespace



// The row inside the button: icon, texts and badge.
class EditorAddMenuAction::Row : public juce::Component, public ui::PreferredHeight
{
public:
    // The badge height repeats the 24 set in badgeOptions. The layout uses this constant without
    // asking the badge, so both must change together.
    static constexpr float iconGap = 14.0f, subtitleGap = 3.0f, countGap = 10.0f, badgeHeight = 24.0f;

    explicit Row(const Options& o) : icon(o.icon, iconSize, contentColourFor(o.selected)), title(o.title, addMenuTitleStyle(contentColourFor(o.selected)))
    {
        // Neither the row nor its children take the mouse, so presses reach the button that holds
        // them.
        setInterceptsMouseClicks(false, false);
        addAndMakeVisible(icon);
        addAndMakeVisible(title);
        show(o);
    }

    void show(const Options& o)
    {
        const auto colour = contentColourFor(o.selected);
        icon.setIcon(o.icon);
        icon.setColour(colour);
        title.setText(o.title);
        title.setStyle(addMenuTitleStyle(colour));
        if (o.subtitle.has_value())
        {
            // A subtitle is created when first needed and destroyed when the options drop it; the
            // layout reads a null pointer as no subtitle. The count below works alike.
            if (subtitle == nullptr)
                addAndMakeVisible(*(subtitle = std::make_unique<ui::KitText>(*o.subtitle, addMenuSubtitleStyle(colour))));
            subtitle->setText(*o.subtitle);
            subtitle->setStyle(addMenuSubtitleStyle(colour));
        }
        else
            subtitle.reset();
        if (o.count.has_value())
        {
            if (count == nullptr)
                addAndMakeVisible(*(count = std::make_unique<EditorAddMenuCount>(*o.count)));
            count->update(*o.count);
        }
        else
            count.reset();
        // Called directly because new texts or a new badge can move things while the row's size
        // stays the same, when JUCE would send no resize.
        resized();
    }

    // The subtitle is dimmed against the content colour the button gives every text.
    void restoreSubtitleColour(bool selected)
    {
        if (subtitle != nullptr)
            subtitle->setStyle(addMenuSubtitleStyle(contentColourFor(selected)));
    }

    float textWidth(float width) const
    {
        // At width 260 the texts get 260 - 19 - 14 = 227; a badge 30 wide takes 40 more with its
        // gap and leaves 187.
        const auto badge = count != nullptr ? countGap + count->getPreferredWidth() : 0.0f;
        return juce::jmax(0.0f, width - iconSize - iconGap - badge);
    }

    float textHeight(float width) const
    {
        const auto w = textWidth(width);
        auto h = title.getPreferredHeight(w);
        if (subtitle != nullptr)
            h += subtitleGap + subtitle->getPreferredHeight(w);
        return h;
    }

    float getPreferredHeight(float width) const override
    {
        // The extra 2 matches the downward shift the icon gets in resized when there is a
        // subtitle, so it is not cut off.
        const auto iconExtent = iconSize + (subtitle != nullptr ? 2.0f : 0.0f);
        return std::ceil(juce::jmax(iconExtent, textHeight(width), count != nullptr ? badgeHeight : 0.0f));
    }

    void resized() override
    {
        const auto w = static_cast<float>(getWidth());
        const auto h = static_cast<float>(getHeight());
        const bool topAligned = subtitle != nullptr;
        // With a subtitle everything hangs from the top; without one each item is centred, so a 19
        // high icon in a 24 high row starts at 2.5 before rounding.
        const auto placeY = [&](float itemHeight) { return topAligned ? 0.0f : (h - itemHeight) * 0.5f; };
        icon.setBounds(juce::Rectangle<float>(0.0f, placeY(iconSize) + (topAligned ? 2.0f : 0.0f), iconSize, iconSize).toNearestInt());
        const auto x = iconSize + iconGap;
        const auto tw = textWidth(w);
        const auto th = textHeight(w);
        const auto top = placeY(th);
        const auto titleHeight = title.getPreferredHeight(tw);
        title.setBounds(juce::Rectangle<float>(x, top, tw, titleHeight).toNearestInt());
        if (subtitle != nullptr)
            subtitle->setBounds(juce::Rectangle<float>(x, top + titleHeight + subtitleGap, tw, subtitle->getPreferredHeight(tw)).toNearestInt());
        if (count != nullptr)
        {
            const auto bw = count->getPreferredWidth();
            count->setBounds(juce::Rectangle<float>(w - bw, placeY(badgeHeight), bw, badgeHeight).toNearestInt());
        }
    }

    EditorChromeIconView icon;
    ui::KitText title;
    std::unique_ptr<ui::KitText> subtitle;
    std::unique_ptr<EditorAddMenuCount> count;
};

juce::Colour EditorAddMenuAction::contentColourFor(bool selected) noexcept
{
    return selected ? EditorChromeColours::editorBlue : EditorChromeColours::offWhite;
}

EditorAddMenuAction::EditorAddMenuAction(Options o) : options(std::move(o))
{
    auto r = std::make_unique<Row>(options);
    // The button owns the row, so this pointer is valid only while the button lives.
    row = r.get();
    button = std::make_unique<EditorGlassButton>(std::move(r), lookFor(options), options.onTap);
    button->setTitle(options.title);
    button->setDescription(options.subtitle.value_or(juce::String()));
    // Must come after the button is built with its look, since that recolours the subtitle without
    // its dimming.
    row->restoreSubtitleColour(options.selected);
    addAndMakeVisible(*button);
}

EditorAddMenuAction::~EditorAddMenuAction() = default;

EditorGlassButton::Look EditorAddMenuAction::lookFor(const Options& o) const
{
    EditorGlassButton::Look look;
    look.glassTint = std::nullopt; // transparent: the card's glass shows through
    look.fill = o.selected ? selectedFill : juce::Colours::transparentBlack;
    look.fillChangeMs = editorAnimationMs(fillChangeMs);
    look.radius = radius;
    look.contentColour = contentColourFor(o.selected);
    look.padding = ui::EdgeInsets::symmetric(14.0f, 10.0f);
    look.centreContent = false;
    look.selected = o.selected;
    return look;
}

void EditorAddMenuAction::update(Options o)
{
    options = std::move(o);
    // The row takes its new contents before the button's look is set, so a subtitle created here
    // is already present when colours are applied.
    row->show(options);
    button->setLook(lookFor(options));
    button->setOnPressed(options.onTap);
    button->setTitle(options.title);
    button->setDescription(options.subtitle.value_or(juce::String()));
    // Repeated after setLook for the same reason as in the constructor.
    row->restoreSubtitleColour(options.selected);
    // Margins may have changed although this component's own size has not.
    resized();
}

float EditorAddMenuAction::getPreferredHeight(float width) const
{
    // Mirrors the margins taken off in resized: at width 286 with horizontal margins of 8 the
    // button is measured at 270, and a 40 high button with margins 4 and 2 gives 46.
    const auto inner = juce::jmax(0.0f, width - 2.0f * options.horizontalMargin);
    return options.topMargin + button->getPreferredHeight(inner) + options.bottomMargin;
}

void EditorAddMenuAction::resized()
{
    const auto b = getLocalBounds().toFloat();
    button->setBounds(juce::Rectangle<float>(b.getX() + options.horizontalMargin, b.getY() + options.topMargin,
                                             juce::jmax(0.0f, b.getWidth() - 2.0f * options.horizontalMargin),
                                             juce::jmax(0.0f, b.getHeight() - options.topMargin - options.bottomMargin))
                          .toNearestInt());
}

} // namespace tramelo::widgets

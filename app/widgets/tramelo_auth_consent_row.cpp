/*
 * Draws a round tick box with a label beside it, and a component that flows texts and links into
 * lines for use as such a label. A click, key or screen reader only calls onChanged with the
 * opposite state; checked and the tick change when the owner answers with update. The wrapped line
 * uses one flow pass both to measure and to place its pieces, so its height and layout agree. Both
 * keep their source texts, from which retranslate makes the shown ones again.
 */
#include "app/widgets/tramelo_auth_consent_row.h"

#include "app/ui/media_settings.h"
#include "app/ui/tap.h"
#include "app/ui/toggle_accessibility.h"
#include "app/ui/tr.h"
#include "app/widgets/tramelo_auth_inline_link.h"

namespace tramelo::widgets
{
namespace
{
constexpr float lineHeight = 18.0f;
constexpr float wordGap = 4.0f;
const juce::Colour light(0xFFF4F4F4);

juce::Font labelFont()
{
    return juce::Font(13.0f);
}

// Punctuation hugs the piece before it, Japanese full stop and comma included.
bool hugsPieceBefore(juce::juce_wchar first)
{
    return first == '.' || first == ',' || first == 0x3002 || first == 0x3001;
}
} // namespace

// labelText is moved into labelSource and label is translated from that member, so labelSource has
// to be declared before label.
TrameloAuthConsentRow::TrameloAuthConsentRow(bool isChecked, std::function<void(bool)> onChangedToUse, juce::String labelText,
                                             std::unique_ptr<juce::Component> widget)
    : checked(isChecked), labelSource(std::move(labelText)), label(ui::tr(labelSource)), labelWidget(std::move(widget))
{
    tick.onValue = [this](float) { repaint(); };
    // Set directly, so a row that starts checked shows its tick without animating. The update call
    // below then finds no change of state.
    tick.setValue(checked ? 1.0f : 0.0f);
    if (labelWidget != nullptr)
        addAndMakeVisible(*labelWidget);
    setTitle(accessibleName());
    update(checked, std::move(onChangedToUse));
}

juce::String TrameloAuthConsentRow::accessibleName() const
{
    // A plain label wins. Without one, a wrapped line gives its joined texts, and any other widget
    // leaves the name empty.
    if (const auto* line = dynamic_cast<const AuthWrappedLine*>(labelWidget.get()); line != nullptr && label.isEmpty())
        return line->spokenText();
    return label;
}

void TrameloAuthConsentRow::update(bool isChecked, std::function<void(bool)> action)
{
    // An empty action makes the row inert: press, Tab stop and cursor all follow it. The action is
    // replaced on each update, so passing none switches the row off again.
    onChanged = std::move(action);
    press.setEnabled(onChanged != nullptr);
    // A Tab stop only while it acts; Return or Space then toggles it.
    setWantsKeyboardFocus(onChanged != nullptr);
    setMouseCursor(onChanged != nullptr ? juce::MouseCursor::PointingHandCursor : juce::MouseCursor::NormalCursor);
    if (isChecked != checked)
    {
        checked = isChecked;
        if (ui::MediaSettings::animationsDisabled())
            tick.setValue(checked ? 1.0f : 0.0f);
        else
            tick.animateTo(checked ? 1.0f : 0.0f, 140, ui::Curves::easeOutCubic);
    }
    // There may be no handler yet, for instance before the row is in a window.
    if (auto* handler = getAccessibilityHandler())
        handler->notifyAccessibilityEvent(juce::AccessibilityEvent::valueChanged);
    repaint();
}

float TrameloAuthConsentRow::getPreferredHeight(float width) const
{
    // What the box and its gap leave for the label, and not below 0 for a very narrow row.
    const float labelWidth = std::max(0.0f, width - boxSize - boxGap);
    if (labelWidget != nullptr)
        return std::max(lineHeight, ui::preferredHeightOf(*labelWidget, labelWidth));
    juce::AttributedString text;
    text.append(label, labelFont(), light);
    juce::TextLayout layout;
    // Must use the font and width that paint uses, or the text would wrap differently from the
    // height given here. The height is rounded up so the last line is not cut.
    layout.createLayout(text, labelWidth);
    return std::max(lineHeight, std::ceil(layout.getHeight()));
}

void TrameloAuthConsentRow::paint(juce::Graphics& g)
{
    const float v = tick.value();
    const auto box = juce::Rectangle<float>(0.0f, 1.0f, boxSize, boxSize);
    g.setColour(light.withAlpha(0.22f * v));
    g.fillEllipse(box);
    g.setColour(light.withAlpha(0.76f + 0.24f * v));
    // The line grows from 0.65 + 0.35 = 1.0 unchecked to 0.65 + 0.65 = 1.3 checked. Drawing it
    // 0.65 inside the box, half of 1.3, keeps the thickest ring within the box.
    g.drawEllipse(box.reduced(0.65f), 0.65f + 0.65f * v + 0.35f * (1.0f - v));
    if (v > 0.0f)
    {
        // An 11-pixel tick.
        juce::Path p;
        const auto t = box.withSizeKeepingCentre(11.0f, 11.0f);
        p.startNewSubPath(t.getX() + 1.5f, t.getCentreY());
        p.lineTo(t.getX() + 4.5f, t.getBottom() - 2.0f);
        p.lineTo(t.getRight() - 1.0f, t.getY() + 2.0f);
        g.setColour(light.withAlpha(v));
        g.strokePath(p, juce::PathStrokeType(1.6f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    }
    // A label widget is a child and paints itself.
    if (labelWidget == nullptr)
    {
        juce::AttributedString text;
        text.append(label, labelFont(), light);
        juce::TextLayout layout;
        const float x = boxSize + boxGap;
        layout.createLayout(text, static_cast<float>(getWidth()) - x);
        layout.draw(g, { x, 0.0f, static_cast<float>(getWidth()) - x, static_cast<float>(getHeight()) });
    }
}

void TrameloAuthConsentRow::resized()
{
    if (labelWidget != nullptr)
        labelWidget->setBounds(getLocalBounds().withTrimmedLeft(static_cast<int>(boxSize + boxGap)));
}

void TrameloAuthConsentRow::mouseUp(const juce::MouseEvent& e)
{
    // Links inside the label handle their own taps.
    if (e.eventComponent != this && e.eventComponent != labelWidget.get())
        return;
    // The event may come from the label widget, so its position is converted to the row's before
    // the test. A release outside the row cancels the press.
    if (onChanged != nullptr && ! ui::isSecondaryClick(e) && getLocalBounds().contains(e.getEventRelativeTo(this).getPosition()))
        onChanged(! checked);
}

bool TrameloAuthConsentRow::keyPressed(const juce::KeyPress& key)
{
    return keys.takePress(key, onChanged != nullptr, [this] { onChanged(! checked); });
}

std::unique_ptr<juce::AccessibilityHandler> TrameloAuthConsentRow::createAccessibilityHandler()
{
    // Without onChanged it acts on nothing, and readers pass over it.
    return ui::toggleAccessibilityHandler(
        *this, [this] { return isChecked(); },
        [this] {
            // Tested when called, since update can take the action away after the handler was
            // made.
            if (onChanged != nullptr)
                onChanged(! checked);
        },
        [this] { return ! isActive(); });
}

void TrameloAuthConsentRow::retranslate()
{
    // The line inside has taken its new texts already: children go first.
    label = ui::tr(labelSource);
    setTitle(accessibleName());
    repaint();
}

void AuthWrappedLine::addText(const juce::String& source)
{
    // The source stays with the piece for retranslate. The width is left at 0, as flow measures
    // texts itself.
    pieces.push_back({ source, ui::tr(source), nullptr, 0 });
}

void AuthWrappedLine::addLink(std::unique_ptr<TrameloAuthInlineLink> link, const juce::String& source)
{
    addAndMakeVisible(*link);
    link->setText(ui::tr(source));
    // Pieces only borrow the link, while links owns it. Moving the unique_ptr does not move the
    // link, so the pointer stays valid as the vectors grow.
    pieces.push_back({ source, {}, link.get(), link->idealWidth() });
    links.push_back(std::move(link));
}

void AuthWrappedLine::retranslate()
{
    for (auto& piece : pieces)
    {
        if (piece.link != nullptr)
        {
            piece.link->setText(ui::tr(piece.source));
            piece.width = piece.link->idealWidth();
        }
        else
            piece.text = ui::tr(piece.source);
    }
    // New texts have new widths, but the line's own size may stay the same, so resized cannot be
    // relied on to place them.
    flow(static_cast<float>(getWidth()), true);
    repaint();
}

juce::String AuthWrappedLine::spokenText() const
{
    juce::String spoken;
    for (const auto& piece : pieces)
    {
        const auto& text = piece.link != nullptr ? piece.link->getText() : piece.text;
        // Punctuation hugs the piece before it, as it is laid out.
        spoken += (spoken.isEmpty() || hugsPieceBefore(text[0]) ? "" : " ") + text;
    }
    return spoken;
}

float AuthWrappedLine::flow(float width, bool place)
{
    // At width 200, pieces of 120, 40 and 60 go to x = 0, 124 and, as 168 + 60 is too wide, to 0
    // on the second line, which gives a height of 36. A piece is not split: one wider than the
    // line stays whole.
    float x = 0.0f, y = 0.0f;
    if (place)
        placedTexts.clear();
    for (const auto& piece : pieces)
    {
        const float w = piece.link != nullptr ? static_cast<float>(piece.width) : labelFont().getStringWidthFloat(piece.text);
        // Takes back the gap added after the piece before. A link's own text is not kept in the
        // piece, so links do not hug.
        if (x > 0.0f && hugsPieceBefore(piece.text[0]))
            x -= wordGap;
        // A piece at the start of a line does not wrap, or one that is too wide would leave an
        // empty line above it.
        if (x > 0.0f && x + w > width)
        {
            x = 0.0f;
            y += lineHeight;
        }
        if (place)
        {
            // The extra pixel is room for the text and does not count towards the next position.
            const juce::Rectangle<float> r(x, y, w + 1.0f, lineHeight);
            if (piece.link != nullptr)
                piece.link->setBounds(r.toNearestInt());
            else
                placedTexts.emplace_back(piece.text, r);
        }
        x += w + wordGap;
    }
    // Counts the line being filled, so a line without pieces is still 18 high.
    return y + lineHeight;
}

float AuthWrappedLine::getPreferredHeight(float width) const
{
    // With place false, flow changes no member, so casting the const away alters nothing.
    return const_cast<AuthWrappedLine*>(this)->flow(width, false);
}

void AuthWrappedLine::paint(juce::Graphics& g)
{
    g.setColour(light);
    g.setFont(labelFont());
    for (const auto& [text, r] : placedTexts)
        g.drawText(text, r, juce::Justification::centredLeft, false);
}

void AuthWrappedLine::resized()
{
    flow(static_cast<float>(getWidth()), true);
}

std::unique_ptr<TrameloAuthConsentRow> makeLegalTermsConsentRow(TrameloAuthInlineLink*& termsLink, TrameloAuthInlineLink*& privacyLink)
{
    auto line = std::make_unique<AuthWrappedLine>();
    auto terms = std::make_unique<TrameloAuthInlineLink>(juce::String(), nullptr);
    auto privacy = std::make_unique<TrameloAuthInlineLink>(juce::String(), nullptr);
    // Taken before the moves below empty the pointers. The caller only borrows the links: they
    // belong to the line, and so to the returned row.
    termsLink = terms.get();
    privacyLink = privacy.get();
    line->addText("I agree to Tramelo's");
    line->addLink(std::move(terms), "terms");
    line->addText("and");
    line->addLink(std::move(privacy), "privacy policy");
    line->addText(".");
    // The row starts unchecked and without an action, so it does not respond until the caller
    // gives it one through update.
    return std::make_unique<TrameloAuthConsentRow>(false, nullptr, "", std::move(line));
}

} // namespace tramelo::widgets

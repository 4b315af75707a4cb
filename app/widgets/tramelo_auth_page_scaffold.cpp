/*
 * Lays a page over a background sized from the display as well as the window, and paints that
 * background from two flat bands and a picture. On each resize the scaffold asks its display size
 * source, or looks the display up itself when it has none, and widens the background to match. The
 * body is added after the background, so it lies in front.
 */
#include "app/widgets/tramelo_auth_page_scaffold.h"

#include "app/ui/auth_pictures.h"
#include "app/ui/media_settings.h"

namespace tramelo::widgets
{
namespace
{
std::optional<juce::Point<float>> windowDisplaySize(const juce::Component& c)
{
    // Without a peer the component is in no window yet, so it can't be matched to a display; the
    // caller then falls back to the size available.
    if (c.getPeer() == nullptr)
        return std::nullopt;
    const auto* display = juce::Desktop::getInstance().getDisplays().getDisplayForRect(c.getScreenBounds());
    if (display == nullptr || display->totalArea.isEmpty() || display->scale <= 0.0)
        return std::nullopt;
    // JUCE's display areas are already logical.
    return juce::Point<float>(static_cast<float>(display->totalArea.getWidth()), static_cast<float>(display->totalArea.getHeight()));
}
} // namespace

juce::Rectangle<float> fullBleedBackgroundBounds(juce::Rectangle<float> available, std::optional<juce::Point<float>> display)
{
    if (! display.has_value())
        return available;
    // Each axis is decided alone: 800 x 1200 on a 1920 x 1080 display gives 1920 x 1200, starting
    // at x = -560.
    const float w = std::max(available.getWidth(), display->x);
    const float h = std::max(available.getHeight(), display->y);
    return available.withSizeKeepingCentre(w, h);
}

void TrameloAuthBackground::paint(juce::Graphics& g)
{
    // The near-black bands above and below the picture's box continue its sky
    // and its ground, so the picture reaches the window's edges without a step.
    auto b = getLocalBounds().toFloat();
    // Taken before b is cut below. At a height of 646 the box is 541 high, with 52.5 left above
    // and below.
    const auto box = b.withSizeKeepingCentre(b.getWidth(), static_cast<float>(b.getHeight() * pictureHeightShare));
    g.setColour(ui::landscapeSkyTop);
    g.fillRect(b.removeFromTop(box.getCentreY() - b.getY()));
    g.setColour(ui::landscapeGround);
    g.fillRect(b);
    ui::drawAuthPicture(g, ui::AuthPicture::landscape, box);
}

TrameloAuthPageScaffold::TrameloAuthPageScaffold(std::unique_ptr<juce::Component> bodyToShow, std::optional<bool> resize,
                                                 DisplaySize displaySizeSource)
    : body(std::move(bodyToShow)), resizeToAvoidBottomInset(resize), displaySize(std::move(displaySizeSource))
{
    addAndMakeVisible(background);
    // The body is dereferenced here, so it must not be null.
    addAndMakeVisible(*body);
}

void TrameloAuthPageScaffold::resized()
{
    const auto available = getLocalBounds().toFloat();
    background.setBounds(fullBleedBackgroundBounds(available, displaySize ? displaySize() : windowDisplaySize(*this)).toNearestInt());
    // Starts again from the window's own bounds, because the background may reach beyond them but
    // the body must not.
    auto page = getLocalBounds();
    // Absent means the page shrinks above an on-screen keyboard.
    if (resizeToAvoidBottomInset.value_or(true))
        page.removeFromBottom(juce::roundToInt(ui::MediaSettings::current().keyboardBottomInset));
    body->setBounds(page);
}

} // namespace tramelo::widgets

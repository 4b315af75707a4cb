/*
 * Builds a round glass button around one picture, and from it a back button and a provider button.
 * The constructor and later callers both set the action through setAction, which keeps the
 * button's look in line with having one or not. The provider button gets its picture, size and
 * offset by looking up its asset path.
 */
#include "app/widgets/tramelo_circular_glass_button.h"

#include "app/ui/glass_painter.h"
#include "app/ui/tr.h"

namespace tramelo::widgets
{
namespace
{
const juce::Colour whiteTint = juce::Colour(0xFFF4F4F4).withAlpha(0.22f);
} // namespace

TrameloCircularGlassButton::TrameloCircularGlassButton(std::optional<ui::AuthPicture> pictureToShow, juce::Point<float> pictureSize,
                                                       juce::Point<float> offset, std::function<void()> action,
                                                       juce::String accessibleLabel, bool withShadow)
    : picture(pictureToShow, pictureSize, offset), shadow(withShadow)
{
    addAndMakeVisible(picture);
    setTitle(accessibleLabel);
    // Runs resized() at once, which gives the picture its bounds.
    setSize(static_cast<int>(size), static_cast<int>(size));
    setAction(std::move(action));
}

void TrameloCircularGlassButton::setAction(std::function<void()> action)
{
    onPressed = std::move(action);
    // The component's alpha covers its children too, so the picture fades together with the glass.
    setAlpha(onPressed != nullptr ? 1.0f : 0.45f);
    refreshState();
}

void TrameloCircularGlassButton::paint(juce::Graphics& g)
{
    const auto b = getLocalBounds().toFloat();
    // Painted first, so that the glass lies over the shadow.
    if (shadow)
        paintShadow(g);
    // 24 is half of the 48-pixel side, which rounds the square into a circle.
    ui::GlassPainter::paint(g, b, { ui::GlassPreset::card, whiteTint, 24.0f });
}

void TrameloCircularGlassButton::resized()
{
    picture.setBounds(getLocalBounds());
}

TrameloAuthBackCircleButton::TrameloAuthBackCircleButton(std::function<void()> action)
    : TrameloCircularGlassButton(ui::AuthPicture::backArrow, { 10.0f, 18.0f }, { -1.0f, 0.0f }, std::move(action), ui::tr("Back"), false)
{
}

void TrameloAuthBackCircleButton::retranslate()
{
    // The constructor translated the title only once, so it has to be set again when the language
    // changes.
    setTitle(ui::tr("Back"));
}

// Paths are matched exactly, so one that differs even in case falls through to the last return,
// with a 22 x 22 size and no offset.
TrameloSocialProviderIcon::Drawing TrameloSocialProviderIcon::forAsset(const juce::String& assetPath)
{
    if (assetPath == "assets/auth/social_google.png")
        return { ui::AuthPicture::google, "assets/auth/icon_google.svg", { 21.78f, 22.22f }, {} };
    if (assetPath == "assets/auth/social_apple.png")
        return { ui::AuthPicture::apple, "assets/auth/icon_apple.svg", { 22.26f, 24.2f }, { -1.02f, -0.9f } };
    if (assetPath == "assets/auth/social_kakao.png")
        return { ui::AuthPicture::kakao, "assets/auth/icon_kakao.svg", { 24.96f, 23.01f }, { 0.5f, 0.5f } };
    // Any other path is drawn as itself.
    return { ui::authPictureForAsset(assetPath), assetPath, { 22.0f, 22.0f }, {} };
}

// The base must be built before any local could hold the result, so each argument looks the asset
// up again and takes one field.
TrameloSocialIconButton::TrameloSocialIconButton(const juce::String& assetPath, juce::String semanticLabel, std::function<void()> action)
    : TrameloCircularGlassButton(TrameloSocialProviderIcon::forAsset(assetPath).picture, TrameloSocialProviderIcon::forAsset(assetPath).size,
                                 TrameloSocialProviderIcon::forAsset(assetPath).offset, std::move(action), std::move(semanticLabel), true)
{
}

} // namespace tramelo::widgets

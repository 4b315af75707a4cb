#pragma once

// The sign-in pages' pictures, drawn from our own vector paths so they need
// no decoder and scale cleanly: the brand mark and word mark, the landscape
// backdrop, field and navigation icons, the providers' marks and the
// language flags. Asset names of the sign-in kit map onto them.

#include <juce_gui_basics/juce_gui_basics.h>

#include <optional>

namespace tramelo::ui
{

enum class AuthPicture
{
    brandMark,
    wordmark,
    landscape,
    backArrow,
    eye,
    eyeOff,
    resend,
    calendar,
    dropdown,
    tick,
    google,
    apple,
    kakao,
    flagEn,
    flagKo,
    flagJa,
};

// The picture for a kit asset path ("assets/auth/eye_icon.png",
// "assets/auth/icon_google.svg", ...), none for an unknown path.
std::optional<AuthPicture> authPictureForAsset(juce::StringRef assetPath);

// Draws the picture into the box; monochrome icons take the colour, the
// rest keep their own colours.
// The landscape's colours along its top edge (sky) and its bottom edge (the
// nearest hills): the backdrop above and below its box carries them on.
inline const juce::Colour landscapeSkyTop { 0xFF0B0F1E };
inline const juce::Colour landscapeGround { 0xFF0E0D1F };

void drawAuthPicture(juce::Graphics& g, AuthPicture picture, juce::Rectangle<float> box,
                     juce::Colour colour = juce::Colour(0xFFF4F4F4));

// A component showing one picture at a fixed size, moved by an offset, at an opacity.
class AuthPictureView : public juce::Component
{
public:
    AuthPictureView(std::optional<AuthPicture> p, juce::Point<float> pictureSize, juce::Point<float> moveBy = {})
        : picture(p), size(pictureSize), offset(moveBy)
    {
        setInterceptsMouseClicks(false, false);
    }

    void setPicture(std::optional<AuthPicture> p)
    {
        picture = p;
        repaint();
    }
    std::optional<AuthPicture> getPicture() const noexcept { return picture; }
    juce::Point<float> getPictureSize() const noexcept { return size; }

    void paint(juce::Graphics& g) override
    {
        if (picture.has_value())
            drawAuthPicture(g, *picture, getLocalBounds().toFloat().withSizeKeepingCentre(size.x, size.y).translated(offset.x, offset.y));
    }

private:
    std::optional<AuthPicture> picture;
    juce::Point<float> size;
    juce::Point<float> offset;
};

} // namespace tramelo::ui

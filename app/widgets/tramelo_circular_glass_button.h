#pragma once

#include "app/ui/auth_pictures.h"
#include "app/ui/retranslatable.h"
#include "app/widgets/tramelo_glass_pill_button.h"

#include <optional>

namespace tramelo::widgets
{

// A circular glass button 48 x 48 with a translucent white tint, holding a
// picture; drawn at 45 % opacity and inactive without an action.
class TrameloCircularGlassButton : public AuthGlassButtonBase
{
public:
    static constexpr float size = 48.0f;

    TrameloCircularGlassButton(std::optional<ui::AuthPicture> picture, juce::Point<float> pictureSize, juce::Point<float> offset,
                               std::function<void()> onPressed, juce::String accessibleLabel, bool shadow);

    void setAction(std::function<void()> action);
    ui::AuthPictureView& getPictureView() noexcept { return picture; }

    void paint(juce::Graphics& g) override;
    void resized() override;

private:
    ui::AuthPictureView picture;
    bool shadow;
};

// The round back button of the sign-in pages ("Back", translated, for accessibility).
class TrameloAuthBackCircleButton final : public TrameloCircularGlassButton, public ui::Retranslatable
{
public:
    explicit TrameloAuthBackCircleButton(std::function<void()> onPressed);

    void retranslate() override;
};

// The vector mark of a provider, named by its raster asset path.
struct TrameloSocialProviderIcon
{
    struct Drawing
    {
        std::optional<ui::AuthPicture> picture;
        juce::String vectorPath;
        juce::Point<float> size;
        juce::Point<float> offset;
    };
    static Drawing forAsset(const juce::String& assetPath);
};

// A provider's round button: its mark on glass with a soft shadow.
class TrameloSocialIconButton final : public TrameloCircularGlassButton
{
public:
    TrameloSocialIconButton(const juce::String& assetPath, juce::String semanticLabel, std::function<void()> onPressed);
};

} // namespace tramelo::widgets

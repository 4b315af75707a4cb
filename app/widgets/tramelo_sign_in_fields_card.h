#pragma once

#include "app/widgets/tramelo_field_action_icon_button.h"
#include "app/widgets/tramelo_glass_divider.h"
#include "app/widgets/tramelo_glass_panel.h"
#include "app/widgets/tramelo_glass_text_field_row.h"

namespace tramelo::widgets
{

// The sign-in fields on a glass panel: "Email or Username", a divider and
// "Password" with its eye button. The panel's border turns a translucent red
// when hasError.
class TrameloSignInFieldsCard final : public juce::Component, public ui::PreferredHeight
{
public:
    static inline const juce::Colour errorBorder = juce::Colours::red.withAlpha(0.65f);

    struct Callbacks
    {
        std::function<void(const juce::String&)> onIdentifierChanged;
        std::function<void(const juce::String&)> onPasswordChanged;
        std::function<void()> onToggleObscure;
        std::function<void()> onPasswordSubmitted;
        std::function<void()> onIdentifierEditingComplete;
    };

    explicit TrameloSignInFieldsCard(Callbacks callbacks);

    // A rebuild: the hidden flag, the error border and the translated hints.
    void update(bool obscurePassword, bool hasError);

    TrameloGlassTextFieldRow& getIdentifierRow() noexcept { return *identifier; }
    TrameloGlassTextFieldRow& getPasswordRow() noexcept { return *password; }
    TrameloFieldActionIconButton& getEyeButton() noexcept { return eye; }
    bool hasErrorBorder() const noexcept { return error; }

    float getPreferredHeight(float) const override { return TrameloGlassTextFieldRow::height * 2.0f + 1.0f; }
    void resized() override;

private:
    struct Rows;
    Callbacks callbacks;
    TrameloGlassTextFieldRow* identifier = nullptr;
    TrameloGlassTextFieldRow* password = nullptr;
    TrameloFieldActionIconButton eye;
    std::unique_ptr<TrameloGlassPanel> panel;
    bool error = false;
};

} // namespace tramelo::widgets

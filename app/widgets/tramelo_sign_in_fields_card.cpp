/*
 * Builds the two text rows inside a glass panel and passes their events on to the owner's
 * callbacks, each of which may be empty. The card does not change its own state on an event: the
 * owner answers by calling update, which sets the border, labels, hidden flag and eye together.
 */
#include "app/widgets/tramelo_sign_in_fields_card.h"

#include "app/ui/tr.h"

namespace tramelo::widgets
{

// The two rows and their divider, filling the panel.
struct TrameloSignInFieldsCard::Rows final : juce::Component
{
    Rows(TrameloGlassTextFieldRow::Options identifierOptions, TrameloGlassTextFieldRow::Options passwordOptions)
        : identifier(std::move(identifierOptions)), password(std::move(passwordOptions))
    {
        addAndMakeVisible(identifier);
        addAndMakeVisible(divider);
        addAndMakeVisible(password);
    }

    void resized() override
    {
        auto area = getLocalBounds();
        // Two rows and the one-pixel divider add up to the card's preferred height; any extra
        // height stays empty at the bottom.
        identifier.setBounds(area.removeFromTop(static_cast<int>(TrameloGlassTextFieldRow::height)));
        divider.setBounds(area.removeFromTop(1));
        password.setBounds(area.removeFromTop(static_cast<int>(TrameloGlassTextFieldRow::height)));
    }

    TrameloGlassTextFieldRow identifier;
    TrameloGlassDivider divider;
    TrameloGlassTextFieldRow password;
};

TrameloSignInFieldsCard::TrameloSignInFieldsCard(Callbacks callbacksToUse)
    : callbacks(std::move(callbacksToUse)),
      eye("assets/auth/eye_icon.png", passwordEyeTitle(true), [this] {
          // A click only reports the wish to toggle; the password stays as it is until update is
          // called with the new flag.
          if (callbacks.onToggleObscure)
              callbacks.onToggleObscure();
      }, 20.0f, {}, 14.0f)
{
    TrameloGlassTextFieldRow::Options identifierOptions;
    identifierOptions.actionNext = true;
    identifierOptions.onChanged = [this](const juce::String& text) {
        if (callbacks.onIdentifierChanged)
            callbacks.onIdentifierChanged(text);
    };
    identifierOptions.onSubmitted = [this] {
        if (callbacks.onIdentifierEditingComplete)
            callbacks.onIdentifierEditingComplete();
    };
    TrameloGlassTextFieldRow::Options passwordOptions;
    passwordOptions.obscureText = true;
    passwordOptions.onChanged = [this](const juce::String& text) {
        if (callbacks.onPasswordChanged)
            callbacks.onPasswordChanged(text);
    };
    passwordOptions.onSubmitted = [this] {
        if (callbacks.onPasswordSubmitted)
            callbacks.onPasswordSubmitted();
    };
    auto rows = std::make_unique<Rows>(std::move(identifierOptions), std::move(passwordOptions));
    // The pointers are taken before the rows are moved into the panel. Moving the unique_ptr does
    // not move the object, so they still point at the same rows afterwards.
    identifier = &rows->identifier;
    password = &rows->password;
    // The row is lent a member of the card. The eye is declared before the panel, so it is
    // destroyed after it.
    password->setTrailing(&eye);
    panel = std::make_unique<TrameloGlassPanel>(std::move(rows), juce::Colours::transparentBlack);
    addAndMakeVisible(*panel);
    // Starts hidden and without an error; this call also gives the rows their first labels, so it
    // needs the panel and both pointers set.
    update(true, false);
}

void TrameloSignInFieldsCard::update(bool obscurePassword, bool hasError)
{
    error = hasError;
    panel->setBorderColour(hasError ? errorBorder : juce::Colours::transparentBlack);
    identifier->setLabel(ui::tr("Email or Username"));
    password->setLabel(ui::tr("Password"));
    password->setObscured(obscurePassword);
    eye.setPicture(obscurePassword ? "assets/auth/eye_icon.png" : "assets/auth/eye_off_icon.png");
    eye.setTitle(passwordEyeTitle(obscurePassword));
}

void TrameloSignInFieldsCard::resized()
{
    panel->setBounds(getLocalBounds());
}

} // namespace tramelo::widgets

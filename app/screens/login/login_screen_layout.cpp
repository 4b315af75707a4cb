/*
 * Turns the screen's state into what is seen. build() reads the mode, texts, messages, consents
 * and the auth service's busy flag, updates both the sign-in and the create-account views, then
 * calls layoutContent() to stack the views of the current mode in one centred column. Callers
 * change the state first and build afterwards, because the views take their values from it on that
 * pass. Actions are handed out again on each build, and withheld while a request is running.
 */
#include "app/screens/login/login_screen.h"

#include "app/ui/retranslatable.h"

#include "app/config/app_api_config.h"
#include "app/core/text_units.h"
#include "app/helpers/sign_in/auth_social_account_conflict.h"
#include "app/helpers/sign_in/password_policy.h"
#include "app/helpers/sign_in/username_rules.h"
#include "app/screens/login/email_verification_sheet.h"
#include "app/screens/login/forgot_password_sheet.h"
#include "app/screens/login/login_screen_parts.h"
#include "app/screens/login/sign_in_look.h"
#include "app/screens/login/social_conflict_sheet.h"
#include "app/ui/kit_text.h"
#include "app/ui/tr.h"
#include "app/widgets/app_snack_bar.h"
#include "embedding/async/frame_scheduler.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace tramelo
{
using namespace login_screen_parts;

// Safe to repeat in the sense that permanent views are updated in place, while error banners and
// message lines are destroyed and made anew. It therefore suits a call after a keystroke or a
// timer tick as well as after a request.
void LoginScreen::build()
{
    const bool busy = auth.isBusy();
    // Remembered for the keyboard callbacks, which are wired once at construction and cannot be
    // swapped for empty ones as the button actions below are.
    busyAtLastBuild = busy;
    const bool signIn = mode == LoginEntryMode::signIn;
    // While busy this yields an empty function, which leaves the button without an action, so a
    // second request cannot be started from it.
    const auto idle = [busy](std::function<void()> fn) { return busy ? std::function<void()>() : std::move(fn); };
    syncTexts();

    // Sign-in flow.
    for (juce::Component* c : std::initializer_list<juce::Component*> { signInLockup, fieldsCard, forgotButton, signInPill, orContinueWith,
                                                                        createAccountPill })
        c->setVisible(signIn);
    // Screen-reader labels too take the language in force.
    fieldsCard->update(hidePassword, messages.identifier.has_value() || messages.password.has_value());
    forgotButton->update(ui::tr("Forgot password?"), idle([this] { run(openForgotPasswordFlow()); }));
    // A message appearing is said to a reader, as a live region is; one that
    // stays across a build is not said again.
    std::vector<juce::String> heard;
    // Collected before the list is cleared, since clearing destroys the banners that hold the
    // texts.
    for (const auto& banner : signInBanners)
        heard.push_back(banner->getMessage());
    signInBanners.clear();
    for (const auto* message : { &messages.identifier, &messages.password, &messages.general })
        if (message->has_value() && signIn)
        {
            auto banner = std::make_unique<InlineErrorBanner>(juce::String::fromUTF8((*message)->c_str()));
            content->addAndMakeVisible(*banner);
            // The banner has to be in the content by now: isShowing() follows the parents up, so
            // it is false for a detached component and for a screen that is not on display.
            if (banner->isShowing() && std::find(heard.begin(), heard.end(), banner->getMessage()) == heard.end())
                banner->announce();
            signInBanners.push_back(std::move(banner));
        }
    const auto& current = auth.currentUser();
    // Looks at the account alone, not at the typed address, so the way back to the code stays open
    // whatever is in the identifier field.
    const bool unverified = current.has_value() && current->provider == AuthProviderType::email && ! current->emailVerified;
    enterCodeButton->setVisible(signIn && unverified);
    enterCodeButton->update(ui::tr("Enter verification code"), idle([this] { run(openEmailVerificationFlow()); }));
    signInPill->update(ui::tr(busy ? "Signing In..." : "Sign In"), idle([this] { run(submitSignIn()); }), busy);
    orContinueWith->setText(ui::tr("Or continue with"), juce::dontSendNotification);
    for (auto& button : socialButtons)
    {
        button->setVisible(signIn);
        // Provider and English label were stored as properties when the button was made, which
        // lets this loop rebuild the action and translate the label afresh without a second table.
        const auto provider = static_cast<AuthProviderType>(static_cast<int>(button->getProperties()["provider"]));
        button->setAction(idle([this, provider] { run(submitSocialProvider(provider)); }));
        button->setTitle(ui::tr(button->getProperties()["label"].toString()));
    }
    createAccountPill->update(ui::tr("Create account"), idle([this] { switchMode(LoginEntryMode::createAccount); }), false);

    // Create-account stage.
    const bool awaiting = isAwaitingCreateAccountCode();
    for (juce::Component* c : std::initializer_list<juce::Component*> { registerLockup, emailPanel, noticeLine, passwordPanel, requirementsLine,
                                                                        marketingRow, termsRow, agreeAllRow, nextPill })
        c->setVisible(! signIn);
    emailRow->setLabel(ui::tr("Email"));
    // Passing null takes the button out of the row when no code is awaited; the screen still holds
    // it for the next time.
    emailRow->setTrailing(awaiting ? resendButton.get() : nullptr);
    resendButton->setAction(idle([this] { run(resendCreateAccountCode()); }));
    resendButton->setTitle(ui::tr("Resend code"));
    codeDivider->setVisible(awaiting);
    codeRow->setVisible(awaiting);
    codeRow->setLabel(ui::tr("Confirmation code"));
    // A code can be awaited with no countdown started on this screen, for example when the
    // unconfirmed account was there already. The suffix is blank then.
    codeRow->setSuffixText(awaiting ? juce::String(confirmationCodeCountdownLabel().value_or("")) : juce::String());
    // A code error colours the border only while the code row is visible, so the panel does not
    // warn about a field the user cannot see.
    emailPanel->setBorderColour(messages.email.has_value() || (awaiting && messages.code.has_value()) ? orange : juce::Colours::transparentBlack);
    // While a code is awaited, a cleared notice falls back to the "sent" text, so typing in a
    // field does not make the line vanish.
    noticeLine->setText(awaiting ? ui::tr(messages.notice.value_or("Confirmation code sent!"))
                                 : ui::tr("Confirmation code will be sent to your email inbox."),
                        juce::dontSendNotification);
    registerPasswordRow->setLabel(ui::tr("Password"));
    registerPasswordRow->setObscured(hidePassword);
    passwordEye->setPicture(hidePassword ? "assets/auth/eye_icon.png" : "assets/auth/eye_off_icon.png");
    passwordEye->setTitle(widgets::passwordEyeTitle(hidePassword));
    confirmRow->setLabel(ui::tr("Confirm Password"));
    confirmRow->setObscured(hideConfirmation);
    confirmEye->setPicture(hideConfirmation ? "assets/auth/eye_icon.png" : "assets/auth/eye_off_icon.png");
    confirmEye->setTitle(widgets::passwordEyeTitle(hideConfirmation));
    passwordPanel->setBorderColour(messages.registerPassword.has_value() || messages.confirmation.has_value() ? orange : juce::Colours::transparentBlack);
    requirementsLine->setText(juce::String::fromUTF8(PasswordPolicy::requirementsTextLocalized(L10nContext { services.locale(), services.localeProvider }).c_str()),
                              juce::dontSendNotification);
    requirementsLine->setColour(juce::Label::textColourId, requirementsInWarningColour() ? orange : textColour.withAlpha(0.7f));
    registerMessageLines.clear();
    // Several password issues arrive as one message with line breaks and become one text here, not
    // one per issue.
    for (const auto* message : { &messages.email, &messages.code, &messages.registerPassword, &messages.confirmation, &messages.registerGeneral })
        if (! isBlankText(*message) && ! signIn)
        {
            ui::KitText::Style style;
            style.size = 13.0f;
            style.colour = orange;
            style.justification = juce::Justification::centredTop;
            auto line = std::make_unique<ui::KitText>(ui::trAccountMessage(juce::String::fromUTF8((*message)->c_str())), style);
            line->setInterceptsMouseClicks(false, false);
            content->addAndMakeVisible(*line);
            registerMessageLines.push_back(std::move(line));
        }
    // Wraps a setter so that the choice is stored before the rebuild, which then draws the new
    // tick. Messages from an earlier attempt go at the same time.
    const auto consentChanged = [this](std::function<void(bool)> apply) -> std::function<void(bool)> {
        return [this, apply = std::move(apply)](bool value) {
            apply(value);
            messages.registerGeneral.reset();
            messages.notice.reset();
            build();
        };
    };
    marketingRow->update(marketingAccepted, busy ? nullptr : consentChanged([this](bool v) { marketingAccepted = v; }));
    termsRow->update(termsAccepted, busy ? nullptr : consentChanged([this](bool v) { termsAccepted = v; }));
    // Has no stored value of its own. With terms accepted and marketing not, it shows unticked;
    // ticking it sets both, and clearing either one unticks it again.
    agreeAllRow->update(termsAccepted && marketingAccepted, busy ? nullptr : consentChanged([this](bool v) { termsAccepted = marketingAccepted = v; }));
    termsLink->setAction(idle([this] { run(openLegalUrl("/terms")); }));
    privacyLink->setAction(idle([this] { run(openLegalUrl("/privacy")); }));
    // The pending state is asked for at the press, not taken from this build, so the action fits
    // the account as it is then.
    nextPill->update(ui::tr("Next"), idle([this] { run(isAwaitingCreateAccountCode() ? submitRegister() : sendCreateAccountCode()); }), busy);

    // Over the page.
    backButton->setVisible(! signIn);
    // Withheld while busy, so this button cannot switch the mode in the middle of a request.
    backButton->setAction(busy ? nullptr : std::function<void()>([this] { switchMode(LoginEntryMode::signIn); }));

    reportVisibleBackHandlerAfterFrame();
    // Comes after the updates above, because heights depend on the texts, the visible rows and the
    // number of messages they have just settled.
    layoutContent();
    repaint();
}

// Walks down the column with a running y, which ends as the content's height. A screen without a
// size yet is skipped, as there is no width to wrap text to.
void LoginScreen::layoutContent()
{
    if (getWidth() <= 0 || getHeight() <= 0)
        return;
    const auto l = currentLayout();
    const float width = l.contentWidth;
    const float x = (static_cast<float>(getWidth()) - width) * 0.5f;
    float y = l.topSpace;
    // A negative width means the full column. Narrower views are centred: 160 in a column of 300
    // starts 70 from its left edge. The gap is added after the view, so the next call starts in
    // the right place.
    const auto place = [&](juce::Component& c, float height, float w = -1.0f, float gapAfter = 0.0f) {
        const float cw = w < 0.0f ? width : w;
        c.setBounds(juce::Rectangle<float>(x + (width - cw) * 0.5f, y, cw, height).toNearestInt());
        y += height + gapAfter;
    };
    if (mode == LoginEntryMode::signIn)
    {
        place(*signInLockup, signInLockup->getPreferredHeight(width), -1.0f, 28.0f);
        place(*fieldsCard, fieldsCard->getPreferredHeight(width), -1.0f, 6.0f);
        place(*forgotButton, 28.0f, 160.0f, 8.0f);
        for (auto& banner : signInBanners)
            place(*banner, banner->getPreferredHeight(width), -1.0f, 8.0f);
        // Tested so that a hidden button leaves no empty space.
        if (enterCodeButton->isVisible())
            place(*enterCodeButton, 28.0f, 220.0f, 8.0f);
        y += 6.0f;
        place(*signInPill, widgets::TrameloGlassPillButton::height, signInPill->getPillWidth(), 26.0f);
        place(*orContinueWith, 20.0f, -1.0f, 12.0f);
        // Buttons of 48 with gaps of 10: two take 106, so in a column of 300 the first starts at
        // 97 and the second 58 further on, at 155.
        const float rowWidth = static_cast<float>(socialButtons.size()) * 48.0f + static_cast<float>(socialButtons.size() - 1) * 10.0f;
        float bx = x + (width - rowWidth) * 0.5f;
        for (auto& button : socialButtons)
        {
            button->setBounds(juce::Rectangle<float>(bx, y, 48.0f, 48.0f).toNearestInt());
            bx += 58.0f;
        }
        // The buttons share one line and bypass place(), so y moves on once for the whole row.
        y += 48.0f + 26.0f;
        place(*createAccountPill, widgets::TrameloGlassPillButton::height, createAccountPill->getPillWidth());
    }
    else
    {
        place(*registerLockup, registerLockup->getPreferredHeight(width), -1.0f, 24.0f);
        // The panel's height follows its visible rows and grows by a divider and a field when a
        // code is awaited. The fixed value serves if the first child is not a PanelRows.
        auto* emailRows = dynamic_cast<PanelRows*>(emailPanel->getChildComponent(0));
        place(*emailPanel, emailRows != nullptr ? emailRows->height() : 58.0f, -1.0f, 8.0f);
        place(*noticeLine, labelHeight(*noticeLine, width), -1.0f, 14.0f);
        place(*passwordPanel, 117.0f, -1.0f, 8.0f);
        place(*requirementsLine, labelHeight(*requirementsLine, width), -1.0f, 10.0f);
        for (auto& line : registerMessageLines)
            place(*line, line->getPreferredHeight(width), -1.0f, 6.0f);
        y += 6.0f;
        place(*marketingRow, marketingRow->getPreferredHeight(width), -1.0f, 10.0f);
        place(*termsRow, termsRow->getPreferredHeight(width), -1.0f, 14.0f);
        // Measured at the width it is placed with; measuring at the column's width could miss a
        // line break and cut the text off.
        place(*agreeAllRow, agreeAllRow->getPreferredHeight(136.0f), 136.0f, 22.0f);
        place(*nextPill, widgets::TrameloGlassPillButton::height, nextPill->getPillWidth());
    }
    y += l.bottomSpace;
    // The content spans the whole screen, not just the column, and is at least the minimum height,
    // so a short form still fills its space.
    content->setSize(getWidth(), juce::roundToInt(std::max(y, l.minContentHeight)));
}

} // namespace tramelo

/*
 * Signs existing users in by e-mail or user name with a password, or through a social provider.
 * The view callbacks write to the screen's members and rebuild; the submit coroutines validate
 * those members, await the auth service and turn its exceptions into messages or follow-up sheets.
 * An unconfirmed account leads to the verification sheet, and a social conflict to a sheet whose
 * choice may start another provider, e-mail sign-in or a password reset. Outcomes are recorded
 * inside the handlers and acted on after them, once the screen is known to be alive.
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

#include <cmath>
#include <cstdio>

namespace tramelo
{
using namespace login_screen_parts;

void LoginScreen::makeSignInViews()
{
    using namespace widgets;
    const auto own = [this](auto component) { return content->adopt(std::move(component), false); };
    signInLockup = own(std::make_unique<TrameloBrandLockup>(true));
    TrameloSignInFieldsCard::Callbacks callbacks;
    // identifierText and passwordText are the same members the create-account form writes, so both
    // modes work on one address and one password.
    callbacks.onIdentifierChanged = [this](const juce::String& text) {
        identifierText = text.toStdString();
        messages.identifier.reset();
        messages.general.reset();
        build();
    };
    callbacks.onPasswordChanged = [this](const juce::String& text) {
        passwordText = text.toStdString();
        messages.password.reset();
        messages.general.reset();
        build();
    };
    callbacks.onToggleObscure = [this] {
        hidePassword = ! hidePassword;
        build();
    };
    // Enter in the first field moves on to the password instead of submitting, unless a request
    // was running at the last build.
    callbacks.onIdentifierEditingComplete = [this] {
        if (! busyAtLastBuild)
            fieldsCard->getPasswordRow().getEditor().grabKeyboardFocus();
    };
    callbacks.onPasswordSubmitted = [this] {
        if (! busyAtLastBuild)
            run(submitSignIn());
    };
    fieldsCard = own(std::make_unique<TrameloSignInFieldsCard>(std::move(callbacks)));
    forgotButton = own(std::make_unique<AuthTextButton>());
    enterCodeButton = own(std::make_unique<AuthTextButton>());
    signInPill = own(std::make_unique<TrameloGlassPillButton>("Sign In", nullptr, 124.0f));
    orContinueWith = own(makeLine(14.0f, textColour.withAlpha(0.8f)));
    // The desktop build offers Google and Kakao; Apple is left out.
    const struct
    {
        const char* asset;
        const char* label;
        AuthProviderType provider;
    } providers[] = { { "assets/auth/social_google.png", "Continue with Google", AuthProviderType::google },
                      { "assets/auth/social_kakao.png", "Continue with Kakao", AuthProviderType::kakao } };
    for (const auto& p : providers)
    {
        auto button = std::make_unique<TrameloSocialIconButton>(p.asset, ui::tr(p.label), nullptr);
        // The content gets the button as a child, while socialButtons keeps ownership. It is added
        // hidden, and build() shows it in sign-in mode.
        content->addChildComponent(*button);
        button->getProperties().set("provider", static_cast<int>(p.provider));
        // Kept untranslated, so that build() can look the text up again after a language change.
        button->getProperties().set("label", juce::String(p.label));
        socialButtons.push_back(std::move(button));
    }
    createAccountPill = own(std::make_unique<TrameloGlassPillButton>("Create account", nullptr, 172.0f, false, blueTint));
}

bool LoginScreen::isLikelyEmail(std::string_view text)
{
    return AuthService::looksLikeEmail(text);
}

// Accepts an e-mail address or a valid user name, judged after trimming, so input of nothing but
// spaces is refused.
bool LoginScreen::isLikelyLoginIdentifier(std::string_view text)
{
    const auto identifier = trimmed(text);
    return ! identifier.empty() && (isLikelyEmail(identifier) || UsernameRules::isValid(identifier));
}

// Cuts the first "Bad state: " wherever it stands; the 11 is that prefix with its trailing space.
// "Bad state: No user" becomes "No user", and other texts pass unchanged.
std::string LoginScreen::normalizeError(std::string_view text)
{
    std::string out(text);
    if (const auto at = out.find("Bad state: "); at != std::string::npos)
        out.erase(at, 11);
    return out;
}

// Checks locally first, one field at a time, and reaches the network only when both pass. After a
// plain success it writes nothing to the screen.
async::Task<> LoginScreen::submitSignIn()
{
    const std::weak_ptr<bool> weak = alive;
    removeKeyboardFocus();
    if (! isLikelyLoginIdentifier(identifierText))
    {
        messages.identifier = "Please enter a valid email or username.";
        build();
        co_return;
    }
    if (passwordText.empty())
    {
        // The identifier has passed by this point, so a message left from an earlier attempt is
        // cleared before the password is complained about.
        messages.identifier.reset();
        messages.password = "Please enter your password.";
        build();
        co_return;
    }
    clearSignInErrors();
    build();
    std::optional<std::string> confirmationMessage, failure;
    try
    {
        co_await auth.signInWithEmail(identifierText, passwordText);
    }
    catch (const AuthEmailConfirmationRequiredException& e)
    {
        // Copied out because the exception ends with its handler, and because C++ does not allow
        // co_await there, which opening the sheet needs.
        confirmationMessage = e.what();
    }
    catch (const std::exception& e)
    {
        failure = normalizeError(e.what());
    }
    if (weak.expired())
        co_return;
    if (confirmationMessage.has_value())
    {
        // If a user is signed in despite the exception, there is nothing left to verify and the
        // sheet stays closed.
        if (auth.signedInUser().has_value())
            co_return;
        messages.general = *confirmationMessage;
        // Built before the sheet is awaited, so the message is already on the page behind it.
        build();
        co_await openEmailVerificationFlow();
        co_return;
    }
    if (failure.has_value())
    {
        messages.general = *failure;
        build();
    }
}

async::Task<> LoginScreen::openForgotPasswordFlow()
{
    ForgotPasswordSheetInputs inputs;
    inputs.initialEmail = trimmed(identifierText);
    // Captures nothing, so the sheet can call it without reaching back into this screen.
    inputs.isValidEmail = [](const std::string& email) { return isLikelyEmail(email); };
    co_await showForgotPasswordSheet(*this, auth, services, std::move(inputs));
}

// Starts the sheet with the normalized address and the typed password. Callers that switch
// accounts must set identifierText first, as it is read here.
async::Task<> LoginScreen::openEmailVerificationFlow()
{
    co_await showEmailVerificationSheet(*this, auth, services, lowerTrimmed(identifierText), passwordText);
}

async::Task<> LoginScreen::submitSocialProvider(AuthProviderType provider)
{
    switch (provider)
    {
        case AuthProviderType::google: co_await submitSocial([](AuthService& a) { return a.signInWithGoogle(); }); break;
        case AuthProviderType::apple: co_await submitSocial([](AuthService& a) { return a.signInWithApple(); }); break;
        case AuthProviderType::kakao: co_await submitSocial([](AuthService& a) { return a.signInWithKakao(); }); break;
        // E-mail has no social operation, so the call finishes without doing anything.
        case AuthProviderType::email: break;
    }
}

// Runs one provider's sign-in between beginPostSignInResolution() and
// completePostSignInResolution(). A conflict answered with another provider comes back here before
// the outer call has ended, so these pairs can be nested.
async::Task<> LoginScreen::submitSocial(SocialOperation operation)
{
    const std::weak_ptr<bool> weak = alive;
    // Taken before the wait, because the closing call at the end is made even when the screen is
    // gone and must not go through a member then.
    AppUserService& profiles = appUser;
    removeKeyboardFocus();
    messages.general.reset();
    messages.registerGeneral.reset();
    messages.notice.reset();
    build();
    profiles.beginPostSignInResolution();
    std::optional<AuthSocialAccountConflictException> conflict;
    std::optional<std::string> failure;
    try
    {
        co_await operation(auth);
    }
    catch (const AuthSocialAccountConflictException& e)
    {
        // The copy outlives the handler, so the guidance sheet can be awaited with it below.
        conflict = e;
    }
    catch (const std::exception& e)
    {
        failure = normalizeError(e.what());
    }
    // Errors from the guidance are swallowed here; one that escaped would skip the closing call. A
    // cancelled sign-in shows no message.
    try
    {
        if (! weak.expired() && conflict.has_value())
        {
            setGeneralMessageOfMode(conflict->message());
            co_await showSocialConflictGuidance(*conflict);
        }
        else if (! weak.expired() && failure.has_value() && ! isSocialSignInCancelled(*failure))
            setGeneralMessageOfMode(*failure);
    }
    catch (...)
    {
    }
    // The bracket closes whatever happened.
    profiles.completePostSignInResolution();
}

// Takes the conflict by value, since its message is needed after the sheet has been awaited.
async::Task<> LoginScreen::showSocialConflictGuidance(AuthSocialAccountConflictException conflict)
{
    const std::weak_ptr<bool> weak = alive;
    const auto guidance = SocialConflictGuidance::from(conflict, auth.currentUser());
    const auto choice = co_await showSocialConflictSheet(*this, guidance);
    // A sheet closed without a choice leaves the screen as it is, with the conflict message
    // already set by the caller.
    if (weak.expired() || ! choice.has_value())
        co_return;
    switch (*choice)
    {
        case SocialConflictChoice::primary:
            // If the address already belongs to another social provider, sign-in goes straight
            // there. An e-mail account, or no known provider, continues to the password form.
            if (guidance.existingProvider.has_value() && *guidance.existingProvider != AuthProviderType::email)
            {
                co_await submitSocialProvider(*guidance.existingProvider);
                co_return;
            }
            // Straight to e-mail sign-in: the user only types the password.
            mode = LoginEntryMode::signIn;
            identifierText = guidance.email;
            passwordText.clear();
            messages.general = conflict.message();
            build();
            break;
        case SocialConflictChoice::verifyEmail: co_await openEmailVerificationFlow(); break;
        case SocialConflictChoice::forgotPassword:
            // Mode and address are set before the flow opens, because openForgotPasswordFlow()
            // takes its initial address from identifierText.
            mode = LoginEntryMode::signIn;
            identifierText = guidance.email;
            passwordText.clear();
            build();
            co_await openForgotPasswordFlow();
            break;
    }
}

} // namespace tramelo

/*
 * Takes a new user from e-mail address and password to a confirmed account. The views are made
 * once; after that, field callbacks store the text in the screen's members, clear the messages it
 * may have made stale and call build(), which redraws from those members. Whether a code is
 * awaited is not stored but worked out from the auth service's current user and the typed address.
 * Sending and confirming run through one coroutine, and a code that was sent starts a countdown
 * driven by a one-second timer. Code resuming after a wait checks the alive handle before touching
 * the screen.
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

// Many views get an empty label or a null action at this point, because build() supplies those
// from the current state and withholds actions while a request runs.
void LoginScreen::makeCreateAccountViews()
{
    using namespace widgets;
    const auto own = [this](auto component) { return content->adopt(std::move(component), false); };
    registerLockup = own(std::make_unique<TrameloBrandLockup>(false));
    {
        auto rows = std::make_unique<PanelRows>();
        TrameloGlassTextFieldRow::Options emailOptions;
        emailOptions.actionNext = true;
        // A new address can change more than this field. build() compares it again with the
        // pending account, so editing it away from that address hides the code row, and typing it
        // back shows the row again; hence the code's message goes too.
        emailOptions.onChanged = [this](const juce::String& text) {
            identifierText = text.toStdString();
            messages.email.reset();
            messages.code.reset();
            messages.registerGeneral.reset();
            messages.notice.reset();
            build();
        };
        auto email = std::make_unique<TrameloGlassTextFieldRow>(std::move(emailOptions));
        // Taken while the unique_ptr still holds the row. The release() that follows hands the row
        // to its parent, and this member merely refers to it.
        emailRow = email.get();
        rows->addAndMakeVisible(*email.release());
        auto divider = std::make_unique<TrameloGlassDivider>();
        codeDivider = divider.get();
        // Added without being made visible, like the code row below. build() shows both once a
        // code is awaited, and PanelRows gives hidden children no height.
        rows->addChildComponent(*divider.release());
        TrameloGlassTextFieldRow::Options codeOptions;
        codeOptions.maxDigits = 6;
        codeOptions.onChanged = [this](const juce::String& text) {
            codeText = text.toStdString();
            messages.code.reset();
            messages.registerGeneral.reset();
            messages.notice.reset();
            build();
        };
        codeOptions.onSubmitted = [this] {
            // Both the flag of the last build and the live one.
            if (! busyAtLastBuild && ! auth.isBusy())
                run(submitRegister());
        };
        auto code = std::make_unique<TrameloGlassTextFieldRow>(std::move(codeOptions));
        codeRow = code.get();
        rows->addChildComponent(*code.release());
        // The icon buttons' screen-reader labels are set by build(), in the language in force.
        resendButton = std::make_unique<TrameloFieldActionIconButton>("assets/auth/resend_icon.png", juce::String(), nullptr, 20.0f);
        emailPanel = own(std::make_unique<TrameloGlassPanel>(std::move(rows), juce::Colours::transparentBlack));
    }
    noticeLine = own(makeLine(13.0f, textColour.withAlpha(0.8f)));
    {
        auto rows = std::make_unique<PanelRows>();
        TrameloGlassTextFieldRow::Options passwordOptions;
        passwordOptions.actionNext = true;
        passwordOptions.obscureText = true;
        passwordOptions.onChanged = [this](const juce::String& text) {
            passwordText = text.toStdString();
            messages.registerPassword.reset();
            messages.registerGeneral.reset();
            messages.notice.reset();
            build();
        };
        auto password = std::make_unique<TrameloGlassTextFieldRow>(std::move(passwordOptions));
        registerPasswordRow = password.get();
        rows->addAndMakeVisible(*password.release());
        rows->addAndMakeVisible(*std::make_unique<TrameloGlassDivider>().release());
        TrameloGlassTextFieldRow::Options confirmOptions;
        confirmOptions.obscureText = true;
        confirmOptions.onChanged = [this](const juce::String& text) {
            confirmText = text.toStdString();
            messages.confirmation.reset();
            messages.registerGeneral.reset();
            messages.notice.reset();
            build();
        };
        confirmOptions.onSubmitted = [this] {
            if (busyAtLastBuild)
                return;
            // Enter in the last field makes the same choice as the Next pill, at the moment of the
            // key press, so it follows the address as it stands then.
            run(isAwaitingCreateAccountCode() ? submitRegister() : sendCreateAccountCode());
        };
        auto confirm = std::make_unique<TrameloGlassTextFieldRow>(std::move(confirmOptions));
        confirmRow = confirm.get();
        rows->addAndMakeVisible(*confirm.release());
        // hidePassword is also the sign-in card's flag, so a toggle here changes what build()
        // passes to both. The confirmation field has a flag of its own.
        passwordEye = std::make_unique<TrameloFieldActionIconButton>("assets/auth/eye_icon.png", juce::String(), [this] {
            hidePassword = ! hidePassword;
            build();
        }, 20.0f, juce::Point<float>(), 14.0f);
        confirmEye = std::make_unique<TrameloFieldActionIconButton>("assets/auth/eye_icon.png", juce::String(), [this] {
            hideConfirmation = ! hideConfirmation;
            build();
        }, 20.0f, juce::Point<float>(), 14.0f);
        // The screen keeps both eye buttons and lends the rows plain pointers, so the buttons must
        // live as long as the rows use them.
        registerPasswordRow->setTrailing(passwordEye.get());
        confirmRow->setTrailing(confirmEye.get());
        passwordPanel = own(std::make_unique<TrameloGlassPanel>(std::move(rows), juce::Colours::transparentBlack));
    }
    requirementsLine = own(makeLine(12.5f, textColour.withAlpha(0.7f)));
    marketingRow = own(std::make_unique<TrameloAuthConsentRow>(false, nullptr, "I agree to receive marketing and promotional material."));
    termsRow = own(makeLegalTermsConsentRow(termsLink, privacyLink));
    agreeAllRow = own(std::make_unique<TrameloAuthConsentRow>(false, nullptr, "Agree to all."));
    nextPill = own(std::make_unique<TrameloGlassPillButton>("Next", nullptr, 124.0f, false, blueTint));
}

// Gives the time left as minutes and seconds: with 75 seconds remaining, 75 / 60 and 75 % 60 make
// "01:15". Without a start time there is no label at all, which differs from a countdown that has
// run out and reads "00:00".
std::optional<std::string> LoginScreen::countdownLabel(std::optional<AuthClock::time_point> start, AuthClock::time_point now)
{
    if (! start.has_value())
        return std::nullopt;
    // The cast drops fractions, so 1.9 seconds elapsed count as 1 and the label moves on whole
    // seconds.
    const auto elapsed = std::chrono::duration_cast<std::chrono::seconds>(now - *start);
    // Clamped at zero, since the start time stays set after the lifetime has passed and the
    // difference would turn negative.
    const auto remaining = std::max<std::int64_t>(0, (codeLifetime - elapsed).count());
    char text[16];
    std::snprintf(text, sizeof(text), "%02lld:%02lld", static_cast<long long>(remaining / 60), static_cast<long long>(remaining % 60));
    return std::string(text);
}

// An account counts as pending when the current user came by e-mail and is not yet verified. The
// address is returned normalized, ready to be compared.
std::optional<std::string> LoginScreen::pendingCreateAccountEmail() const
{
    const auto& user = auth.currentUser();
    if (! user.has_value() || user->provider != AuthProviderType::email || user->emailVerified)
        return std::nullopt;
    auto email = lowerTrimmed(user->email);
    // Without this test an account with no address would match an empty e-mail field, and the form
    // would ask for a code before anything was typed.
    if (email.empty())
        return std::nullopt;
    return email;
}

// Both sides go through lowerTrimmed, so the comparison does not depend on how the address was
// typed. Another address means a new registration, even while an older account is still
// unconfirmed.
bool LoginScreen::isAwaitingCreateAccountCode() const
{
    const auto pending = pendingCreateAccountEmail();
    return pending.has_value() && *pending == lowerTrimmed(identifierText);
}

std::optional<std::string> LoginScreen::confirmationCodeCountdownLabel() const
{
    return countdownLabel(countdownStart, services.currentTime());
}

// Decides between warning and neutral colour while the user types, before any submit. An untouched
// form stays neutral, and a valid password with an empty confirmation does too: the mismatch
// counts once the confirmation has text.
bool LoginScreen::requirementsInWarningColour() const
{
    if (messages.registerPassword.has_value() || messages.confirmation.has_value())
        return true;
    const bool typed = ! passwordText.empty() || ! confirmText.empty();
    if (typed && ! PasswordPolicy::validateIssues(passwordText).empty())
        return true;
    return ! confirmText.empty() && confirmText != passwordText;
}

// Checks the whole form in one pass instead of stopping at the first problem, so the user sees the
// failures together. Fields that pass have their old message cleared, and the build happens here,
// so a caller can simply return on false.
bool LoginScreen::validateCreateAccountStep(bool requireCode)
{
    messages.email = isLikelyEmail(identifierText) ? std::nullopt : std::optional<std::string>("Please enter a valid email address.");
    messages.code = requireCode && isBlank(codeText) ? std::optional<std::string>("Please enter the confirmation code.") : std::nullopt;
    const auto issues = PasswordPolicy::validateIssues(passwordText);
    messages.registerPassword.reset();
    if (! issues.empty())
    {
        std::string joined;
        // Puts a line break between issues but not before the first: "A" and "B" become "A\nB",
        // and a single issue stays as it is.
        for (const auto& issue : issues)
            joined += (joined.empty() ? "" : "\n") + issue;
        messages.registerPassword = joined;
    }
    messages.confirmation = passwordText != confirmText ? std::optional<std::string>("Passwords do not match.") : std::nullopt;
    messages.registerGeneral.reset();
    messages.notice.reset();
    build();
    return ! messages.email && ! messages.code && ! messages.registerPassword && ! messages.confirmation;
}

// Copies the consents and language as they are at the call, so later changes on the screen do not
// alter what gets staged.
AppUserService::StagedSignup LoginScreen::pendingSignupProfile(std::string email) const
{
    AppUserService::StagedSignup staged;
    staged.email = std::move(email);
    staged.newsletterOptIn = marketingAccepted;
    staged.acceptedLegalTerms = termsAccepted;
    staged.languageCode = languageCode();
    // This screen asks for no names, user name or birth date.
    staged.displayName = std::nullopt;
    staged.username = std::nullopt;
    staged.givenName = std::string();
    staged.familyName = std::string();
    staged.birthdate = std::string();
    return staged;
}

async::Task<> LoginScreen::sendCreateAccountCode()
{
    return createAccountStep(false);
}

// The mode is settled before the step starts and passed by value, so it cannot flip while the step
// waits on the network.
async::Task<> LoginScreen::submitRegister()
{
    return createAccountStep(isAwaitingCreateAccountCode());
}

// Registers, or confirms with the code when awaiting is true, then stages the consents. The
// exception asking for confirmation is an expected outcome of this step and leads to the
// countdown; other exceptions become the general message.
async::Task<> LoginScreen::createAccountStep(bool awaiting)
{
    // The coroutine may resume after the screen is gone. This handle lives in the coroutine's own
    // frame and can still be asked then, which a member could not.
    const std::weak_ptr<bool> weak = alive;
    removeKeyboardFocus();
    const auto email = lowerTrimmed(identifierText);
    if (! validateCreateAccountStep(awaiting))
        co_return;
    messages.registerGeneral.reset();
    messages.notice.reset();
    build();
    bool confirmationRequired = false;
    std::optional<std::string> failure;
    // Taken before the wait: a confirmed account moves the gate on to the
    // profile form, which ends this screen while its consents are still to be staged.
    auto& users = appUser;
    const auto staged = pendingSignupProfile(email);
    try
    {
        if (awaiting)
            co_await auth.confirmEmailSignUp(codeText, email, passwordText);
        else
            co_await auth.registerWithEmail("", email, "", "", languageCode(), "", passwordText);
        // Reached when the account needs no further confirmation. A failure here lands in the
        // general handler below and is shown like a failed registration.
        co_await users.stageSignupConsents(staged);
    }
    catch (const AuthEmailConfirmationRequiredException&)
    {
        // Just a flag, because C++ does not allow co_await inside a catch handler; the staging for
        // this case has to follow after the try block.
        confirmationRequired = true;
    }
    catch (const std::exception& e)
    {
        failure = normalizeError(e.what());
    }
    if (weak.expired())
        co_return;
    if (confirmationRequired)
    {
        // A staging failure here becomes the general message too, rather than
        // escaping: the code was sent, so the countdown and notice still follow.
        try
        {
            co_await users.stageSignupConsents(staged);
        }
        catch (const std::exception& e)
        {
            failure = normalizeError(e.what());
        }
        // Checked again because staging was another wait. If a user is signed in by now, a
        // countdown and a notice about a code would be out of place.
        if (weak.expired() || auth.signedInUser().has_value())
            co_return;
        startConfirmationCodeCountdown();
        // An empty failure clears the message, so this one assignment serves both outcomes of the
        // staging.
        messages.registerGeneral = failure;
        messages.notice = "Confirmation code sent!";
        build();
        co_return;
    }
    if (failure.has_value())
    {
        messages.registerGeneral = failure;
        build();
    }
}

// Needs just a plausible address, so a code can be requested again whatever state the passwords
// are in.
async::Task<> LoginScreen::resendCreateAccountCode()
{
    const std::weak_ptr<bool> weak = alive;
    const auto email = lowerTrimmed(identifierText);
    if (! isLikelyEmail(email))
    {
        messages.email = "Please enter a valid email address.";
        build();
        co_return;
    }
    std::optional<std::string> failure;
    try
    {
        co_await auth.resendSignUpCode(email, languageCode());
    }
    catch (const std::exception& e)
    {
        failure = normalizeError(e.what());
    }
    if (weak.expired())
        co_return;
    if (failure.has_value())
    {
        messages.registerGeneral = failure;
        build();
        co_return;
    }
    // Restarted after a successful resend; a failed one returns earlier and leaves the running
    // countdown as it was.
    startConfirmationCodeCountdown();
    messages.registerGeneral.reset();
    messages.notice = "Confirmation code sent!";
    build();
}

void LoginScreen::startConfirmationCodeCountdown()
{
    // Keeps a single tick chain. Without the cancel, a resend during a countdown would leave the
    // old timer re-arming itself beside the new one.
    if (countdownTimer.has_value())
        async::Scheduler::current().cancelTimer(*countdownTimer);
    countdownStart = services.currentTime();
    // A one-shot timer that countdownTick() renews. The callback tests the weak handle first, as
    // the timer may fire after the screen has been destroyed.
    countdownTimer = async::Scheduler::current().postAfter(std::chrono::seconds(1), [weak = std::weak_ptr<bool>(alive), this] {
        if (! weak.expired())
            countdownTick();
    });
}

void LoginScreen::countdownTick()
{
    // This timer has just fired, so its id is dropped before anything could try to cancel it.
    countdownTimer.reset();
    // Strictly greater, so a tick at exactly the lifetime, when the label already reads "00:00",
    // still arms one more.
    const bool over = ! countdownStart.has_value() || services.currentTime() - *countdownStart > codeLifetime;
    if (! over)
        countdownTimer = async::Scheduler::current().postAfter(std::chrono::seconds(1), [weak = std::weak_ptr<bool>(alive), this] {
            if (! weak.expired())
                countdownTick();
        });
    // Runs on the last tick too; otherwise the label could stop short of zero.
    build();
}

// The path is taken by value so that it lives in the coroutine frame while the launch is awaited.
async::Task<> LoginScreen::openLegalUrl(std::string path)
{
    const std::weak_ptr<bool> weak = alive;
    const auto url = services.legalPageUrl(path);
    // An empty address skips the launch through the short circuit and ends in the same message as
    // a launch that failed.
    const bool opened = ! url.empty() && co_await services.launcher().launch(url);
    if (! opened && ! weak.expired())
        showSnack(ui::tr("Could not open this link right now."));
}

} // namespace tramelo

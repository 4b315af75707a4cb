/*
 * Resets a password in two steps on one sheet: request a code by e-mail, then send it back with
 * the new password. The same sheet serves someone who forgot the password and a signed-in user who
 * sets one; the second case passes an expected session generation, and the work stops once that
 * session is no longer current. Actions run as coroutines that check their input, call the auth
 * service and report through snack bars. After a wait they test whether the sheet still exists
 * before using it, and a successful reset finishes its follow-up even when it does not.
 */
#include "app/screens/login/forgot_password_sheet.h"

#include "app/core/text_units.h"
#include "app/helpers/sign_in/password_policy.h"
#include "app/screens/login/login_screen.h"
#include "app/screens/login/sign_in_look.h"
#include "app/ui/bottom_sheet_route.h"
#include "app/ui/route.h"
#include "app/ui/tr.h"
#include "app/widgets/app_snack_bar.h"
#include "app/widgets/tramelo_feedback_surface.h"

namespace tramelo
{
using namespace sign_in_look;

namespace
{
// Without an expected generation (the forgotten-password flow) every session holds.
bool holdsSession(const AuthService& auth, const std::optional<std::int64_t>& expectedGeneration, const std::string& email)
{
    if (! expectedGeneration.has_value())
        return true;
    const auto user = auth.signedInUser();
    // The generation and the address must both match. Opened at generation 5, the sheet fails this
    // test at generation 6 even if the same address is signed in again.
    return auth.sessionGeneration() == *expectedGeneration && user.has_value() && user->email == email;
}
} // namespace

ForgotPasswordSheet::ForgotPasswordSheet(AuthService& authToUse, AuthScreenServices servicesToUse, ForgotPasswordSheetInputs inputsToUse,
                                         juce::Component::SafePointer<juce::Component> snack)
    : auth(authToUse), services(std::move(servicesToUse)), inputs(std::move(inputsToUse)), snackContext(snack),
      emailField({ ui::tr("Email"), ui::tr(exampleEmail), false, inputs.expectedSessionGeneration.has_value(), 0, false, {} }),
      codeField({ ui::tr("Verification Code"), ui::tr("Enter code"), false, false, 0, false, {} }),
      newPasswordField({ ui::tr("New Password"), ui::tr("At least 8 characters"), true, false, 0, true, {} }),
      confirmationField({ ui::tr("Confirm New Password"), ui::tr("Re-enter password"), true, false, 0, true, {} }),
      primary(ui::tr("Send Reset Code"), nullptr, 0.0f, false, blueTint)
{
    styleLine(title, 20.0f, true, 1.0f);
    styleLine(subtitle, 14.0f, false, 0.8f);
    emailField.getEditor().setText(juce::String::fromUTF8(inputs.initialEmail.c_str()), false);
    // Enter asks for a code only in the first step. The busy test belongs here because
    // requestCode() does not make it.
    emailField.setOnSubmitted([this] {
        if (step == Step::requestCode && ! auth.isBusy())
            requestCode();
    });
    add(title, 26.0f);
    add(subtitle, 22.0f);
    add(emailField);
    add(codeField);
    add(newPasswordField);
    add(confirmationField);
    add(resend, 24.0f);
    add(primary, 50.0f);
    add(cancel, 32.0f);
    subscription = auth.listen([this] { build(); });
    build();
}

ForgotPasswordSheet::~ForgotPasswordSheet()
{
    *alive = false;
}

bool ForgotPasswordSheet::isCurrentSession() const
{
    return holdsSession(auth, inputs.expectedSessionGeneration, inputs.initialEmail);
}

void ForgotPasswordSheet::build()
{
    const bool busy = auth.isBusy();
    const bool second = step == Step::confirmReset;
    title.setText(ui::tr(second ? "Enter verification code"
                                : (inputs.expectedSessionGeneration.has_value() ? "Set password" : "Reset your password")),
                  juce::dontSendNotification);
    subtitle.setText(ui::tr(second ? "Use the code from email and set a new password." : "We will send a verification code to your email."),
                     juce::dontSendNotification);
    // The code and password rows and the resend button stay hidden until a code has been requested
    // successfully.
    for (juce::Component* c : std::initializer_list<juce::Component*> { &codeField, &newPasswordField, &confirmationField, &resend })
        c->setVisible(second);
    resend.update(ui::tr("Resend code"), busy ? std::function<void()>() : std::function<void()>([this] { requestCode(); }));
    primary.update(ui::tr(second ? "Update Password" : "Send Reset Code"), [this] { pressPrimary(); }, busy);
    primary.setAlpha(busy ? 0.6f : 1.0f);
    // Without an action the button is disabled, so Cancel does not work during a request.
    cancel.update(ui::tr("Cancel"), busy ? std::function<void()>() : std::function<void()>([this] { ui::Route::popFrom(*this); }));
    relayout();
}

void ForgotPasswordSheet::show(const std::string& message, widgets::AppPopupTone tone)
{
    // Keeps the untranslated text; translation happens only for display.
    shownMessages.push_back(message);
    // Asked for by the sheet, so the notice shows over it. A refusal may be
    // several lines or carry a value, so it is translated as an account message.
    widgets::showAppSnackBar(this, ui::trAccountMessage(juce::String::fromUTF8(message.c_str())), { 0.0f, 3000, tone });
}

void ForgotPasswordSheet::start(async::Task<> task)
{
    std::erase_if(running, [](const async::Task<>& t) { return t.isDone(); });
    running.push_back(std::move(task));
}

void ForgotPasswordSheet::pressPrimary()
{
    if (auth.isBusy())
        return;
    // The step is read at the moment of the press, so the one button serves both requests.
    start(step == Step::requestCode ? runRequestCode() : runConfirmReset());
}

void ForgotPasswordSheet::requestCode()
{
    start(runRequestCode());
}

async::Task<> ForgotPasswordSheet::runRequestCode()
{
    // Tested before the request and again after it, since the account can change during the wait.
    if (! isCurrentSession())
        co_return;
    const std::weak_ptr<bool> weak = alive;
    // Trimmed but not lowercased: the set-password flow accepts only an exact match with the
    // account's address, which may contain capitals.
    const auto email = trimmed(emailField.getText().toStdString());
    // A missing validator rejects every address, so a caller that leaves it out can never request
    // a code.
    if (! inputs.isValidEmail || ! inputs.isValidEmail(email))
        co_return show("Enter a valid email address.");
    std::optional<std::string> failure;
    try
    {
        co_await auth.requestPasswordReset(email, services.locale().languageCode);
    }
    catch (const std::exception& e)
    {
        failure = LoginScreen::normalizeError(e.what());
    }
    // Order matters: isCurrentSession() reads members, so the expiry test must come first. A
    // failure is dropped as well when the session has changed.
    if (weak.expired() || ! isCurrentSession())
        co_return;
    if (failure.has_value())
        co_return show(*failure);
    // After a resend the step already has this value, and build() leaves the typed code and
    // passwords in place.
    step = Step::confirmReset;
    build();
    show("Verification code sent.");
}

async::Task<> ForgotPasswordSheet::runConfirmReset()
{
    if (! isCurrentSession())
        co_return;
    const std::weak_ptr<bool> weak = alive;
    const auto email = trimmed(emailField.getText().toStdString());
    const auto code = trimmed(codeField.getText().toStdString());
    // Passwords are taken without trimming, so leading and trailing spaces count, also in the
    // comparison of the two fields.
    const auto newPassword = newPasswordField.getText().toStdString();
    const auto confirmation = confirmationField.getText().toStdString();
    if (! inputs.isValidEmail || ! inputs.isValidEmail(email))
        co_return show("Enter a valid email address.");
    if (code.empty())
        co_return show("Enter the verification code.");
    if (const auto issues = PasswordPolicy::validateIssues(newPassword); ! issues.empty())
    {
        std::string joined;
        // Two issues "A" and "B" become "A" and "B" on separate lines; the first gets no line
        // break in front.
        for (const auto& issue : issues)
            joined += (joined.empty() ? "" : "\n") + issue;
        co_return show(joined);
    }
    if (newPassword != confirmation)
        co_return show("Passwords do not match.");
    // A busy sheet can still be dismissed: what the success needs is taken
    // now, so it runs without the sheet.
    const auto service = auth.weak_from_this();
    const auto expectedGeneration = inputs.expectedSessionGeneration;
    const auto sessionEmail = inputs.initialEmail;
    // These are copies, because inputs belongs to the sheet and cannot be read after the sheet is
    // destroyed.
    const auto updated = inputs.onPasswordUpdated;
    const bool setPasswordFlow = expectedGeneration.has_value();
    std::optional<std::string> failure;
    try
    {
        co_await auth.confirmPasswordReset(code, email, newPassword);
    }
    catch (const std::exception& e)
    {
        failure = LoginScreen::normalizeError(e.what());
    }
    if (failure.has_value())
    {
        // A failure matters only to someone still looking at the sheet in the same session;
        // otherwise it is dropped.
        if (! weak.expired() && isCurrentSession())
            show(*failure);
        co_return;
    }
    // Uses the copied values and the locked service instead of isCurrentSession(), which would
    // need the sheet.
    if (const auto stillThere = service.lock(); stillThere == nullptr || ! holdsSession(*stillThere, expectedGeneration, sessionEmail))
        co_return;
    // Optional, and run before the expiry test so that a dismissed sheet does not skip it. No
    // session test follows, since the callback may itself sign out.
    if (updated)
        co_await updated();
    if (weak.expired())
        co_return;
    // The set-password flow closes with true and no notice; the text below fits only someone who
    // still has to sign in.
    if (setPasswordFlow)
        co_return ui::Route::popFrom(*this, true);
    // Copied out first, as the pop may destroy the sheet that holds the member.
    auto context = snackContext;
    ui::Route::popFrom(*this);
    if (context != nullptr)
        widgets::showAppSnackBar(context.getComponent(), "Password updated. You can sign in now.", { 0.0f, 3000, widgets::AppPopupTone::success });
}

async::Task<std::optional<bool>> showForgotPasswordSheet(const juce::Component& context, AuthService& auth, const AuthScreenServices& services,
                                                         ForgotPasswordSheetInputs inputs)
{
    auto sheet = std::make_unique<ForgotPasswordSheet>(auth, services, std::move(inputs),
                                                       juce::Component::SafePointer<juce::Component>(const_cast<juce::Component*>(&context)));
    auto surface = std::make_unique<widgets::TrameloFeedbackSurface>(std::move(sheet), ui::EdgeInsets::symmetric(22.0f, 16.0f), sheetCornerRadius);
    // Passes on the route's result, which this sheet sets to true only after a set-password reset.
    co_return co_await ui::showModalBottomSheet<bool>(context, std::move(surface), 0.58f, sheetCornerRadius).task();
}

// Ties the shared sheet to the session that is current at the call. The generation is read before
// the sheet opens, so any later change makes it stop.
async::Task<> showSetPasswordSheet(const juce::Component& context, AuthService& auth, const AuthScreenServices& services, std::string email)
{
    const auto generation = auth.sessionGeneration();
    ForgotPasswordSheetInputs inputs;
    inputs.initialEmail = email;
    // Only the account's own address passes, compared character by character, so this flow cannot
    // reset another account.
    inputs.isValidEmail = [email](const std::string& typed) { return typed == email; };
    inputs.expectedSessionGeneration = generation;
    // A session that changed meanwhile is never signed out by this sheet.
    inputs.onPasswordUpdated = [&auth, generation, weak = auth.weak_from_this()]() -> async::Task<> {
        // The weak pointer is tested first because the captured reference is valid only while the
        // service lives. When either test fails, the caller gets a finished task and nothing is
        // signed out.
        if (weak.expired() || auth.sessionGeneration() != generation)
            return async::Task<>::completed();
        return auth.signOut();
    };
    co_await showForgotPasswordSheet(context, auth, services, std::move(inputs));
}

} // namespace tramelo

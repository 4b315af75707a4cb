/*
 * Runs the code entry that confirms an e-mail account, from prefilled fields to the notice after
 * success. Button and Enter handlers start coroutines that check the input, call the auth service
 * and then either store an error or close the sheet. The view is refreshed in one place, which
 * reads the busy state, the session state and the stored error afresh each time. After a wait, a
 * coroutine first tests a weak pointer to see whether the sheet still exists, because it can be
 * dismissed in between.
 */
#include "app/screens/login/email_verification_sheet.h"

#include "app/core/text_units.h"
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

EmailVerificationSheet::EmailVerificationSheet(AuthService& authToUse, AuthScreenServices servicesToUse, std::string initialEmail,
                                               std::string initialPassword, juce::Component::SafePointer<juce::Component> snack)
    : auth(authToUse), services(std::move(servicesToUse)), snackContext(snack),
      emailField({ ui::tr("Email"), ui::tr(exampleEmail), false, false, 0, false, {} }),
      codeField({ ui::tr("Verification Code"), ui::tr("Enter code"), false, false, 6, false, {} }),
      passwordField({ ui::tr("Password"), ui::tr("Enter your password"), true, false, 0, true, {} }),
      primary(ui::tr("Verify Email"), nullptr, 0.0f, false, blueTint)
{
    styleLine(title, 20.0f, true, 1.0f);
    styleLine(subtitle, 14.0f, false, 0.8f);
    // The std::string is read as UTF-8, and passing false fills the editor without sending a text
    // change message.
    emailField.getEditor().setText(juce::String::fromUTF8(initialEmail.c_str()), false);
    passwordField.getEditor().setText(juce::String::fromUTF8(initialPassword.c_str()), false);
    codeField.setOnSubmitted([this] {
        // With the password row shown Enter moves on instead.
        if (needsPasswordForSessionUpgrade())
            passwordField.getEditor().grabKeyboardFocus();
        else
            confirm();
    });
    passwordField.setOnSubmitted([this] { confirm(); });
    add(title, 26.0f);
    add(subtitle, 36.0f);
    add(emailField);
    add(codeField);
    add(passwordField);
    add(resend, 24.0f);
    add(errorBox);
    add(primary, 50.0f);
    add(cancel, 32.0f);
    // Subscribed once the rows are in place, since a notification runs build(), which lays them
    // out. The direct call below gives the first state without waiting for a notification.
    subscription = auth.listen([this] { build(); });
    build();
}

EmailVerificationSheet::~EmailVerificationSheet()
{
    *alive = false;
}

void EmailVerificationSheet::build()
{
    const bool busy = auth.isBusy();
    // Asked again at each rebuild, so the password row and the subtitle follow when session tokens
    // appear or vanish while the sheet is open.
    const bool needsPassword = needsPasswordForSessionUpgrade();
    title.setText(ui::tr("Verify your email"), juce::dontSendNotification);
    subtitle.setText(ui::tr(needsPassword ? "Enter the code from your email and your password to finish signing in."
                                          : "Enter the verification code sent to your email."),
                     juce::dontSendNotification);
    passwordField.setVisible(needsPassword);
    if (auto* eye = passwordField.getEyeButton())
        eye->setAction(busy ? std::function<void()>() : std::function<void()>([this] { passwordField.setObscured(! passwordField.isObscured()); }));
    // An empty function leaves an AuthTextButton disabled and dimmed, so neither Resend nor Cancel
    // responds while the service is busy.
    resend.update(ui::tr("Resend code"), busy ? std::function<void()>() : std::function<void()>([this] { resendCode(); }));
    // The error is stored untranslated and translated here at each rebuild.
    errorBox.setMessage(error.has_value() ? std::optional<juce::String>(ui::trAccountMessage(juce::String::fromUTF8(error->c_str()))) : std::nullopt);
    primary.update(ui::tr(busy ? "Verifying..." : "Verify Email"), [this] { confirm(); }, busy);
    cancel.update(ui::tr("Cancel"), busy ? std::function<void()>() : std::function<void()>([this] { ui::Route::popFrom(*this); }));
    relayout();
}

void EmailVerificationSheet::setError(std::optional<std::string> message)
{
    error = std::move(message);
    build();
}

void EmailVerificationSheet::confirm()
{
    // Finished tasks are dropped before a new one is added, so the list does not grow with every
    // press.
    std::erase_if(running, [](const async::Task<>& t) { return t.isDone(); });
    running.push_back(runConfirm());
}

void EmailVerificationSheet::resendCode()
{
    std::erase_if(running, [](const async::Task<>& t) { return t.isDone(); });
    running.push_back(runResend());
}

async::Task<> EmailVerificationSheet::runConfirm()
{
    // Enter in the code or password field gets here without the primary button, so its busy state
    // alone would not stop a second request.
    if (auth.isBusy())
        co_return;
    // Holds no ownership, so it expires when the sheet and its shared flag are destroyed.
    const std::weak_ptr<bool> weak = alive;
    const auto email = lowerTrimmed(emailField.getText().toStdString());
    const auto code = trimmed(codeField.getText().toStdString());
    // Unlike the e-mail and the code, the password is passed on exactly as typed; blanks matter
    // only for the emptiness test below.
    const auto password = passwordField.getText().toStdString();
    // The checks stop at the first problem, so one message shows at a time: e-mail, then code,
    // then password.
    if (! LoginScreen::isLikelyEmail(email))
        co_return setError("Enter a valid email address.");
    if (code.empty())
        co_return setError("Enter the verification code.");
    if (needsPasswordForSessionUpgrade() && isBlank(password))
        co_return setError("Enter your password so Tramelo can finish signing you in after verification.");
    // Clears the message of an earlier attempt before the new request goes out.
    setError(std::nullopt);
    std::optional<std::string> failure;
    try
    {
        co_await auth.confirmEmailSignUp(code, email, password);
    }
    catch (const std::exception& e)
    {
        // The text is copied out of the exception because setError() touches the sheet, which may
        // only happen after the check that it still exists.
        failure = LoginScreen::normalizeError(e.what());
    }
    if (weak.expired())
        co_return;
    if (failure.has_value())
        co_return setError(failure);
    // Copied before the pop, because the member cannot be read if closing destroys the sheet. The
    // safe pointer turns null if the component behind it is deleted.
    auto context = snackContext;
    ui::Route::popFrom(*this);
    if (context != nullptr)
        widgets::showAppSnackBar(context.getComponent(), "Email verified. Your account is ready.", { 0.0f, 4000, widgets::AppPopupTone::info });
}

async::Task<> EmailVerificationSheet::runResend()
{
    const std::weak_ptr<bool> weak = alive;
    const auto email = lowerTrimmed(emailField.getText().toStdString());
    if (! LoginScreen::isLikelyEmail(email))
        co_return setError("Enter a valid email address.");
    setError(std::nullopt);
    const auto language = services.locale().languageCode;
    // Both addresses go through lowerTrimmed, so the comparison ignores the differences it
    // removes. With no current user this is empty.
    const auto current = auth.currentUser().has_value() ? lowerTrimmed(auth.currentUser()->email) : std::string();
    std::optional<std::string> failure;
    try
    {
        // For the current user's own address the service needs only the language; a different
        // address is passed along with the request.
        if (email == current)
            co_await auth.resendEmailVerification(language);
        else
            co_await auth.resendSignUpCode(email, language);
    }
    catch (const std::exception& e)
    {
        failure = LoginScreen::normalizeError(e.what());
    }
    if (weak.expired())
        co_return;
    if (failure.has_value())
        co_return setError(failure);
    // The sheet stays open after a resend, so the notice is attached to it, whereas a successful
    // confirmation uses the component behind.
    widgets::showAppSnackBar(this, "Verification code resent.", { 0.0f, 4000, widgets::AppPopupTone::info });
}

async::Task<> showEmailVerificationSheet(const juce::Component& context, AuthService& auth, const AuthScreenServices& services,
                                         std::optional<std::string> initialEmail, std::optional<std::string> initialPassword)
{
    // A given but empty e-mail stays empty; only an absent one falls back.
    std::string email = initialEmail.has_value() ? *initialEmail : (auth.currentUser().has_value() ? auth.currentUser()->email : std::string());
    // The cast is needed because the safe pointer holds a non-const component. An absent password
    // becomes an empty field.
    auto sheet = std::make_unique<EmailVerificationSheet>(auth, services, lowerTrimmed(email), initialPassword.value_or(""),
                                                          juce::Component::SafePointer<juce::Component>(const_cast<juce::Component*>(&context)));
    // The surface takes ownership of the sheet, and the same corner radius goes to the surface and
    // the route.
    auto surface = std::make_unique<widgets::TrameloFeedbackSurface>(std::move(sheet), ui::EdgeInsets::symmetric(22.0f, 16.0f), sheetCornerRadius);
    co_await ui::showModalBottomSheet<bool>(context, std::move(surface), 0.54f, sheetCornerRadius).task();
}

} // namespace tramelo

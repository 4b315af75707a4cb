#pragma once

// The bottom sheet in which the user types the mailed six-digit code that
// confirms an e-mail account. Without a usable session it also asks for the
// password, so that the confirmation signs the user in. It can have a new
// code sent. It talks only to AuthService and rebuilds on its notifications.

#include "app/helpers/sign_in/auth_service.h"
#include "app/screens/auth_gate/auth_screen_services.h"
#include "app/screens/login/auth_text_button.h"
#include "app/screens/login/sheet_column.h"
#include "app/screens/login/sheet_text_field.h"
#include "app/widgets/tramelo_glass_pill_button.h"

#include <optional>
#include <string>

namespace tramelo
{

class EmailVerificationSheet final : public SheetColumn
{
public:
    EmailVerificationSheet(AuthService& auth, AuthScreenServices services, std::string initialEmail, std::string initialPassword,
                           juce::Component::SafePointer<juce::Component> snackContext = nullptr);
    ~EmailVerificationSheet() override;

    bool needsPasswordForSessionUpgrade() const { return ! auth.hasActiveSessionTokens(); }
    void confirm();
    void resendCode();

    SheetTextField& getEmailField() noexcept { return emailField; }
    SheetTextField& getCodeField() noexcept { return codeField; }
    SheetTextField& getPasswordField() noexcept { return passwordField; }
    const std::optional<juce::String>& getError() const noexcept { return errorBox.getMessage(); }
    juce::String getSubtitle() const { return subtitle.getText(); }
    widgets::TrameloGlassPillButton& getPrimaryButton() noexcept { return primary; }
    AuthTextButton& getResendButton() noexcept { return resend; }
    AuthTextButton& getCancelButton() noexcept { return cancel; }

private:
    void build();
    void setError(std::optional<std::string> message);
    async::Task<> runConfirm();
    async::Task<> runResend();

    AuthService& auth;
    AuthScreenServices services;
    juce::Component::SafePointer<juce::Component> snackContext;
    juce::Label title, subtitle;
    SheetTextField emailField, codeField, passwordField;
    AuthTextButton resend { {}, juce::Justification::centredRight };
    SheetInlineError errorBox;
    widgets::TrameloGlassPillButton primary;
    AuthTextButton cancel;
    std::optional<std::string> error;
    std::vector<async::Task<>> running;
    ui::ChangeNotifier::Subscription subscription;
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);
};

// Shows the sheet; completes when it has closed. The e-mail falls back to the
// current user's when none is given; both are normalised first.
async::Task<> showEmailVerificationSheet(const juce::Component& context, AuthService& auth, const AuthScreenServices& services,
                                         std::optional<std::string> initialEmail, std::optional<std::string> initialPassword);

} // namespace tramelo

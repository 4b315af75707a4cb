#pragma once

// The bottom sheet that sets a new password by a mailed code, in two steps
// (request the code; then code and new password twice). It serves the
// forgotten-password flow of the sign-in page and, tied to the session that
// opened it, the account screen's set-password flow: once that session has
// changed every action does nothing and late results are dropped.

#include "app/helpers/sign_in/auth_service.h"
#include "app/screens/auth_gate/auth_screen_services.h"
#include "app/screens/login/auth_text_button.h"
#include "app/screens/login/sheet_column.h"
#include "app/screens/login/sheet_text_field.h"
#include "app/widgets/app_popup_tone.h"
#include "app/widgets/tramelo_glass_pill_button.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace tramelo
{

struct ForgotPasswordSheetInputs
{
    std::string initialEmail;
    std::function<bool(const std::string&)> isValidEmail;
    // Present only in the set-password flow.
    std::optional<std::int64_t> expectedSessionGeneration;
    std::function<async::Task<>()> onPasswordUpdated;
};

class ForgotPasswordSheet final : public SheetColumn
{
public:
    enum class Step
    {
        requestCode,
        confirmReset,
    };

    ForgotPasswordSheet(AuthService& auth, AuthScreenServices services, ForgotPasswordSheetInputs inputs,
                        juce::Component::SafePointer<juce::Component> snackContext = nullptr);
    ~ForgotPasswordSheet() override;

    Step getStep() const noexcept { return step; }
    bool isCurrentSession() const;
    void pressPrimary();
    void requestCode();

    SheetTextField& getEmailField() noexcept { return emailField; }
    SheetTextField& getCodeField() noexcept { return codeField; }
    SheetTextField& getNewPasswordField() noexcept { return newPasswordField; }
    SheetTextField& getConfirmationField() noexcept { return confirmationField; }
    juce::String getTitle() const { return title.getText(); }
    widgets::TrameloGlassPillButton& getPrimaryButton() noexcept { return primary; }
    AuthTextButton& getResendButton() noexcept { return resend; }
    AuthTextButton& getCancelButton() noexcept { return cancel; }
    // The messages this sheet showed, in order (English source texts).
    const std::vector<std::string>& getShownMessages() const noexcept { return shownMessages; }

private:
    void build();
    void show(const std::string& message, widgets::AppPopupTone tone = widgets::AppPopupTone::info);
    void start(async::Task<> task);
    async::Task<> runRequestCode();
    async::Task<> runConfirmReset();

    AuthService& auth;
    AuthScreenServices services;
    ForgotPasswordSheetInputs inputs;
    juce::Component::SafePointer<juce::Component> snackContext;
    Step step = Step::requestCode;
    juce::Label title, subtitle;
    SheetTextField emailField, codeField, newPasswordField, confirmationField;
    AuthTextButton resend { {}, juce::Justification::centredRight };
    widgets::TrameloGlassPillButton primary;
    AuthTextButton cancel;
    std::vector<std::string> shownMessages;
    std::vector<async::Task<>> running;
    ui::ChangeNotifier::Subscription subscription;
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);
};

// Shows the sheet over a black barrier of 58 %; completes with true after a
// set-password success, none otherwise.
async::Task<std::optional<bool>> showForgotPasswordSheet(const juce::Component& context, AuthService& auth, const AuthScreenServices& services,
                                                         ForgotPasswordSheetInputs inputs);

// The account screen's entry: set a password for the signed-in account's
// address; a success signs that session out (never a later one).
async::Task<> showSetPasswordSheet(const juce::Component& context, AuthService& auth, const AuthScreenServices& services, std::string email);

} // namespace tramelo

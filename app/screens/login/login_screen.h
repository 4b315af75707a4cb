#pragma once

// The signed-out page: sign-in with an e-mail address or user name and a
// password, or a social account; and, in its other mode, the create-account
// stage (e-mail, password twice, consents, the mailed confirmation code with
// its 20-minute countdown). The two modes share the identifier and password
// texts. The screen reads the session on every build (it rebuilds on each of
// the service's notifications), tells its host which back action it shows,
// and never leaves by itself: the gate replaces it when the session changes.
// Message thread only; after every wait it checks that it is still alive.

#include "app/helpers/sign_in/auth_service.h"
#include "app/providers/app_user_service.h"
#include "app/screens/auth_gate/auth_gate.h"
#include "app/screens/auth_gate/auth_screen_services.h"
#include "app/screens/login/auth_text_button.h"
#include "app/screens/login/inline_error_banner.h"
#include "app/ui/animation_controller.h"
#include "app/widgets/tramelo_auth_consent_row.h"
#include "app/widgets/tramelo_auth_inline_link.h"
#include "app/widgets/tramelo_auth_page_scaffold.h"
#include "app/widgets/tramelo_brand_lockup.h"
#include "app/widgets/tramelo_circular_glass_button.h"
#include "app/widgets/tramelo_locale_selector.h"
#include "app/widgets/tramelo_sign_in_fields_card.h"
#include "embedding/async/scheduler.h"

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tramelo
{
namespace ui
{
class KitText;
}

// The page's measures for a size (the width and height inside the safe area,
// the window's height and the keyboard's height).
struct LoginPageLayout
{
    float sidePadding = 0.0f;
    float contentWidth = 0.0f;
    float topSpace = 0.0f;
    float bottomSpace = 36.0f;
    float minContentHeight = 0.0f;

    static LoginPageLayout compute(LoginEntryMode mode, float width, float height, float windowHeight, float keyboard);
};

enum class LoginVisibleBackAction
{
    none,
    disabled,
    signIn,
};

class LoginScreen final : public juce::Component
{
public:
    using BackHandler = std::function<void()>;
    static constexpr std::chrono::seconds codeLifetime { 1200 };
    static constexpr int modeSwitchMs = 220;

    // Both reports are required: the host keeps the mode across rebuilds and runs the visible Back.
    LoginScreen(AuthService& auth, AppUserService& appUser, AuthScreenServices services, LoginEntryMode initialMode,
                std::function<void(LoginEntryMode)> onModeChanged, std::function<void(std::optional<BackHandler>)> onVisibleBackHandlerChanged);
    ~LoginScreen() override;

    // The host built the screen again with its current mode.
    void setInitialMode(LoginEntryMode mode);

    LoginEntryMode getMode() const noexcept { return mode; }
    LoginPageLayout currentLayout() const;

    // Rules shared with tests.
    static bool isLikelyEmail(std::string_view text);
    static bool isLikelyLoginIdentifier(std::string_view text);
    static std::string normalizeError(std::string_view text);
    // "mm:ss" of what remains of the countdown started at start; none without one.
    static std::optional<std::string> countdownLabel(std::optional<AuthClock::time_point> start, AuthClock::time_point now);

    // What the screen holds, for its tests.
    struct Messages
    {
        std::optional<std::string> identifier, password, general;
        std::optional<std::string> email, code, registerPassword, confirmation, registerGeneral, notice;
    };
    const Messages& getMessages() const noexcept { return messages; }
    bool isTermsAccepted() const noexcept { return termsAccepted; }
    bool isMarketingAccepted() const noexcept { return marketingAccepted; }
    bool isAwaitingCreateAccountCode() const;
    std::optional<std::string> confirmationCodeCountdownLabel() const;
    bool requirementsInWarningColour() const;
    LoginVisibleBackAction lastReportedBackAction() const noexcept { return lastReported; }
    // A change of mode: the incoming side fades in and slides from 5 % of
    // its width to the right while a picture of the outgoing side fades and
    // slides away; with reduced motion the new side shows at once.
    bool isSwitchingMode() const noexcept { return outgoingMode != nullptr; }
    float modeSwitchProgress() const noexcept { return modeSwitch.value(); }

    // The views, for tests and the window test to operate.
    widgets::TrameloSignInFieldsCard& getFieldsCard() noexcept { return *fieldsCard; }
    widgets::TrameloGlassPillButton& getSignInPill() noexcept { return *signInPill; }
    widgets::TrameloGlassPillButton& getCreateAccountPill() noexcept { return *createAccountPill; }
    widgets::TrameloGlassPillButton& getNextPill() noexcept { return *nextPill; }
    AuthTextButton& getForgotPasswordButton() noexcept { return *forgotButton; }
    AuthTextButton& getEnterCodeButton() noexcept { return *enterCodeButton; }
    std::vector<widgets::TrameloSocialIconButton*> getSocialButtons() const;
    widgets::TrameloAuthBackCircleButton& getBackButton() noexcept { return *backButton; }
    widgets::TrameloGlassTextFieldRow& getEmailRow() noexcept { return *emailRow; }
    widgets::TrameloGlassTextFieldRow& getCodeRow() noexcept { return *codeRow; }
    widgets::TrameloGlassTextFieldRow& getRegisterPasswordRow() noexcept { return *registerPasswordRow; }
    widgets::TrameloGlassTextFieldRow& getConfirmRow() noexcept { return *confirmRow; }
    widgets::TrameloFieldActionIconButton& getResendButton() noexcept { return *resendButton; }
    widgets::TrameloAuthConsentRow& getMarketingRow() noexcept { return *marketingRow; }
    widgets::TrameloAuthConsentRow& getTermsRow() noexcept { return *termsRow; }
    widgets::TrameloAuthConsentRow& getAgreeAllRow() noexcept { return *agreeAllRow; }
    widgets::TrameloAuthInlineLink& getTermsLink() noexcept { return *termsLink; }
    widgets::TrameloAuthInlineLink& getPrivacyLink() noexcept { return *privacyLink; }
    widgets::TrameloGlassPanel& getEmailPanel() noexcept { return *emailPanel; }
    widgets::TrameloGlassPanel& getPasswordPanel() noexcept { return *passwordPanel; }
    // The banners and lines shown under the forms now, top to bottom.
    std::vector<juce::String> shownSignInMessages() const;
    std::vector<juce::String> shownCreateAccountMessages() const;
    juce::String noticeText() const;
    juce::Component& getContent() noexcept;

    // The sign-in operations the social buttons start (replaceable in tests).
    using SocialOperation = std::function<async::Task<>(AuthService&)>;

    void resized() override;
    void paint(juce::Graphics& g) override;

private:
    class Content;
    class OutgoingMode;

    // The views of each side, made once by the constructor.
    void makeSignInViews();
    void makeCreateAccountViews();
    void build();
    void layoutContent();
    void reportVisibleBackHandlerAfterFrame();
    std::optional<BackHandler> visibleBackHandler(LoginVisibleBackAction action);
    void switchMode(LoginEntryMode next);
    // Pictures the side shown now and starts the change to the other one.
    void beginModeSwitch();
    void applyModeSwitch(float progress);
    void clearSignInErrors();
    void clearRegisterErrors();
    void removeKeyboardFocus();
    std::string languageCode() const;
    std::optional<std::string> pendingCreateAccountEmail() const;
    bool validateCreateAccountStep(bool requireCode);
    void startConfirmationCodeCountdown();
    void countdownTick();
    void setGeneralMessageOfMode(const std::string& text);
    void showSnack(const juce::String& text);
    void syncTexts();

    void run(async::Task<> task);
    async::Task<> submitSignIn();
    async::Task<> openForgotPasswordFlow();
    async::Task<> openEmailVerificationFlow();
    async::Task<> sendCreateAccountCode();
    async::Task<> submitRegister();
    async::Task<> createAccountStep(bool awaiting);
    async::Task<> resendCreateAccountCode();
    AppUserService::StagedSignup pendingSignupProfile(std::string email) const;
    async::Task<> openLegalUrl(std::string path);
    async::Task<> submitSocial(SocialOperation operation);
    async::Task<> submitSocialProvider(AuthProviderType provider);
    async::Task<> showSocialConflictGuidance(AuthSocialAccountConflictException conflict);

    AuthService& auth;
    AppUserService& appUser;
    AuthScreenServices services;
    LoginEntryMode initialMode;
    LoginEntryMode mode;
    std::function<void(LoginEntryMode)> onModeChanged;
    std::function<void(std::optional<BackHandler>)> onVisibleBackHandlerChanged;

    std::string identifierText, passwordText, confirmText, codeText;
    bool hidePassword = true;
    bool hideConfirmation = true;
    bool termsAccepted = false;
    bool marketingAccepted = false;
    bool busyAtLastBuild = false;
    // The text each field was last given from here.
    std::map<const widgets::TrameloGlassTextFieldRow*, std::string> syncedTexts;
    std::optional<AuthClock::time_point> countdownStart;
    std::optional<async::Scheduler::TimerId> countdownTimer;
    Messages messages;
    LoginVisibleBackAction lastReported = LoginVisibleBackAction::none;
    std::vector<async::Task<>> running;

    std::unique_ptr<widgets::TrameloAuthPageScaffold> scaffold;
    juce::Viewport* viewport = nullptr;
    Content* content = nullptr;
    // Sign-in flow.
    widgets::TrameloBrandLockup* signInLockup = nullptr;
    widgets::TrameloSignInFieldsCard* fieldsCard = nullptr;
    AuthTextButton* forgotButton = nullptr;
    std::vector<std::unique_ptr<InlineErrorBanner>> signInBanners;
    AuthTextButton* enterCodeButton = nullptr;
    widgets::TrameloGlassPillButton* signInPill = nullptr;
    juce::Label* orContinueWith = nullptr;
    std::vector<std::unique_ptr<widgets::TrameloSocialIconButton>> socialButtons;
    widgets::TrameloGlassPillButton* createAccountPill = nullptr;
    // Create-account stage.
    widgets::TrameloBrandLockup* registerLockup = nullptr;
    widgets::TrameloGlassPanel* emailPanel = nullptr;
    widgets::TrameloGlassTextFieldRow* emailRow = nullptr;
    widgets::TrameloGlassDivider* codeDivider = nullptr;
    widgets::TrameloGlassTextFieldRow* codeRow = nullptr;
    std::unique_ptr<widgets::TrameloFieldActionIconButton> resendButton;
    juce::Label* noticeLine = nullptr;
    widgets::TrameloGlassPanel* passwordPanel = nullptr;
    widgets::TrameloGlassTextFieldRow* registerPasswordRow = nullptr;
    widgets::TrameloGlassTextFieldRow* confirmRow = nullptr;
    std::unique_ptr<widgets::TrameloFieldActionIconButton> passwordEye, confirmEye;
    juce::Label* requirementsLine = nullptr;
    // Wrapped as the kit wraps, Japanese included: a long refusal shows whole.
    std::vector<std::unique_ptr<ui::KitText>> registerMessageLines;
    widgets::TrameloAuthConsentRow* marketingRow = nullptr;
    widgets::TrameloAuthConsentRow* termsRow = nullptr;
    widgets::TrameloAuthConsentRow* agreeAllRow = nullptr;
    widgets::TrameloAuthInlineLink* termsLink = nullptr;
    widgets::TrameloAuthInlineLink* privacyLink = nullptr;
    widgets::TrameloGlassPillButton* nextPill = nullptr;
    // Over the page.
    std::unique_ptr<widgets::TrameloAuthBackCircleButton> backButton;
    std::unique_ptr<widgets::TrameloLocaleSelector> localeSelector;

    ui::AnimationController modeSwitch;
    std::unique_ptr<OutgoingMode> outgoingMode;

    ui::ChangeNotifier::Subscription authSubscription;
    ui::ChangeNotifier::Subscription localeSubscription;
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);
};

} // namespace tramelo

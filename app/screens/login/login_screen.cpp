#include "app/screens/login/login_screen.h"

#include "app/ui/retranslatable.h"

#include "app/config/app_api_config.h"
#include "app/core/text_units.h"
#include "app/helpers/sign_in/auth_social_account_conflict.h"
#include "app/helpers/sign_in/password_policy.h"
#include "app/helpers/sign_in/username_rules.h"
#include "app/screens/login/email_verification_sheet.h"
#include "app/screens/login/forgot_password_sheet.h"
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
namespace
{
const juce::Colour orange = sign_in_look::warning;
const juce::Colour textColour = sign_in_look::text;
using sign_in_look::blueTint;

bool isBlankText(const std::optional<std::string>& text)
{
    return ! text.has_value() || isBlank(*text);
}

std::unique_ptr<juce::Label> makeLine(float size, juce::Colour colour, juce::Justification where = juce::Justification::centred)
{
    auto label = std::make_unique<juce::Label>();
    label->setFont(juce::Font(size));
    label->setColour(juce::Label::textColourId, colour);
    label->setJustificationType(where);
    label->setInterceptsMouseClicks(false, false);
    label->setBorderSize({});
    label->setMinimumHorizontalScale(1.0f);
    return label;
}

// Height of a wrapped label at a width.
float labelHeight(const juce::Label& label, float width)
{
    juce::AttributedString text;
    text.append(label.getText(), label.getFont(), textColour);
    juce::TextLayout layout;
    layout.createLayout(text, std::max(1.0f, width));
    return std::ceil(layout.getHeight()) + 2.0f;
}

// The rows of a glass panel stacked with dividers.
class PanelRows final : public sign_in_look::OwningParent
{
public:
    void resized() override
    {
        int y = 0;
        for (auto* child : getChildren())
        {
            if (! child->isVisible())
                continue;
            const int h = dynamic_cast<widgets::TrameloGlassDivider*>(child) != nullptr ? 1 : static_cast<int>(widgets::TrameloGlassTextFieldRow::height);
            child->setBounds(0, y, getWidth(), h);
            y += h;
        }
    }
    float height() const
    {
        float h = 0.0f;
        for (auto* child : getChildren())
            if (child->isVisible())
                h += dynamic_cast<widgets::TrameloGlassDivider*>(child) != nullptr ? 1.0f : widgets::TrameloGlassTextFieldRow::height;
        return h;
    }
};
} // namespace

LoginPageLayout LoginPageLayout::compute(LoginEntryMode mode, float width, float height, float windowHeight, float keyboard)
{
    LoginPageLayout l;
    l.sidePadding = width >= 720.0f ? 24.0f : 18.0f;
    l.contentWidth = juce::jlimit(288.0f, 348.0f, width - 48.0f);
    l.topSpace = mode == LoginEntryMode::createAccount ? juce::jlimit(96.0f, 154.0f, height * 0.17f)
                                                       : std::max(96.0f, windowHeight * 0.5f - 258.5f);
    l.minContentHeight = std::max(0.0f, height - keyboard);
    return l;
}

// The scrolled column; its children are the screen's views. It owns those
// made once for it; the buttons, banners and lines the screen keeps in lists
// of its own stay the screen's.
class LoginScreen::Content final : public sign_in_look::AdoptingColumn
{
};

// A picture of the side that is leaving, fading and sliding away over the page.
class LoginScreen::OutgoingMode final : public juce::Component
{
public:
    explicit OutgoingMode(juce::Image pictureToShow) : picture(std::move(pictureToShow)) { setInterceptsMouseClicks(false, false); }

    void show(float opacity, float offset)
    {
        shownOpacity = opacity;
        shownOffset = offset;
        repaint();
    }
    void paint(juce::Graphics& g) override
    {
        g.setOpacity(shownOpacity);
        g.drawImageAt(picture, juce::roundToInt(shownOffset), 0);
    }

private:
    juce::Image picture;
    float shownOpacity = 1.0f;
    float shownOffset = 0.0f;
};

LoginScreen::LoginScreen(AuthService& authToUse, AppUserService& appUserToUse, AuthScreenServices servicesToUse, LoginEntryMode initial,
                         std::function<void(LoginEntryMode)> modeChanged, std::function<void(std::optional<BackHandler>)> backChanged)
    : auth(authToUse), appUser(appUserToUse), services(std::move(servicesToUse)), initialMode(initial), mode(initial),
      onModeChanged(std::move(modeChanged)), onVisibleBackHandlerChanged(std::move(backChanged))
{
    using namespace widgets;
    auto column = std::make_unique<Content>();
    content = column.get();
    auto page = sign_in_look::scrolledPage(std::move(column), viewport);

    const auto own = [this](auto component) { return content->adopt(std::move(component), false); };
    // Sign-in flow.
    signInLockup = own(std::make_unique<TrameloBrandLockup>(true));
    TrameloSignInFieldsCard::Callbacks callbacks;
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
        content->addChildComponent(*button);
        button->getProperties().set("provider", static_cast<int>(p.provider));
        socialButtons.push_back(std::move(button));
    }
    createAccountPill = own(std::make_unique<TrameloGlassPillButton>("Create account", nullptr, 172.0f, false, blueTint));

    // Create-account stage.
    registerLockup = own(std::make_unique<TrameloBrandLockup>(false));
    {
        auto rows = std::make_unique<PanelRows>();
        TrameloGlassTextFieldRow::Options emailOptions;
        emailOptions.actionNext = true;
        emailOptions.onChanged = [this](const juce::String& text) {
            identifierText = text.toStdString();
            messages.email.reset();
            messages.code.reset();
            messages.registerGeneral.reset();
            messages.notice.reset();
            build();
        };
        auto email = std::make_unique<TrameloGlassTextFieldRow>(std::move(emailOptions));
        emailRow = email.get();
        rows->addAndMakeVisible(*email.release());
        auto divider = std::make_unique<TrameloGlassDivider>();
        codeDivider = divider.get();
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
        resendButton = std::make_unique<TrameloFieldActionIconButton>("assets/auth/resend_icon.png", "Resend code", nullptr, 20.0f);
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
            run(isAwaitingCreateAccountCode() ? submitRegister() : sendCreateAccountCode());
        };
        auto confirm = std::make_unique<TrameloGlassTextFieldRow>(std::move(confirmOptions));
        confirmRow = confirm.get();
        rows->addAndMakeVisible(*confirm.release());
        passwordEye = std::make_unique<TrameloFieldActionIconButton>("assets/auth/eye_icon.png", "Show password", [this] {
            hidePassword = ! hidePassword;
            build();
        }, 20.0f, juce::Point<float>(), 14.0f);
        confirmEye = std::make_unique<TrameloFieldActionIconButton>("assets/auth/eye_icon.png", "Show password", [this] {
            hideConfirmation = ! hideConfirmation;
            build();
        }, 20.0f, juce::Point<float>(), 14.0f);
        registerPasswordRow->setTrailing(passwordEye.get());
        confirmRow->setTrailing(confirmEye.get());
        passwordPanel = own(std::make_unique<TrameloGlassPanel>(std::move(rows), juce::Colours::transparentBlack));
    }
    requirementsLine = own(makeLine(12.5f, textColour.withAlpha(0.7f)));
    marketingRow = own(std::make_unique<TrameloAuthConsentRow>(false, nullptr, "I agree to receive marketing and promotional material."));
    termsRow = own(makeLegalTermsConsentRow(termsLink, privacyLink));
    agreeAllRow = own(std::make_unique<TrameloAuthConsentRow>(false, nullptr, "Agree to all."));
    nextPill = own(std::make_unique<TrameloGlassPillButton>("Next", nullptr, 124.0f, false, blueTint));

    // Over the page.
    backButton = std::make_unique<TrameloAuthBackCircleButton>(nullptr);
    page->addChildComponent(*backButton);
    if (services.localeProvider != nullptr)
    {
        localeSelector = std::make_unique<TrameloLocaleSelector>(*services.localeProvider, [this](const Locale& locale) {
            // The signed-in account's language follows the choice when a backend is configured.
            if (auth.signedInUser().has_value() && AppApiConfig::hasApiBaseUrl())
                run(appUser.stageLocalePreference(locale.languageCode));
        });
        page->addAndMakeVisible(*localeSelector);
    }
    scaffold = std::make_unique<TrameloAuthPageScaffold>(std::move(page), false, services.displaySize);
    addAndMakeVisible(*scaffold);

    modeSwitch.setValue(1.0f);
    modeSwitch.onValue = [this](float progress) { applyModeSwitch(progress); };
    modeSwitch.onDone = [this] { applyModeSwitch(1.0f); };

    authSubscription = auth.listen([this] { build(); });
    // A language chosen here or anywhere shows at once; typed text and the
    // mode stay.
    if (services.localeProvider != nullptr)
        localeSubscription = services.localeProvider->listen([this] {
            ui::retranslateTree(*this);
            build();
            resized();
        });
    build();
}

LoginScreen::~LoginScreen()
{
    *alive = false;
    alive.reset();
    if (countdownTimer.has_value())
        async::Scheduler::current().cancelTimer(*countdownTimer);
    if (onVisibleBackHandlerChanged)
        onVisibleBackHandlerChanged(std::nullopt);
    // The trailing views are owned here, not by their rows.
    emailRow->setTrailing(nullptr);
    registerPasswordRow->setTrailing(nullptr);
    confirmRow->setTrailing(nullptr);
}

void LoginScreen::setInitialMode(LoginEntryMode requested)
{
    const bool takeOver = requested != initialMode && requested != mode;
    initialMode = requested;
    if (! takeOver)
        return;
    beginModeSwitch();
    mode = requested;
    clearSignInErrors();
    clearRegisterErrors();
    build();
}

bool LoginScreen::isLikelyEmail(std::string_view text)
{
    return AuthService::looksLikeEmail(text);
}

bool LoginScreen::isLikelyLoginIdentifier(std::string_view text)
{
    const auto identifier = trimmed(text);
    return ! identifier.empty() && (isLikelyEmail(identifier) || UsernameRules::isValid(identifier));
}

std::string LoginScreen::normalizeError(std::string_view text)
{
    std::string out(text);
    if (const auto at = out.find("Bad state: "); at != std::string::npos)
        out.erase(at, 11);
    return out;
}

std::optional<std::string> LoginScreen::countdownLabel(std::optional<AuthClock::time_point> start, AuthClock::time_point now)
{
    if (! start.has_value())
        return std::nullopt;
    const auto elapsed = std::chrono::duration_cast<std::chrono::seconds>(now - *start);
    const auto remaining = std::max<std::int64_t>(0, (codeLifetime - elapsed).count());
    char text[16];
    std::snprintf(text, sizeof(text), "%02lld:%02lld", static_cast<long long>(remaining / 60), static_cast<long long>(remaining % 60));
    return std::string(text);
}

std::optional<std::string> LoginScreen::pendingCreateAccountEmail() const
{
    const auto& user = auth.currentUser();
    if (! user.has_value() || user->provider != AuthProviderType::email || user->emailVerified)
        return std::nullopt;
    auto email = lowerTrimmed(user->email);
    if (email.empty())
        return std::nullopt;
    return email;
}

bool LoginScreen::isAwaitingCreateAccountCode() const
{
    const auto pending = pendingCreateAccountEmail();
    return pending.has_value() && *pending == lowerTrimmed(identifierText);
}

std::optional<std::string> LoginScreen::confirmationCodeCountdownLabel() const
{
    return countdownLabel(countdownStart, services.currentTime());
}

bool LoginScreen::requirementsInWarningColour() const
{
    if (messages.registerPassword.has_value() || messages.confirmation.has_value())
        return true;
    const bool typed = ! passwordText.empty() || ! confirmText.empty();
    if (typed && ! PasswordPolicy::validateIssues(passwordText).empty())
        return true;
    return ! confirmText.empty() && confirmText != passwordText;
}

std::string LoginScreen::languageCode() const
{
    return services.locale().languageCode;
}

LoginPageLayout LoginScreen::currentLayout() const
{
    const float keyboard = ui::MediaSettings::current().keyboardBottomInset;
    const auto* top = getTopLevelComponent();
    const float windowHeight = static_cast<float>(top != nullptr ? top->getHeight() : getHeight());
    return LoginPageLayout::compute(mode, static_cast<float>(getWidth()), static_cast<float>(getHeight()), windowHeight, keyboard);
}

std::vector<widgets::TrameloSocialIconButton*> LoginScreen::getSocialButtons() const
{
    std::vector<widgets::TrameloSocialIconButton*> buttons;
    for (const auto& b : socialButtons)
        buttons.push_back(b.get());
    return buttons;
}

std::vector<juce::String> LoginScreen::shownSignInMessages() const
{
    std::vector<juce::String> shown;
    for (const auto& banner : signInBanners)
        shown.push_back(banner->shownText());
    return shown;
}

std::vector<juce::String> LoginScreen::shownCreateAccountMessages() const
{
    std::vector<juce::String> shown;
    for (const auto& line : registerMessageLines)
        shown.push_back(line->getText());
    return shown;
}

juce::Component& LoginScreen::getContent() noexcept
{
    return *content;
}

juce::String LoginScreen::noticeText() const
{
    return noticeLine->getText();
}

void LoginScreen::syncTexts()
{
    // One identifier and one password text serve both modes. A field is
    // written only when its text here changed since it was last written: a
    // field reports typing in a later message, and writing the older text
    // back before then would drop the keys typed since.
    const auto sync = [this](widgets::TrameloGlassTextFieldRow& row, const std::string& text) {
        auto& synced = syncedTexts[&row];
        if (synced == text)
            return;
        synced = text;
        if (row.getText().toStdString() != text)
            row.setText(juce::String::fromUTF8(text.c_str()));
    };
    sync(fieldsCard->getIdentifierRow(), identifierText);
    sync(fieldsCard->getPasswordRow(), passwordText);
    sync(*emailRow, identifierText);
    sync(*registerPasswordRow, passwordText);
    sync(*confirmRow, confirmText);
    sync(*codeRow, codeText);
}

void LoginScreen::build()
{
    const bool busy = auth.isBusy();
    busyAtLastBuild = busy;
    const bool signIn = mode == LoginEntryMode::signIn;
    const auto idle = [busy](std::function<void()> fn) { return busy ? std::function<void()>() : std::move(fn); };
    syncTexts();

    // Sign-in flow.
    for (juce::Component* c : std::initializer_list<juce::Component*> { signInLockup, fieldsCard, forgotButton, signInPill, orContinueWith,
                                                                        createAccountPill })
        c->setVisible(signIn);
    fieldsCard->update(hidePassword, messages.identifier.has_value() || messages.password.has_value());
    forgotButton->update(ui::tr("Forgot password?"), idle([this] { run(openForgotPasswordFlow()); }));
    signInBanners.clear();
    for (const auto* message : { &messages.identifier, &messages.password, &messages.general })
        if (message->has_value() && signIn)
        {
            auto banner = std::make_unique<InlineErrorBanner>(juce::String::fromUTF8((*message)->c_str()));
            content->addAndMakeVisible(*banner);
            signInBanners.push_back(std::move(banner));
        }
    const auto& current = auth.currentUser();
    const bool unverified = current.has_value() && current->provider == AuthProviderType::email && ! current->emailVerified;
    enterCodeButton->setVisible(signIn && unverified);
    enterCodeButton->update(ui::tr("Enter verification code"), idle([this] { run(openEmailVerificationFlow()); }));
    signInPill->update(ui::tr(busy ? "Signing In..." : "Sign In"), idle([this] { run(submitSignIn()); }), busy);
    orContinueWith->setText(ui::tr("Or continue with"), juce::dontSendNotification);
    for (auto& button : socialButtons)
    {
        button->setVisible(signIn);
        const auto provider = static_cast<AuthProviderType>(static_cast<int>(button->getProperties()["provider"]));
        button->setAction(idle([this, provider] { run(submitSocialProvider(provider)); }));
    }
    createAccountPill->update(ui::tr("Create account"), idle([this] { switchMode(LoginEntryMode::createAccount); }), false);

    // Create-account stage.
    const bool awaiting = isAwaitingCreateAccountCode();
    for (juce::Component* c : std::initializer_list<juce::Component*> { registerLockup, emailPanel, noticeLine, passwordPanel, requirementsLine,
                                                                        marketingRow, termsRow, agreeAllRow, nextPill })
        c->setVisible(! signIn);
    emailRow->setLabel(ui::tr("Email"));
    emailRow->setTrailing(awaiting ? resendButton.get() : nullptr);
    resendButton->setAction(idle([this] { run(resendCreateAccountCode()); }));
    codeDivider->setVisible(awaiting);
    codeRow->setVisible(awaiting);
    codeRow->setLabel(ui::tr("Confirmation code"));
    codeRow->setSuffixText(awaiting ? juce::String(confirmationCodeCountdownLabel().value_or("")) : juce::String());
    emailPanel->setBorderColour(messages.email.has_value() || (awaiting && messages.code.has_value()) ? orange : juce::Colours::transparentBlack);
    noticeLine->setText(awaiting ? ui::tr(messages.notice.value_or("Confirmation code sent!"))
                                 : ui::tr("Confirmation code will be sent to your email inbox."),
                        juce::dontSendNotification);
    registerPasswordRow->setLabel(ui::tr("Password"));
    registerPasswordRow->setObscured(hidePassword);
    passwordEye->setPicture(hidePassword ? "assets/auth/eye_icon.png" : "assets/auth/eye_off_icon.png");
    confirmRow->setLabel(ui::tr("Confirm Password"));
    confirmRow->setObscured(hideConfirmation);
    confirmEye->setPicture(hideConfirmation ? "assets/auth/eye_icon.png" : "assets/auth/eye_off_icon.png");
    passwordPanel->setBorderColour(messages.registerPassword.has_value() || messages.confirmation.has_value() ? orange : juce::Colours::transparentBlack);
    requirementsLine->setText(juce::String::fromUTF8(PasswordPolicy::requirementsTextLocalized(L10nContext { services.locale(), services.localeProvider }).c_str()),
                              juce::dontSendNotification);
    requirementsLine->setColour(juce::Label::textColourId, requirementsInWarningColour() ? orange : textColour.withAlpha(0.7f));
    registerMessageLines.clear();
    for (const auto* message : { &messages.email, &messages.code, &messages.registerPassword, &messages.confirmation, &messages.registerGeneral })
        if (! isBlankText(*message) && ! signIn)
        {
            auto line = makeLine(13.0f, orange);
            // Each line of a multi-line message is looked up on its own.
            juce::StringArray lines;
            lines.addLines(juce::String::fromUTF8((*message)->c_str()));
            for (auto& l : lines)
                l = ui::tr(l);
            line->setText(lines.joinIntoString("\n"), juce::dontSendNotification);
            content->addAndMakeVisible(*line);
            registerMessageLines.push_back(std::move(line));
        }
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
    agreeAllRow->update(termsAccepted && marketingAccepted, busy ? nullptr : consentChanged([this](bool v) { termsAccepted = marketingAccepted = v; }));
    termsLink->setAction(idle([this] { run(openLegalUrl("/terms")); }));
    privacyLink->setAction(idle([this] { run(openLegalUrl("/privacy")); }));
    nextPill->update(ui::tr("Next"), idle([this] { run(isAwaitingCreateAccountCode() ? submitRegister() : sendCreateAccountCode()); }), busy);

    // Over the page.
    backButton->setVisible(! signIn);
    backButton->setAction(busy ? nullptr : std::function<void()>([this] { switchMode(LoginEntryMode::signIn); }));

    reportVisibleBackHandlerAfterFrame();
    layoutContent();
    repaint();
}

void LoginScreen::layoutContent()
{
    if (getWidth() <= 0 || getHeight() <= 0)
        return;
    const auto l = currentLayout();
    const float width = l.contentWidth;
    const float x = (static_cast<float>(getWidth()) - width) * 0.5f;
    float y = l.topSpace;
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
            place(*banner, static_cast<float>(InlineErrorBanner::height), -1.0f, 8.0f);
        if (enterCodeButton->isVisible())
            place(*enterCodeButton, 28.0f, 220.0f, 8.0f);
        y += 6.0f;
        place(*signInPill, widgets::TrameloGlassPillButton::height, signInPill->getPillWidth(), 26.0f);
        place(*orContinueWith, 20.0f, -1.0f, 12.0f);
        const float rowWidth = static_cast<float>(socialButtons.size()) * 48.0f + static_cast<float>(socialButtons.size() - 1) * 10.0f;
        float bx = x + (width - rowWidth) * 0.5f;
        for (auto& button : socialButtons)
        {
            button->setBounds(juce::Rectangle<float>(bx, y, 48.0f, 48.0f).toNearestInt());
            bx += 58.0f;
        }
        y += 48.0f + 26.0f;
        place(*createAccountPill, widgets::TrameloGlassPillButton::height, createAccountPill->getPillWidth());
    }
    else
    {
        place(*registerLockup, registerLockup->getPreferredHeight(width), -1.0f, 24.0f);
        auto* emailRows = dynamic_cast<PanelRows*>(emailPanel->getChildComponent(0));
        place(*emailPanel, emailRows != nullptr ? emailRows->height() : 58.0f, -1.0f, 8.0f);
        place(*noticeLine, labelHeight(*noticeLine, width), -1.0f, 14.0f);
        place(*passwordPanel, 117.0f, -1.0f, 8.0f);
        place(*requirementsLine, labelHeight(*requirementsLine, width), -1.0f, 10.0f);
        for (auto& line : registerMessageLines)
            place(*line, labelHeight(*line, width), -1.0f, 6.0f);
        y += 6.0f;
        place(*marketingRow, marketingRow->getPreferredHeight(width), -1.0f, 10.0f);
        place(*termsRow, termsRow->getPreferredHeight(width), -1.0f, 14.0f);
        place(*agreeAllRow, agreeAllRow->getPreferredHeight(136.0f), 136.0f, 22.0f);
        place(*nextPill, widgets::TrameloGlassPillButton::height, nextPill->getPillWidth());
    }
    y += l.bottomSpace;
    content->setSize(getWidth(), juce::roundToInt(std::max(y, l.minContentHeight)));
}

void LoginScreen::resized()
{
    scaffold->setBounds(getLocalBounds());
    auto& page = scaffold->getBody();
    const auto l = currentLayout();
    auto area = page.getLocalBounds();
    area.removeFromBottom(juce::roundToInt(ui::MediaSettings::current().keyboardBottomInset));
    viewport->setBounds(area);
    backButton->setBounds(juce::roundToInt(l.sidePadding), 10, 48, 48);
    if (localeSelector != nullptr)
        localeSelector->setBounds(page.getWidth() - juce::roundToInt(l.sidePadding) - 120, 10, 120, 48);
    layoutContent();
}

void LoginScreen::paint(juce::Graphics&) {}

void LoginScreen::reportVisibleBackHandlerAfterFrame()
{
    const auto action = mode == LoginEntryMode::signIn ? LoginVisibleBackAction::none
                        : auth.isBusy()                ? LoginVisibleBackAction::disabled
                                                       : LoginVisibleBackAction::signIn;
    if (action == lastReported)
        return;
    lastReported = action;
    // After the frame: the host is never changed while it builds.
    async::FrameScheduler::current().callAfterNextFrame([weak = std::weak_ptr<bool>(alive), this, action] {
        if (weak.expired() || ! onVisibleBackHandlerChanged)
            return;
        onVisibleBackHandlerChanged(visibleBackHandler(action));
    });
}

std::optional<LoginScreen::BackHandler> LoginScreen::visibleBackHandler(LoginVisibleBackAction action)
{
    switch (action)
    {
        case LoginVisibleBackAction::none: return std::nullopt;
        case LoginVisibleBackAction::disabled: return BackHandler([] {});
        case LoginVisibleBackAction::signIn:
            return BackHandler([weak = std::weak_ptr<bool>(alive), this] {
                if (! weak.expired())
                    switchMode(LoginEntryMode::signIn);
            });
    }
    return std::nullopt;
}

void LoginScreen::switchMode(LoginEntryMode next)
{
    if (next == mode)
        return;
    removeKeyboardFocus();
    if (onModeChanged)
        onModeChanged(next);
    beginModeSwitch();
    mode = next;
    termsAccepted = false;
    marketingAccepted = false;
    clearSignInErrors();
    clearRegisterErrors();
    build();
}

void LoginScreen::beginModeSwitch()
{
    outgoingMode.reset();
    if (ui::MediaSettings::animationsDisabled() || viewport->getWidth() <= 0 || viewport->getHeight() <= 0)
    {
        modeSwitch.setValue(1.0f);
        applyModeSwitch(1.0f);
        return;
    }
    outgoingMode = std::make_unique<OutgoingMode>(viewport->createComponentSnapshot(viewport->getLocalBounds()));
    scaffold->getBody().addAndMakeVisible(*outgoingMode);
    outgoingMode->setBounds(viewport->getBounds());
    modeSwitch.setValue(0.0f);
    modeSwitch.animateTo(1.0f, modeSwitchMs, ui::Curves::linear);
}

void LoginScreen::applyModeSwitch(float progress)
{
    // Each side has its own curve: the incoming one eases out, the outgoing
    // one runs backwards easing in.
    const float slide = 0.05f * currentLayout().contentWidth;
    const float incoming = ui::Curves::easeOutCubic.transform(progress);
    content->setAlpha(incoming);
    content->setTransform(incoming >= 1.0f ? juce::AffineTransform() : juce::AffineTransform::translation(slide * (1.0f - incoming), 0.0f));
    if (outgoingMode == nullptr)
        return;
    if (progress >= 1.0f)
    {
        outgoingMode.reset();
        return;
    }
    const float outgoing = ui::Curves::easeInCubic.transform(1.0f - progress);
    outgoingMode->show(outgoing, slide * (1.0f - outgoing));
}

void LoginScreen::clearSignInErrors()
{
    messages.identifier.reset();
    messages.password.reset();
    messages.general.reset();
}

void LoginScreen::clearRegisterErrors()
{
    messages.email.reset();
    messages.code.reset();
    messages.registerPassword.reset();
    messages.confirmation.reset();
    messages.registerGeneral.reset();
    messages.notice.reset();
}

void LoginScreen::removeKeyboardFocus()
{
    if (auto* focused = juce::Component::getCurrentlyFocusedComponent(); focused != nullptr && isParentOf(focused))
        focused->giveAwayKeyboardFocus();
}

void LoginScreen::setGeneralMessageOfMode(const std::string& text)
{
    if (mode == LoginEntryMode::createAccount)
    {
        messages.registerGeneral = text;
        messages.notice.reset();
    }
    else
        messages.general = text;
    build();
}

void LoginScreen::showSnack(const juce::String& text)
{
    // Shown as given: this message is not looked up.
    auto content = std::make_unique<ui::KitText>(text, ui::messageTextStyle(sign_in_look::text));
    if (auto* messenger = ui::ScaffoldMessenger::of(*this))
        messenger->showSnackBar(widgets::buildAppSnackBar(std::move(content), this));
}

void LoginScreen::run(async::Task<> task)
{
    // Finished tasks are dropped; each one handles its own failures.
    std::erase_if(running, [](const async::Task<>& t) { return t.isDone(); });
    running.push_back(std::move(task));
}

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
        if (auth.signedInUser().has_value())
            co_return;
        messages.general = *confirmationMessage;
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
    inputs.isValidEmail = [](const std::string& email) { return isLikelyEmail(email); };
    co_await showForgotPasswordSheet(*this, auth, services, std::move(inputs));
}

async::Task<> LoginScreen::openEmailVerificationFlow()
{
    co_await showEmailVerificationSheet(*this, auth, services, lowerTrimmed(identifierText), passwordText);
}

bool LoginScreen::validateCreateAccountStep(bool requireCode)
{
    messages.email = isLikelyEmail(identifierText) ? std::nullopt : std::optional<std::string>("Please enter a valid email address.");
    messages.code = requireCode && isBlank(codeText) ? std::optional<std::string>("Please enter the confirmation code.") : std::nullopt;
    const auto issues = PasswordPolicy::validateIssues(passwordText);
    messages.registerPassword.reset();
    if (! issues.empty())
    {
        std::string joined;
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

async::Task<> LoginScreen::submitRegister()
{
    return createAccountStep(isAwaitingCreateAccountCode());
}

async::Task<> LoginScreen::createAccountStep(bool awaiting)
{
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
        co_await users.stageSignupConsents(staged);
    }
    catch (const AuthEmailConfirmationRequiredException&)
    {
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
        if (weak.expired() || auth.signedInUser().has_value())
            co_return;
        startConfirmationCodeCountdown();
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
    startConfirmationCodeCountdown();
    messages.registerGeneral.reset();
    messages.notice = "Confirmation code sent!";
    build();
}

void LoginScreen::startConfirmationCodeCountdown()
{
    if (countdownTimer.has_value())
        async::Scheduler::current().cancelTimer(*countdownTimer);
    countdownStart = services.currentTime();
    countdownTimer = async::Scheduler::current().postAfter(std::chrono::seconds(1), [weak = std::weak_ptr<bool>(alive), this] {
        if (! weak.expired())
            countdownTick();
    });
}

void LoginScreen::countdownTick()
{
    countdownTimer.reset();
    const bool over = ! countdownStart.has_value() || services.currentTime() - *countdownStart > codeLifetime;
    if (! over)
        countdownTimer = async::Scheduler::current().postAfter(std::chrono::seconds(1), [weak = std::weak_ptr<bool>(alive), this] {
            if (! weak.expired())
                countdownTick();
        });
    build();
}

async::Task<> LoginScreen::openLegalUrl(std::string path)
{
    const std::weak_ptr<bool> weak = alive;
    const auto url = services.legalPageUrl(path);
    const bool opened = ! url.empty() && co_await services.launcher().launch(url);
    if (! opened && ! weak.expired())
        showSnack("Could not open this link right now.");
}

async::Task<> LoginScreen::submitSocialProvider(AuthProviderType provider)
{
    switch (provider)
    {
        case AuthProviderType::google: co_await submitSocial([](AuthService& a) { return a.signInWithGoogle(); }); break;
        case AuthProviderType::apple: co_await submitSocial([](AuthService& a) { return a.signInWithApple(); }); break;
        case AuthProviderType::kakao: co_await submitSocial([](AuthService& a) { return a.signInWithKakao(); }); break;
        case AuthProviderType::email: break;
    }
}

async::Task<> LoginScreen::submitSocial(SocialOperation operation)
{
    const std::weak_ptr<bool> weak = alive;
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
        conflict = e;
    }
    catch (const std::exception& e)
    {
        failure = normalizeError(e.what());
    }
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

async::Task<> LoginScreen::showSocialConflictGuidance(AuthSocialAccountConflictException conflict)
{
    const std::weak_ptr<bool> weak = alive;
    const auto guidance = SocialConflictGuidance::from(conflict, auth.currentUser());
    const auto choice = co_await showSocialConflictSheet(*this, guidance);
    if (weak.expired() || ! choice.has_value())
        co_return;
    switch (*choice)
    {
        case SocialConflictChoice::primary:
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
            mode = LoginEntryMode::signIn;
            identifierText = guidance.email;
            passwordText.clear();
            build();
            co_await openForgotPasswordFlow();
            break;
    }
}

} // namespace tramelo

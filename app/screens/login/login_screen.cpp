/*
 * Sets up the signed-out page, switches it between its sign-in and create-account sides, and tells
 * the host which Back action applies. State lives in members such as the mode, the typed texts and
 * the messages; code that changes them calls build() afterwards. A mode change has a fixed order:
 * picture the old side, set the mode, clear what belonged to it, then build, while one animation
 * value drives both the incoming content and the outgoing picture. Work that can outlive the
 * screen, such as a report to the host, holds a weak reference to alive and stops once that has
 * expired.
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
#include "embedding/common/required_services.h"

#include <cmath>
#include <cstdio>

namespace tramelo
{
using namespace login_screen_parts;

LoginPageLayout LoginPageLayout::compute(LoginEntryMode mode, float width, float height, float windowHeight, float keyboard)
{
    LoginPageLayout l;
    l.sidePadding = width >= 720.0f ? 24.0f : 18.0f;
    // The lower limit wins on narrow pages: at a width of 320 the content is 288 wide, not 272,
    // which leaves 16 at each side.
    l.contentWidth = juce::jlimit(288.0f, 348.0f, width - 48.0f);
    l.topSpace = mode == LoginEntryMode::createAccount ? juce::jlimit(96.0f, 154.0f, height * 0.17f)
                                                       : std::max(96.0f, windowHeight * 0.5f - 258.5f);
    l.minContentHeight = std::max(0.0f, height - keyboard);
    return l;
}

// A picture of the side that is leaving, fading and sliding away over the page.
class LoginScreen::OutgoingMode final : public juce::Component
{
public:
    // The picture lies over the live page, so it lets clicks through to the side that is coming
    // in.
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

// The views must exist before the first build(), and the page's children are added before the page
// is moved into the scaffold. The subscriptions come after both, so a notification finds a
// finished screen.
LoginScreen::LoginScreen(AuthService& authToUse, AppUserService& appUserToUse, AuthScreenServices servicesToUse, LoginEntryMode initial,
                         std::function<void(LoginEntryMode)> modeChanged, std::function<void(std::optional<BackHandler>)> backChanged)
    : auth(authToUse), appUser(appUserToUse), services(std::move(servicesToUse)), initialMode(initial), mode(initial),
      onModeChanged(std::move(modeChanged)), onVisibleBackHandlerChanged(std::move(backChanged))
{
    // Both callbacks are called later without a null test, one of them even in the destructor.
    requireServices("The sign-in screen", {
        { onModeChanged != nullptr, "onModeChanged" },
        { onVisibleBackHandlerChanged != nullptr, "onVisibleBackHandlerChanged" },
    });
    using namespace widgets;
    auto column = std::make_unique<Content>();
    // The raw pointer is taken before the move, which leaves column empty.
    content = column.get();
    auto page = sign_in_look::scrolledPage(std::move(column), viewport);

    makeSignInViews();
    makeCreateAccountViews();

    // Over the page.
    backButton = std::make_unique<TrameloAuthBackCircleButton>(nullptr);
    // addChildComponent, unlike addAndMakeVisible, leaves the button hidden at first.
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

    // A value of 1 means that no switch is under way, so the first side shows without a
    // transition. It is set before onValue is attached and so cannot reach applyModeSwitch here.
    modeSwitch.setValue(1.0f);
    modeSwitch.onValue = [this](float progress) { applyModeSwitch(progress); };
    modeSwitch.onDone = [this] { applyModeSwitch(1.0f); };

    authSubscription = auth.listen([this] { build(); });
    // A language chosen here or anywhere shows at once; typed text and the
    // mode stay.
    if (services.localeProvider != nullptr)
        localeSubscription = services.localeProvider->listen([this] {
            // Translated texts can need other heights, so the layout is run again after the
            // rebuild.
            ui::retranslateTree(*this);
            build();
            resized();
        });
    build();
}

LoginScreen::~LoginScreen()
{
    *alive = false;
    // From here on every weak reference to alive has expired, unless a strong copy is held
    // elsewhere, and callbacks still queued return without touching the screen.
    alive.reset();
    if (countdownTimer.has_value())
        async::Scheduler::current().cancelTimer(*countdownTimer);
    // The host is told to drop its Back handler while the members the call needs still exist.
    onVisibleBackHandlerChanged(std::nullopt);
    // The trailing views are owned here, not by their rows.
    emailRow->setTrailing(nullptr);
    registerPasswordRow->setTrailing(nullptr);
    confirmRow->setTrailing(nullptr);
}

void LoginScreen::setInitialMode(LoginEntryMode requested)
{
    // The host's mode is taken over only if it differs from both its last request and the mode
    // shown. If the host started with createAccount and the user has gone to signIn, a repeated
    // createAccount changes nothing. The host is not notified, as the request came from it.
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

std::string LoginScreen::languageCode() const
{
    return services.locale().languageCode;
}

LoginPageLayout LoginScreen::currentLayout() const
{
    const float keyboard = ui::MediaSettings::current().keyboardBottomInset;
    const auto* top = getTopLevelComponent();
    // A component without a parent is its own top-level component, so the screen's own height
    // serves until it is in a window.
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
        // A row seen for the first time gets an empty entry, so an empty text is not written to
        // it.
        auto& synced = syncedTexts[&row];
        if (synced == text)
            return;
        synced = text;
        // The row the user typed in already holds the text and is left alone; the row of the other
        // mode that shares the text receives it.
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

void LoginScreen::resized()
{
    // The scaffold is sized first because the page's bounds are read from it below.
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
    // Only changes are reported. lastReported starts as none, so a screen that opens on sign-in
    // reports nothing, and it is updated at once, so further builds in the same frame do not queue
    // the same report again.
    if (action == lastReported)
        return;
    lastReported = action;
    // After the frame: the host is never changed while it builds.
    async::FrameScheduler::current().callAfterNextFrame([weak = std::weak_ptr<bool>(alive), this, action] {
        if (weak.expired())
            return;
        onVisibleBackHandlerChanged(visibleBackHandler(action));
    });
}

std::optional<LoginScreen::BackHandler> LoginScreen::visibleBackHandler(LoginVisibleBackAction action)
{
    switch (action)
    {
        case LoginVisibleBackAction::none: return std::nullopt;
        // A busy session still gets a handler, one that does nothing; nullopt would tell the host
        // that there is no Back action.
        case LoginVisibleBackAction::disabled: return BackHandler([] {});
        case LoginVisibleBackAction::signIn:
            // The host may keep this handler longer than the screen lives, hence the check before
            // the call.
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
    // The side shown now is pictured, and the mode set, before the host hears
    // of it: a host that builds this screen again at once with the new mode
    // must find it current, not take it over a second time.
    beginModeSwitch();
    mode = next;
    onModeChanged(next);
    // Consents do not survive a switch and must be given again on return, while the typed texts
    // stay because both modes share them.
    termsAccepted = false;
    marketingAccepted = false;
    clearSignInErrors();
    clearRegisterErrors();
    build();
}

// Must run before the mode changes and build() runs, since it pictures the viewport as it stands.
void LoginScreen::beginModeSwitch()
{
    // A switch that starts during another one drops the earlier picture.
    outgoingMode.reset();
    if (ui::MediaSettings::animationsDisabled() || viewport->getWidth() <= 0 || viewport->getHeight() <= 0)
    {
        // With reduced motion, or before the viewport has a size to picture, the switch jumps to
        // its end; the direct call also clears any fade or offset left by an interrupted switch.
        modeSwitch.setValue(1.0f);
        applyModeSwitch(1.0f);
        return;
    }
    outgoingMode = std::make_unique<OutgoingMode>(viewport->createComponentSnapshot(viewport->getLocalBounds()));
    scaffold->getBody().addAndMakeVisible(*outgoingMode);
    outgoingMode->setBounds(viewport->getBounds());
    modeSwitch.setValue(0.0f);
    // The value runs linearly because applyModeSwitch applies a separate curve for each side.
    modeSwitch.animateTo(1.0f, modeSwitchMs, ui::Curves::linear);
}

// With content 342 wide the slide is 17.1. At progress 0 the new side is transparent and 17.1 to
// the right, with the picture opaque in its place; towards 1 the new side reaches its place as the
// picture fades out and moves 17.1 to the right.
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
    // The picture is released at the end, which is also what makes isSwitchingMode() false again.
    if (progress >= 1.0f)
    {
        outgoingMode.reset();
        return;
    }
    const float outgoing = ui::Curves::easeInCubic.transform(1.0f - progress);
    outgoingMode->show(outgoing, slide * (1.0f - outgoing));
}

// Only the stored messages are reset; setInitialMode and switchMode call build() afterwards.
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
    // Focus held by a component outside this screen is left alone.
    if (auto* focused = juce::Component::getCurrentlyFocusedComponent(); focused != nullptr && isParentOf(focused))
        focused->giveAwayKeyboardFocus();
}

void LoginScreen::setGeneralMessageOfMode(const std::string& text)
{
    // The mode is read when the message arrives, so a result that comes after a switch appears on
    // the side now shown. On the create-account side it replaces the notice.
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
    // Shown as given: callers translate it.
    auto content = std::make_unique<ui::KitText>(text, ui::messageTextStyle(sign_in_look::text));
    // Without a messenger above this screen the text is dropped silently.
    if (auto* messenger = ui::ScaffoldMessenger::of(*this))
        messenger->showSnackBar(widgets::buildAppSnackBar(std::move(content), this));
}

void LoginScreen::run(async::Task<> task)
{
    // Finished tasks are dropped; each one handles its own failures.
    std::erase_if(running, [](const async::Task<>& t) { return t.isDone(); });
    // The vector owns the task for as long as it runs; a finished one stays until the next call to
    // run() removes it.
    running.push_back(std::move(task));
}

} // namespace tramelo

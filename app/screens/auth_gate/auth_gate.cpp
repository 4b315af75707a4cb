/*
 * Decides which screen a session sees, from splash and sign-in through loading and profile
 * completion to the signed-in shell, and moves between them. A change in the auth or user service
 * calls rebuild, which reads the services into plain inputs, turns them into a decision and then
 * updates the current screen or builds the next one. The decision's display key tells whether the
 * screen stays or a transition runs. After the frame, afterFrame reports the stage and stores it
 * as lastStage, which the next decision reads.
 */
#include "app/screens/auth_gate/auth_gate.h"

#include "app/config/app_api_config.h"
#include "app/core/text_units.h"
#include "app/main/tramelo_theme.h"
#include "app/screens/auth_gate/required_profile_completion_gate.h"
#include "app/screens/login/login_screen.h"
#include "app/screens/signed_in_shell/signed_in_shell.h"
#include "app/widgets/tramelo_auth_page_scaffold.h"
#include "app/ui/tr.h"
#include "embedding/async/frame_scheduler.h"
#include "embedding/common/required_services.h"

namespace tramelo
{
namespace
{
// The status panels stand on the sign-in pages' landscape, as the pages before and after them do.
std::unique_ptr<juce::Component> onSignInBackground(std::unique_ptr<AuthGateStatusPanel> panel, const AuthScreenServices& screens)
{
    // The scaffold takes ownership of the panel, so the raw pointer buildScreen keeps is good only
    // while that scaffold is the current screen.
    return std::make_unique<widgets::TrameloAuthPageScaffold>(std::move(panel), std::nullopt, screens.displaySize);
}

// The title and message of the status panel a decision shows, in English.
std::pair<juce::String, juce::String> statusPanelTexts(const AuthGateDecision& decision)
{
    // Tested before the flags because this key comes with the profile_loading stage, whose texts
    // would otherwise depend on isCheckingSignIn.
    if (decision.displayKey == AuthGate::loginLoadingShell)
        return { "Loading your account", "Checking your sign-in..." };
    const char* title = decision.isFinishing ? "Finishing setup" : "Loading your account";
    const char* message = decision.isFinishing ? (decision.isLoading ? "Almost there..." : "Preparing your account...")
                                               : (decision.isCheckingSignIn ? "Checking your sign-in..." : "We are getting everything ready for you.");
    return { title, message };
}

// Shared by buildScreen and updateScreenInPlace, so both agree on which decisions a panel can
// serve.
bool showsStatusPanel(const AuthGateDecision& decision)
{
    return decision.displayKey == AuthGate::loginLoadingShell || decision.stage == "profile_loading" || decision.stage == "pending_signup_sync";
}
} // namespace

// The size is fixed for the panel's life. Going from compact to full size changes the display key,
// which builds a new panel.
AuthGateStatusPanel::AuthGateStatusPanel(juce::String titleToShow, juce::String messageToShow, bool isCompact)
    : title(std::move(titleToShow)), message(std::move(messageToShow)), compact(isCompact)
{
    ring.setActive(true);
}

// Compares and stores the English texts; translation happens when they are read for painting. A
// rebuild that brings the same texts causes no repaint.
void AuthGateStatusPanel::setTexts(juce::String titleToShow, juce::String messageToShow)
{
    if (title == titleToShow && message == messageToShow)
        return;
    title = std::move(titleToShow);
    message = std::move(messageToShow);
    repaint();
}

juce::String AuthGateStatusPanel::getTitle() const
{
    return ui::tr(title);
}

juce::String AuthGateStatusPanel::getMessage() const
{
    return ui::tr(message);
}

void AuthGateStatusPanel::paint(juce::Graphics& g)
{
    const float scale = compact ? 0.85f : 1.0f;
    const float ringSize = 36.0f * scale;
    const float titleHeight = 24.0f * scale;
    const float messageHeight = 20.0f * scale;
    const float gap = 14.0f * scale;
    // At full size this is 36 + 14 + 24 + 7 + 20 = 101 pixels. The block is centred as a whole and
    // then cut from the top, so the removeFromTop calls must follow the order of this sum.
    const float total = ringSize + gap + titleHeight + gap * 0.5f + messageHeight;
    auto area = getLocalBounds().toFloat().withSizeKeepingCentre(static_cast<float>(getWidth()), total);

    // Indeterminate: the kit's ring turns for as long as the wait lasts.
    const auto ringBounds = area.removeFromTop(ringSize).withSizeKeepingCentre(ringSize, ringSize).reduced(3.0f);
    // The inset of 3 above is not scaled but the stroke is: the size passed is 36 - 6 + 3 = 33 at
    // full size and 30.6 - 6 + 2.55 = 27.15 when compact.
    ring.paint(g, ringBounds.getCentre(), ringBounds.getWidth() + 3.0f * scale, 3.0f * scale, juce::Colours::white.withAlpha(0.85f));

    area.removeFromTop(gap);
    g.setColour(juce::Colours::white);
    g.setFont(juce::Font(20.0f * scale, juce::Font::bold));
    g.drawText(getTitle(), area.removeFromTop(titleHeight), juce::Justification::centred, true);
    area.removeFromTop(gap * 0.5f);
    g.setColour(juce::Colours::white.withAlpha(0.7f));
    g.setFont(juce::Font(15.0f * scale));
    g.drawText(getMessage(), area.removeFromTop(messageHeight), juce::Justification::centred, true);
}

AuthGate::AuthGate(AuthService& authToUse, AppUserService& appUserToUse, std::function<std::string()> apiBaseUrlToUse, StageProbe probeToUse,
                   AuthScreenServices screensToUse, SignedInShellState::Dependencies shellDependenciesToUse)
    : auth(authToUse), appUser(appUserToUse),
      apiBaseUrl(apiBaseUrlToUse ? std::move(apiBaseUrlToUse) : std::function<std::string()>([] { return AppApiConfig::apiBaseUrl(); })),
      probe(std::move(probeToUse)), screens(std::move(screensToUse)),
      shellDependencies(std::move(shellDependenciesToUse)), self(std::make_shared<AuthGate*>(this))
{
    // afterFrame calls the probe without testing it, so it is asked for before anything is built.
    requireServices("The authentication gate", { { static_cast<bool>(probe), "probe" } });
    setOpaque(true);
    transition.onValue = [this](float progress) { layoutTransition(progress); };
    // The leaving screen must live until the animation ends, as layoutTransition still places it
    // on each step.
    transition.onDone = [this] {
        outgoing.reset();
        layoutTransition(1.0f);
    };
    authSubscription = auth.listen([this] { rebuild(); });
    appUserSubscription = appUser.listen([this] { rebuild(); });
    // Builds the first screen. There is none to leave yet, so it appears without a transition.
    rebuild();
}

AuthGate::~AuthGate() = default;

// The first matching test wins, so the order is the priority: a required profile, for example,
// comes before a pending signup sync. The result depends on the arguments alone.
AuthGateDecision AuthGate::decide(const AuthGateInputs& in, const std::optional<std::string>& lastStage)
{
    AuthGateDecision decision;
    // Returns a copy of the decision, so flags have to be set before a return through this helper.
    const auto stage = [&decision](const char* key) {
        decision.stage = key;
        decision.displayKey = key;
        return decision;
    };
    if (in.isInitializing)
        return stage("auth_initializing");
    if (! in.isSignedIn)
        return stage("signed_out");
    if (! in.signedInUser.has_value())
        return stage("signed_out_null_user");
    if (in.isResolvingPostSignIn || ! in.hasLoaded)
    {
        decision.isLoading = in.isResolvingPostSignIn || in.isLoading || ! in.hasLoaded;
        decision.isCheckingSignIn = in.isResolvingPostSignIn;
        // Called for its effect only, so that the display key can still be replaced below. The
        // compact key lasts until afterFrame records profile_loading; a later rebuild that is
        // still waiting gets the plain key and moves to the full-size panel.
        stage("profile_loading");
        // Just signed in from the sign-in screen: the compact loading screen first.
        if (lastStage == "signed_out" || lastStage == "signed_out_null_user")
            decision.displayKey = loginLoadingShell;
        return decision;
    }
    // A finished signup is not enough: with no username, value_or gives an empty string, which is
    // blank, and the form is shown. Without a base URL or a snapshot the form is never asked for.
    const bool needsRequiredProfile = in.hasApiBaseUrl && in.snapshot.has_value()
                                      && (! in.snapshot->isSignupComplete() || isBlank(in.snapshot->username.value_or(std::string())));
    if (needsRequiredProfile)
    {
        decision.isBusy = in.isBusy || in.isLoading;
        return stage("required_profile");
    }
    if (in.hasPendingSignupProfileSync)
    {
        decision.isLoading = in.isLoading;
        decision.isFinishing = true;
        return stage("pending_signup_sync");
    }
    return stage("signed_in_shell");
}

AuthGateInputs AuthGate::readInputs() const
{
    AuthGateInputs inputs;
    inputs.isInitializing = auth.isInitializing();
    inputs.isSignedIn = auth.isSignedIn();
    inputs.signedInUser = auth.signedInUser();
    inputs.isBusy = auth.isBusy();
    inputs.isResolvingPostSignIn = appUser.isResolvingPostSignIn();
    inputs.hasLoaded = appUser.hasLoaded();
    inputs.isLoading = appUser.isLoading();
    inputs.hasPendingSignupProfileSync = appUser.hasPendingSignupProfileSync();
    inputs.snapshot = appUser.snapshot();
    // The URL is asked for on each rebuild, so a changed setting counts from the next one.
    inputs.hasApiBaseUrl = ! isBlank(apiBaseUrl());
    return inputs;
}

std::unique_ptr<juce::Component> AuthGate::buildScreen()
{
    // The old pointer belongs to the screen about to be replaced. It stays null unless a panel is
    // built, which updateScreenInPlace relies on.
    statusPanel = nullptr;
    if (showsStatusPanel(decision))
    {
        auto [title, message] = statusPanelTexts(decision);
        auto panel = std::make_unique<AuthGateStatusPanel>(std::move(title), std::move(message), decision.displayKey == loginLoadingShell);
        statusPanel = panel.get();
        return onSignInBackground(std::move(panel), screens);
    }
    if (decision.stage == "signed_out" || decision.stage == "signed_out_null_user")
        return std::make_unique<LoginScreen>(
            auth, appUser, screens, entryMode, [this](LoginEntryMode mode) { handleSignedOutModeChanged(mode); },
            [weak = std::weak_ptr<AuthGate*>(self)](std::optional<std::function<void()>> handler) {
                // The handler is stored as it comes, so an empty optional replaces an earlier
                // handler.
                if (const auto alive = weak.lock())
                    (*alive)->signedOutBackHandler = std::move(handler);
            });
    if (decision.stage == "required_profile")
    {
        RequiredProfileCompletionGate::Services services;
        services.screens = screens;
        services.apiBaseUrl = apiBaseUrl;
        return std::make_unique<RequiredProfileCompletionGate>(appUser, std::move(services), requiredProfileInputs());
    }
    if (decision.stage == "signed_in_shell")
        return std::make_unique<SignedInShell>(auth, shellDependencies, &appUser);
    // Only auth_initializing is left here.
    return std::make_unique<widgets::TrameloLaunchSplash>();
}

// Called after the decision is renewed and only when the display key is unchanged. False makes
// rebuild replace the screen without a transition, as happens with the splash.
bool AuthGate::updateScreenInPlace()
{
    // The sign-in screen keeps its texts, messages and countdown across the
    // gate's rebuilds; it reads the session itself.
    if (auto* login = dynamic_cast<LoginScreen*>(screen.get()))
    {
        login->setInitialMode(entryMode);
        return true;
    }
    // The profile form keeps what the user typed; it takes the new parameters.
    if (auto* form = dynamic_cast<RequiredProfileCompletionGate*>(screen.get()))
    {
        form->update(requiredProfileInputs());
        return true;
    }
    // A status panel keeps its turning ring; its texts follow the flags.
    if (statusPanel != nullptr && showsStatusPanel(decision))
    {
        auto [title, message] = statusPanelTexts(decision);
        statusPanel->setTexts(std::move(title), std::move(message));
        return true;
    }
    // The shell keeps its tab, pages and entry notices; it follows the session itself.
    return dynamic_cast<SignedInShell*>(screen.get()) != nullptr;
}

RequiredProfileCompletionGate::Inputs AuthGate::requiredProfileInputs()
{
    RequiredProfileCompletionGate::Inputs inputs;
    const auto user = auth.signedInUser();
    if (user.has_value())
        inputs.user = *user;
    // Falls back from the loaded profile to one made from the auth user, then to an empty one.
    inputs.profile = appUser.snapshot().value_or(user.has_value() ? AppUserSnapshot::fromAuthUser(*user) : AppUserSnapshot());
    inputs.isBusy = decision.isBusy;
    inputs.errorText = appUser.lastError();
    // While busy the form gets no back action; the update that follows the end of the work brings
    // it again.
    if (! decision.isBusy)
        inputs.onBack = [weak = std::weak_ptr<AuthGate*>(self)] {
            // The gate holds the task rather than the form, because signing out leads to another
            // screen while the task is still running.
            if (const auto alive = weak.lock())
                (*alive)->requiredProfileBack = (*alive)->handleRequiredProfileBack();
        };
    return inputs;
}

void AuthGate::rebuild()
{
    const auto previousKey = decision.displayKey;
    decision = decide(readInputs(), lastStage);
    if (screen != nullptr && previousKey == decision.displayKey && updateScreenInPlace())
    {
        // The stage is captured by value, since another rebuild may change the decision before the
        // frame comes. The weak pointer turns the call into nothing once the gate is gone.
        async::FrameScheduler::current().callAfterNextFrame([weak = std::weak_ptr<AuthGate*>(self), stage = decision.stage] {
            if (const auto alive = weak.lock())
                (*alive)->afterFrame(stage);
        });
        return;
    }
    auto next = buildScreen();
    addAndMakeVisible(*next);
    const bool changesScreen = screen != nullptr && previousKey != decision.displayKey;
    // If a transition is still running, its leaving screen is destroyed here at once and the
    // half-arrived one becomes the leaving one.
    if (changesScreen)
    {
        // The leaving screen fades and slides out while the new one comes in.
        outgoing = std::move(screen);
        screen = std::move(next);
        transition.setValue(0.0f);
        // Places the new screen at its transparent, shifted start, so it is not seen at full
        // strength before the first animation step.
        layoutTransition(0.0f);
        transition.animateTo(1.0f, transitionMs, ui::Curves::linear);
    }
    else
    {
        // The same screen is updated in place.
        screen = std::move(next);
        // Keeps the progress of a running transition, so a replaced screen does not jump to its
        // end position.
        layoutTransition(transition.isAnimating() ? transition.value() : 1.0f);
    }
    repaint();

    // One stage record per build, after its frame.
    async::FrameScheduler::current().callAfterNextFrame([weak = std::weak_ptr<AuthGate*>(self), stage = decision.stage] {
        if (const auto alive = weak.lock())
            (*alive)->afterFrame(stage);
    });
}

void AuthGate::afterFrame(const std::string& stage)
{
    probe(stage);
    // Stored before the rebuild below, whose decision reads it.
    lastStage = stage;
    // The next sign-out opens the sign-in side.
    if (stage == "signed_in_shell" && entryMode != LoginEntryMode::signIn)
    {
        // The mode now equals signIn, so the afterFrame that follows this rebuild does not start
        // another.
        entryMode = LoginEntryMode::signIn;
        rebuild();
    }
}

void AuthGate::handleSignedOutModeChanged(LoginEntryMode mode)
{
    if (mode == entryMode)
        return;
    entryMode = mode;
    rebuild();
}

async::Task<> AuthGate::handleRequiredProfileBack()
{
    const auto user = auth.signedInUser();
    // Set before signing out, because the sign-in screen takes its mode when it is built. Email
    // users return to account creation, others to sign-in.
    entryMode = user.has_value() && user->provider == AuthProviderType::email ? LoginEntryMode::createAccount : LoginEntryMode::signIn;
    rebuild();
    co_await auth.signOut();
}

void AuthGate::paint(juce::Graphics& g)
{
    // The gate is opaque and must fill its whole area; this colour shows through while screens
    // fade.
    g.fillAll(TrameloTheme::pageBackground);
}

void AuthGate::layoutTransition(float progress)
{
    // Each screen's own value: the incoming one eases out (cubic), the leaving
    // one runs backwards easing in (cubic). From a value, the fade eases out
    // and the slide comes in from 8 % of the width to the right.
    const auto place = [this](juce::Component& view, float value) {
        // At a width of 400 a value of 0 gives 32 pixels to the right, and a value of 1 gives
        // none. The value arrives already eased, so the slide is eased twice.
        const float offset = 0.08f * (1.0f - ui::Curves::easeOutCubic.transform(value)) * static_cast<float>(getWidth());
        view.setBounds(getLocalBounds().translated(juce::roundToInt(offset), 0));
        view.setAlpha(ui::Curves::easeOut.transform(value));
    };
    if (screen != nullptr)
        place(*screen, ui::Curves::easeOutCubic.transform(progress));
    if (outgoing != nullptr)
        place(*outgoing, ui::Curves::easeInCubic.transform(1.0f - progress));
}

void AuthGate::resized()
{
    // Bounds follow from the progress, so resizing during a transition keeps its place.
    layoutTransition(transition.isAnimating() ? transition.value() : 1.0f);
}

} // namespace tramelo

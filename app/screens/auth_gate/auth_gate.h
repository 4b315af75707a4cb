#pragma once

// The root application's home: decides from the session and the app profile
// which screen fills the window (launch splash, sign-in, profile loading,
// required profile, finishing set-up or the signed-in shell), records each
// decision as a named stage after its frame, keeps the sign-in screen's entry
// mode, and owns the required-profile form's back action. It rebuilds on every
// notification of either service. Message thread only.

#include "app/helpers/sign_in/auth_service.h"
#include "app/providers/app_user_service.h"
#include "app/screens/auth_gate/auth_screen_services.h"
#include "app/screens/auth_gate/required_profile_completion_gate.h"
#include "app/screens/signed_in_shell/signed_in_shell_state.h"
#include "app/ui/animation_controller.h"
#include "app/widgets/kit_progress_ring.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace tramelo
{

enum class LoginEntryMode
{
    signIn,
    createAccount,
};

// What the decision reads of the two services.
struct AuthGateInputs
{
    bool isInitializing = false;
    bool isSignedIn = false;
    std::optional<AuthUserProfile> signedInUser;
    bool isBusy = false;
    bool isResolvingPostSignIn = false;
    bool hasLoaded = false;
    bool isLoading = false;
    bool hasPendingSignupProfileSync = false;
    std::optional<AppUserSnapshot> snapshot;
    bool hasApiBaseUrl = true;
};

struct AuthGateDecision
{
    std::string stage;      // written to the start-up probe
    std::string displayKey; // the stage, or "login_loading_shell"
    // The completion gate's flags (stages "profile_loading" and "pending_signup_sync").
    bool isLoading = false;
    bool isCheckingSignIn = false;
    bool isFinishing = false;
    // The required-profile form's busy flag; it has no back action while busy.
    bool isBusy = false;

    bool operator==(const AuthGateDecision&) const = default;
};

// A centred column: a turning progress ring, the title in bold and the message.
// It holds the English texts and translates them as it paints: the stored
// language often lands while it shows.
class AuthGateStatusPanel final : public juce::Component
{
public:
    AuthGateStatusPanel(juce::String title, juce::String message, bool compact);
    void setTexts(juce::String title, juce::String message);
    void paint(juce::Graphics& g) override;

    // The texts as shown, in the language in force.
    juce::String getTitle() const;
    juce::String getMessage() const;
    bool isCompact() const noexcept { return compact; }
    bool isRingTurning() const noexcept { return ring.isSpinning(); }

private:
    juce::String title;
    juce::String message;
    bool compact;
    widgets::KitProgressRing ring { *this };
};

class AuthGate final : public juce::Component
{
public:
    using StageProbe = std::function<void(std::string_view stage)>;

    static constexpr const char* loginLoadingShell = "login_loading_shell";
    static constexpr int transitionMs = 320;

    // An empty apiBaseUrl reads the build's backend address. The probe hears
    // every stage after its frame; it is required (std::invalid_argument
    // without it), since those stages are the record of a start-up that stuck.
    AuthGate(AuthService& auth, AppUserService& appUser, std::function<std::string()> apiBaseUrl, StageProbe probe,
             AuthScreenServices screens = {}, SignedInShellState::Dependencies shellDependencies = {});
    ~AuthGate() override;

    // First match wins; lastStage is the stage recorded after the last frame.
    static AuthGateDecision decide(const AuthGateInputs& inputs, const std::optional<std::string>& lastStage);

    const AuthGateDecision& getDecision() const noexcept { return decision; }
    const std::optional<std::string>& getLastStage() const noexcept { return lastStage; }
    LoginEntryMode getEntryMode() const noexcept { return entryMode; }
    juce::Component* getScreen() const noexcept { return screen.get(); }
    // The screen that is leaving during a change of screen, or null.
    juce::Component* getOutgoingScreen() const noexcept { return outgoing.get(); }

    // The sign-in screen reports its side.
    void handleSignedOutModeChanged(LoginEntryMode mode);
    // The required-profile form's back action: an e-mail user returns to the
    // create-account side, any other to the sign-in side.
    async::Task<> handleRequiredProfileBack();
    // The back action the sign-in screen shows now; none in sign-in mode.
    const std::optional<std::function<void()>>& getSignedOutBackHandler() const noexcept { return signedOutBackHandler; }

    void paint(juce::Graphics& g) override;
    void resized() override;

private:
    void rebuild();
    AuthGateInputs readInputs() const;
    RequiredProfileCompletionGate::Inputs requiredProfileInputs();
    std::unique_ptr<juce::Component> buildScreen();
    // Updates the shown screen in place when it keeps state of its own.
    bool updateScreenInPlace();
    void afterFrame(const std::string& stage);
    // Places both screens for the change's progress (0: just started, 1: done).
    void layoutTransition(float progress);

    AuthService& auth;
    AppUserService& appUser;
    std::function<std::string()> apiBaseUrl;
    StageProbe probe;
    AuthScreenServices screens;
    // Each new signed-in shell gets these (its own change callback aside).
    SignedInShellState::Dependencies shellDependencies;
    std::optional<std::function<void()>> signedOutBackHandler;
    async::Task<> requiredProfileBack;
    AuthGateDecision decision;
    std::optional<std::string> lastStage;
    LoginEntryMode entryMode = LoginEntryMode::signIn;
    std::unique_ptr<juce::Component> screen;
    // The status panel inside the shown screen, when it shows one.
    AuthGateStatusPanel* statusPanel = nullptr;
    std::unique_ptr<juce::Component> outgoing;
    ui::AnimationController transition;
    ui::ChangeNotifier::Subscription authSubscription;
    ui::ChangeNotifier::Subscription appUserSubscription;
    // Frame callbacks hold it weakly: a gate that is gone is left alone.
    std::shared_ptr<AuthGate*> self;
};

} // namespace tramelo

#pragma once

#include "app/screens/login/login_screen.h"
#include "app/ui/kit_text.h"
#include "app/ui/media_settings.h"
#include "app/ui/navigator.h"
#include "app/ui/scaffold_messenger.h"
#include "app/ui/typeface_setup.h"
#include "tests/app/helpers/sign_in/account_test_fixture.h"

namespace tramelo::testing
{

// A launcher that records what it was asked to open and answers as told.
class RecordingUrlLauncher final : public UrlLauncher
{
public:
    async::Task<bool> launch(std::string url) override
    {
        opened.push_back(url);
        if (onLaunch)
            return onLaunch(url);
        return async::Task<bool>::completed(answer);
    }

    std::vector<std::string> opened;
    bool answer = true;
    std::function<async::Task<bool>(const std::string&)> onLaunch;
};

// A signed-out application root around a LoginScreen: messenger, navigator,
// the two services on scripted HTTP (or the local backend), fake time, a
// wall clock that follows it and reduced motion.
class LoginScreenTest : public AccountTest
{
protected:
    void SetUp() override
    {
        AccountTest::SetUp();
        ui::TypefaceSetup::install();
        media = std::make_unique<ui::ScopedMediaSettings>(ui::MediaSettings::withReducedMotion(true));
        navigator.setHome(&home);
        messenger.setPage(&navigator);
        messenger.setBounds(0, 0, 1200, 900);
    }

    void TearDown() override
    {
        // Routes and notices go while the message manager still exists.
        while (navigator.getNumRoutes() > 0 && navigator.back())
            settle();
        messenger.hideCurrentSnackBar();
        settle();
        screen.reset();
        appUser.reset();
        auth.reset();
        media.reset();
        AccountTest::TearDown();
    }

    void startServices(const std::string& baseUrl = "https://api.example.test/prod")
    {
        base = baseUrl;
        auto dependencies = authDependencies([this] { return base; });
        dependencies.socialSignIn = socialClient;
        auth = AuthService::create(std::move(dependencies));
        ASSERT_TRUE(runUntil([&] { return ! auth->isInitializing(); }));
        auto appDependencies = testing::appUserTestDoubles();
        appDependencies.preferences = preferences;
        appDependencies.http = http;
        appDependencies.apiBaseUrl = [this] { return base; };
        appDependencies.now = [this] { return clockNow(); };
        appUser = std::make_shared<AppUserService>(std::move(appDependencies));
        appUser->bindAuth(*auth);
    }

    void showScreen(LoginEntryMode mode = LoginEntryMode::signIn, int width = 1200, int height = 900)
    {
        AuthScreenServices services;
        services.urlLauncher = launcher;
        services.legalSiteUrl = [] { return std::string("https://legal.example.test/"); };
        services.now = [this] { return clockNow(); };
        services.displaySize = [] { return std::optional<juce::Point<float>>(); };
        services.localeProvider = localeProvider;
        screen = std::make_unique<LoginScreen>(
            *auth, *appUser, services, mode, [this](LoginEntryMode m) { modeChanges.push_back(m); },
            [this](std::optional<LoginScreen::BackHandler> handler) {
                backReports.push_back(handler.has_value());
                backHandler = std::move(handler);
            });
        home.addAndMakeVisible(*screen);
        messenger.setBounds(0, 0, width, height);
        home.setBounds(0, 0, width, height);
        screen->setBounds(0, 0, width, height);
        frame();
    }

    void frame()
    {
        frames.renderFrame();
        settle();
    }

    // Types as a user does: through the field's input filter; the field
    // reports the change in a later message.
    void type(widgets::TrameloGlassTextFieldRow& row, const juce::String& text)
    {
        row.getEditor().selectAll();
        row.getEditor().insertTextAtCaret(text);
        settle();
    }

    // A tap at the component's centre.
    static void tap(juce::Component& c)
    {
        const auto centre = c.getLocalBounds().getCentre().toFloat();
        const auto now = juce::Time::getCurrentTime();
        const juce::MouseEvent e(juce::Desktop::getInstance().getMainMouseSource(), centre, {}, juce::MouseInputSource::defaultPressure, 0.0f,
                                 0.0f, 0.0f, 0.0f, &c, &c, now, centre, now, 1, false);
        c.mouseUp(e);
    }

    // Lets fake time pass, firing what falls due on the way.
    void passTime(std::chrono::milliseconds duration)
    {
        runUntil([] { return false; }, duration);
    }

    // The texts of the notice shown now, joined.
    juce::String snackText() const
    {
        juce::String all;
        const std::function<void(const juce::Component&)> collect = [&](const juce::Component& c) {
            if (auto* text = dynamic_cast<const ui::KitText*>(&c))
                all << text->getText() << "\n";
            for (auto* child : c.getChildren())
                collect(*child);
        };
        if (auto* content = messenger.getCurrentContent())
            collect(*content);
        return all;
    }

    std::string base;
    std::shared_ptr<NativeSocialSignInClient> socialClient = std::make_shared<NativeSocialSignInClient>();
    std::shared_ptr<MemoryAppUserPreferences> preferences = std::make_shared<MemoryAppUserPreferences>();
    std::shared_ptr<RecordingUrlLauncher> launcher = std::make_shared<RecordingUrlLauncher>();
    std::shared_ptr<AuthService> auth;
    std::shared_ptr<AppUserService> appUser;
    std::unique_ptr<ui::ScopedMediaSettings> media;
    // Given to the screen when set: its language selector and language changes.
    LocaleProvider* localeProvider = nullptr;
    juce::Component home;
    ui::Navigator navigator;
    ui::ScaffoldMessenger messenger;
    std::unique_ptr<LoginScreen> screen;
    std::vector<LoginEntryMode> modeChanges;
    std::vector<bool> backReports;
    std::optional<LoginScreen::BackHandler> backHandler;
};

} // namespace tramelo::testing

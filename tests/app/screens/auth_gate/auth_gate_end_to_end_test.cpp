// From sign-up to the signed-in shell against the real local backend program.

#include "app/screens/auth_gate/auth_gate.h"

#include "app/models/auth_session_document.h"
#include "tests/app/helpers/sign_in/account_test_fixture.h"
#include "tests/app/screens/auth_gate/stage_recorder.h"
#include "tests/support/build_paths.h"

#include <juce_core/juce_core.h>

namespace tramelo
{
namespace
{
// Searched for in the backend's files at the end of the test, so it has to be a string that would
// not turn up there by chance.
const std::string e2ePassword = "Sup3r-secret!";
const std::string e2eEmail = "river@example.com";

// The program, started on a free port and stopped by its pid.
class BackendProgram
{
public:
    // Blocks until the program has written its first line, so a caller can connect as soon as the
    // object exists. If the program does not start, both strings stay empty, and the caller's
    // check of firstLine reports it.
    explicit BackendProgram(const std::filesystem::path& dataDir)
    {
        const juce::StringArray arguments { testing::localBackendPath(), "--data-dir", dataDir.string(), "--port", "0" };
        if (! process.start(arguments, juce::ChildProcess::wantStdOut))
            return;
        // The first line names the address, once connections are accepted.
        std::string line;
        char c = 0;
        // One byte per read, so nothing after the newline is taken from the pipe. The loop also
        // ends when the output closes before a newline came.
        while (process.readProcessOutput(&c, 1) == 1 && c != '\n')
            line += c;
        firstLine = line;
        if (const auto at = line.find("http://"); at != std::string::npos)
            url = line.substr(at);
    }

    ~BackendProgram() { process.kill(); }

    int port() const { return std::stoi(url.substr(url.rfind(':') + 1)); }

    juce::ChildProcess process;
    std::string firstLine;
    std::string url;
};

bool acceptsOn(const char* host, int port)
{
    juce::StreamingSocket socket;
    return socket.connect(host, port, 2000);
}

std::string fileBytes(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class AuthGateEndToEndTest : public testing::AccountTest
{
protected:
    // The gate was given references to both services, and the user service is bound to the session
    // service, so they go in that order, before the fixture they draw on.
    void TearDown() override
    {
        gate.reset();
        appUser.reset();
        auth.reset();
        AccountTest::TearDown();
    }

    // Returns once the service has finished restoring. The test calls it twice over the same
    // fixture, so the second service finds what the first one stored.
    std::shared_ptr<AuthService> startAuth(const std::string& url)
    {
        auto service = AuthService::create(authDependencies([url] { return url; }));
        EXPECT_TRUE(runUntil([&] { return ! service->isInitializing(); }));
        return service;
    }

    void frame()
    {
        frames.renderFrame();
        settle();
    }

    std::shared_ptr<AuthService> auth;
    std::shared_ptr<AppUserService> appUser;
    std::unique_ptr<AuthGate> gate;
    std::vector<std::string> probed;
};

TEST_F(AuthGateEndToEndTest, SignUpConfirmCompleteAndReachTheShell)
{
    const auto dataDir = folder / "backend";
    BackendProgram backend(dataDir);
    // rfind with position 0 is a starts-with test. Stopping here keeps an empty url from reaching
    // the services.
    ASSERT_EQ(backend.firstLine.rfind("listening on http://127.0.0.1:", 0), 0u) << backend.firstLine;
    const auto url = backend.url;

    auth = startAuth(url);
    auto dependencies = testing::appUserTestDoubles();
    dependencies.http = std::make_shared<CurlHttpClient>();
    dependencies.preferences = std::make_shared<testing::MemoryAppUserPreferences>();
    dependencies.apiBaseUrl = [url] { return url; };
    dependencies.now = [this] { return clockNow(); };
    appUser = std::make_shared<AppUserService>(std::move(dependencies));
    appUser->bindAuth(*auth);
    gate = std::make_unique<AuthGate>(*auth, *appUser, [url] { return url; }, testing::recordStagesInto(probed));
    frame();
    EXPECT_EQ(gate->getDecision().stage, "signed_out");

    // Here the exception is the expected outcome: the account waits for its code and there is no
    // session yet, so the gate must stay at the sign-in screen.
    EXPECT_THROW(await(auth->registerWithEmail("2000-01-01", e2eEmail, "Stone", "River", "en", "River Stone", e2ePassword)),
                 AuthEmailConfirmationRequiredException);
    frame();
    EXPECT_EQ(gate->getDecision().stage, "signed_out");

    // The code from the outbox, as a person reads it there.
    std::string code;
    std::ifstream outbox(dataDir / "outbox.jsonl");
    // Each line is one JSON object; the code of the last line is the one kept.
    for (std::string line; std::getline(outbox, line);)
        code = Json::parse(line)["code"].get<std::string>();
    ASSERT_EQ(code.size(), 6u);

    await(auth->confirmEmailSignUp(code, e2eEmail, e2ePassword));
    ASSERT_TRUE(runUntil([&] { return appUser->hasLoaded() && ! appUser->isLoading(); }));
    frame();
    EXPECT_EQ(gate->getDecision().stage, "required_profile");

    AppUserService::SignupProfile signup;
    signup.email = e2eEmail;
    signup.username = "River";
    signup.displayName = "River Stone";
    signup.languageCode = "en";
    await(appUser->completeSignupProfile(signup));
    frame();
    EXPECT_EQ(gate->getDecision().stage, "signed_in_shell");
    ASSERT_FALSE(probed.empty());
    EXPECT_EQ(probed.back(), "signed_in_shell");
    // Entered as "River" above: the name comes back in lower case.
    EXPECT_EQ(appUser->snapshot()->username, "river");

    // A new service restores the session from the store.
    const auto restored = startAuth(url);
    ASSERT_TRUE(restored->isSignedIn());
    EXPECT_EQ(restored->signedInUser()->userId, auth->signedInUser()->userId);

    // No password or token in the backend's files in the clear.
    const auto document = AuthSessionDocument::fromText(*secure->value(AuthSessionDocument::storageKey));
    ASSERT_TRUE(document.has_value() && document->tokens.has_value());
    std::string stored;
    for (const auto& entry : std::filesystem::directory_iterator(dataDir))
        if (entry.path().filename().string().rfind("accounts.sqlite3", 0) == 0)
            stored += fileBytes(entry.path());
    // Without any bytes read, the searches below would pass without having looked at anything.
    ASSERT_FALSE(stored.empty());
    for (const auto& secret : { e2ePassword, document->tokens->accessToken, document->tokens->idToken, document->tokens->refreshToken })
        EXPECT_EQ(stored.find(secret), std::string::npos);

    // Bound to 127.0.0.1 alone: another loopback address finds nobody.
    EXPECT_TRUE(acceptsOn("127.0.0.1", backend.port()));
    EXPECT_FALSE(acceptsOn("127.0.0.2", backend.port()));
}

} // namespace
} // namespace tramelo

/*
 * Test doubles and a fixture that run a ProjectsScreenState without a real account, file picker or
 * editor route. The fixture hands the screen a Services bundle whose callbacks read tables and
 * flags the test has filled in, and write what the screen did into lists and counters the test
 * then checks. Answers the test wants to time are completers: the double keeps one, the screen
 * waits on its task, and the test completes it later. The callbacks point back into the fixture,
 * so the screen has to go before the fixture's members do.
 */
#pragma once

#include "app/helpers/sign_in/auth_service.h"
#include "app/screens/projects/projects_screen_state.h"
#include "app/screens/projects/shown_project_editor.h"
#include "embedding/async/completer.h"
#include "tests/app/helpers/project_library_test_fixture.h"
#include "tests/app/helpers/sign_in/fake_auth_service.h"

#include <deque>
#include <exception>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace tramelo::testing
{

// A picker that answers what the test tells it, when it tells it.
class ScriptedPicker : public ProjectFilePicker
{
public:
    // Counts the call even when it ends up refused, so opened also includes the busy answers. With
    // busyAnswers at 1, the first call fails as already open and the second waits in pending,
    // leaving opened at 2 and pending with one entry.
    async::Task<std::optional<std::vector<std::filesystem::path>>> pickProjectBundle() override
    {
        ++opened;
        if (busyAnswers > 0)
        {
            --busyAnswers;
            return async::Task<std::optional<std::vector<std::filesystem::path>>>::failed(std::make_exception_ptr(FilePickerAlreadyOpen()));
        }
        // Entries are not removed once answered, so an index in pending keeps naming the same
        // pick.
        pending.emplace_back();
        return pending.back().task();
    }

    int opened = 0;
    int busyAnswers = 0;
    std::vector<async::Completer<std::optional<std::vector<std::filesystem::path>>>> pending;
};

// A session whose user and generation the test sets, signed in as "alice".
class ScriptedAuthService : public FakeAuthService
{
public:
    ScriptedAuthService()
    {
        user = "alice";
        generation = 1;
    }

    // User and generation both change before listeners are told, so a listener reading either sees
    // the new session. Passing nullopt leaves no user.
    void switchTo(std::optional<std::string> next)
    {
        user = std::move(next);
        ++generation;
        notifyListeners();
    }
};

// The library calls of the screen, answered from tables; a held gate keeps
// listings waiting until the test releases them.
struct ScriptedLibrary
{
    std::map<std::string, std::vector<ProjectMeta>> projectsByUser;
    std::vector<BundledDemoProjectAsset> demos;
    std::set<std::string> dismissed;
    std::vector<RecentProjectReference> recent;
    bool listingFails = false;
    std::exception_ptr listingFailure = std::make_exception_ptr(std::runtime_error("disk went away"));
    bool recentFails = false;
    int listings = 0;
    int recentListings = 0;
    // Gates of listings still waiting, oldest first; releaseOne() takes them from the front.
    std::deque<async::Completer<>> heldListings;
    bool holdListings = false;
    // Recent listings held until the test answers them, in the order they started.
    std::deque<async::Completer<std::vector<RecentProjectReference>>> heldRecent;
    bool holdRecent = false;
    // Not owned. It must be set before a listing if projects are to be chosen by user; the
    // fixture's SetUp does so.
    const ScriptedAuthService* auth = nullptr;

    // A static coroutine taking its inputs as parameters, which live in its own frame and so do
    // not depend on the calling lambda. The user is fixed when the listing starts, while the
    // failure flag and the table are read after the gate opens. A test can therefore switch
    // account during a held listing and still get the old user's projects, or change the outcome
    // before releasing it.
    static async::Task<std::vector<ProjectMeta>> listAfter(ScriptedLibrary* self, async::Task<> gate, std::string user)
    {
        co_await gate;
        if (self->listingFails)
            std::rethrow_exception(self->listingFailure);
        // A user without an entry gets an empty list, and the lookup adds that entry to the table.
        co_return self->projectsByUser[user];
    }

    ProjectLibraryAccess access()
    {
        ProjectLibraryAccess a;
        a.listProjects = [this](bool includeUnassigned) {
            // Listings that include unassigned projects are neither counted nor held, so listings
            // and heldListings follow only the other kind.
            if (! includeUnassigned)
                ++listings;
            const auto user = auth != nullptr ? auth->user.value_or("") : std::string();
            async::Completer<> gate;
            // The queued copy and the local gate stand for the same completion: completing the
            // copy later wakes the task taken from the local one.
            if (holdListings && ! includeUnassigned)
                heldListings.push_back(gate);
            else
                gate.complete();
            return listAfter(this, gate.task(), user);
        };
        a.listBundledDemos = [this] { return async::Task<std::vector<BundledDemoProjectAsset>>::completed(demos); };
        a.listDismissedDemos = [this] { return async::Task<std::set<std::string>>::completed(dismissed); };
        a.listRecent = [this](std::vector<ProjectMeta>, std::optional<std::string>) {
            ++recentListings;
            // Failure is checked before holding, so with both flags set the call fails and nothing
            // is queued in heldRecent. The call is counted either way.
            if (recentFails)
                return async::Task<std::vector<RecentProjectReference>>::failed(std::make_exception_ptr(std::runtime_error("broken history")));
            if (holdRecent)
            {
                heldRecent.emplace_back();
                return heldRecent.back().task();
            }
            return async::Task<std::vector<RecentProjectReference>>::completed(recent);
        };
        return a;
    }

    void releaseOne()
    {
        // On an empty queue this records a fatal failure and leaves only this function; the
        // calling test carries on.
        ASSERT_FALSE(heldListings.empty());
        auto gate = heldListings.front();
        // Taken off the queue before completing, so whatever the completion sets off finds only
        // the gates still waiting.
        heldListings.pop_front();
        gate.complete();
    }
};

// The folder comes from the name, not the id, so two projects of the same name share a directory
// unless the caller changes it.
inline ProjectMeta projectNamed(const std::string& name, const std::string& id, std::int64_t openedAt = 0)
{
    ProjectMeta meta;
    meta.directory = std::filesystem::path("/library") / name;
    meta.name = name;
    meta.projectId = id;
    meta.lastOpenedAt = openedAt;
    return meta;
}

// A screen on scripted services, recording what it shows.
class ProjectsScreenTest : public ProjectLibraryTest
{
protected:
    void SetUp() override
    {
        ProjectLibraryTest::SetUp();
        // The screen state's cache outlives a single screen, so it is cleared before and after
        // each test to keep one test's listing out of the next.
        ProjectsScreenState::resetCacheForTesting();
        library.auth = &auth;
    }

    void TearDown() override
    {
        // The screen goes first, while the services it uses and the base fixture are still up.
        screen.reset();
        ProjectsScreenState::resetCacheForTesting();
        ProjectLibraryTest::TearDown();
    }

    // With scriptedLibrary false the library access keeps its default value. The picker is copied
    // in here, so a replacement has to be set before this call.
    ProjectsScreenState::Services services(bool scriptedLibrary = true)
    {
        ProjectsScreenState::Services s;
        s.auth = &auth;
        if (scriptedLibrary)
            s.library = library.access();
        s.showLoadingDialog = [this](const std::string& message) {
            const auto index = dialogs.size();
            dialogs.push_back({ message, true });
            // Captures the index, as a later push_back may move the entries. Closing only clears
            // the flag, so the message stays for the test to read.
            return [this, index] { dialogs[index].open = false; };
        };
        s.showSnackBar = [this](const std::string& message, widgets::AppPopupTone tone) { snacks.push_back({ message, tone }); };
        s.scrollTabToTop = [](ProjectLibraryTab) {};
        s.debugLog = [](const std::string&) {};
        s.translate = [](std::string_view text) { return std::string(text); };
        s.pushEditor = [this](ProjectEditorHandOff handOff) {
            pushed.push_back(handOff);
            async::Completer<std::optional<AudioEditorExitAction>> closed;
            editorRoutes.push_back(closed);
            // Unless held, the editor's route is over as soon as it is pushed, with editorResult
            // as its outcome. When held, the test ends it through the matching entry in
            // editorRoutes.
            if (! holdEditor)
                closed.complete(editorResult);
            return closed.task();
        };
        s.dropKeyboardFocus = [this] { ++focusDrops; };
        s.picker = picker;
        s.shownEditor = &shownEditor;
        return s;
    }

    ProjectsScreenState& open(ProjectsScreenConfig config = {}, bool scriptedLibrary = true)
    {
        // The new state is built before the previous one is destroyed, so on a second call both
        // exist for a moment. References from an earlier open() are dead afterwards.
        screen = std::make_unique<ProjectsScreenState>(config, services(scriptedLibrary));
        return *screen;
    }

    int focusDrops = 0;
    std::shared_ptr<ScriptedPicker> picker = std::make_shared<ScriptedPicker>();

    int openDialogs() const
    {
        return static_cast<int>(std::count_if(dialogs.begin(), dialogs.end(), [](const auto& d) { return d.open; }));
    }

    struct Dialog
    {
        std::string message;
        bool open = false;
    };
    struct Snack
    {
        std::string message;
        widgets::AppPopupTone tone;
    };

    ScriptedAuthService auth;
    ScriptedLibrary library;
    std::vector<Dialog> dialogs;
    std::vector<Snack> snacks;
    std::vector<ProjectEditorHandOff> pushed;
    std::vector<async::Completer<std::optional<AudioEditorExitAction>>> editorRoutes;
    bool holdEditor = false;
    std::optional<AudioEditorExitAction> editorResult;
    // The editor on screen, as the shell shares it among its openers.
    ShownProjectEditor shownEditor;
    // Declared last so that it is destroyed before the members its services point to, even if
    // TearDown has not reset it.
    std::unique_ptr<ProjectsScreenState> screen;
};

} // namespace tramelo::testing

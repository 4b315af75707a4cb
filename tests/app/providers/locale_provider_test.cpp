/*
 * Exercises how the app's language is resolved, changed and stored, against a preferences file in
 * a temporary folder and on fake time. The fixture builds a provider from two callbacks: one opens
 * the store on demand and counts the requests, the other returns a fixed list of system locales.
 * Loading and setting a locale start work that ends later, so the tests settle the loop before
 * they look at the locale, the notifications or the file. Stored values are checked through a
 * newly opened store, so a value held only in memory does not pass. Two tests hook the file
 * system, to see which thread does the work and to hold a write open while a quit waits.
 */
#include "app/providers/locale_provider.h"

#include "app/core/preferences_store.h"
#include "app/core/quit_flush.h"
#include "app/l10n/l10n.h"
#include "embedding/debug_output.h"
#include "tests/app/helpers/project_library_test_fixture.h"
#include "tests/support/fake_time.h"
#include "tests/support/temporary_folder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <future>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>

namespace tramelo
{
namespace
{
// Counts the provider's notifications while it listens.
struct CountingListener
{
    // The callback keeps a pointer to this listener, so it must not be copied or moved after this
    // call. The tests declare it after the provider, so it is destroyed first.
    void listenTo(LocaleProvider& provider) { subscription = provider.listen([this] { ++changes; }); }

    int changes = 0;
    ui::ChangeNotifier::Subscription subscription;
};

class LocaleProviderTest : public testing::FakeTimeTest
{
protected:
    void SetUp() override
    {
        FakeTimeTest::SetUp();
        // The target that was in place is kept so TearDown can restore it; otherwise later debug
        // text would be written into a destroyed string.
        previousOutput = setDebugOutputTarget({ &capture, &output });
        FileSystem::setCurrent(&fileSystem);
    }

    void TearDown() override
    {
        // Both the file system and the output string are members of this fixture, so the static
        // pointers to them are taken back before the members go.
        FileSystem::setCurrent(nullptr);
        setDebugOutputTarget(previousOutput);
        FakeTimeTest::TearDown();
    }

    static void capture(void* context, std::string_view text) { static_cast<std::string*>(context)->append(text); }

    std::filesystem::path preferencesFile() const { return folder / "preferences.json"; }

    // Writes through a store of its own, not the member that the provider uses. A test that wants
    // an already opened provider to read the new value also has to reset that member.
    void storeLanguage(const std::string& code)
    {
        auto store = PreferencesStore::open(preferencesFile());
        store.setString(LocaleProvider::preferenceKey, code);
    }

    std::optional<std::string> storedLanguage() const
    {
        return PreferencesStore::open(preferencesFile()).getString(LocaleProvider::preferenceKey);
    }

    // The opener counts before it may throw, so a refused request shows in the count too. The
    // first successful call opens the store and later calls return the same instance until a test
    // resets it; the provider gets a reference into this fixture.
    LocaleProvider makeProvider(std::vector<Locale> systemLocales)
    {
        return LocaleProvider(
            [this]() -> PreferencesStore&
            {
                ++opens;
                if (preferencesUnavailable)
                    throw std::runtime_error("no store");
                if (! store.has_value())
                    store.emplace(PreferencesStore::open(preferencesFile()));
                return *store;
            },
            [systemLocales] { return systemLocales; });
    }

    testing::FaultInjectingFileSystem fileSystem;
    testing::TemporaryFolder temporary;
    // Initialised from the temporary folder, so it has to stay declared after it.
    const std::filesystem::path folder = temporary.path();
    std::optional<PreferencesStore> store;
    bool preferencesUnavailable = false;
    int opens = 0;
    std::string output;
    DebugOutputTarget previousOutput;
};

TEST_F(LocaleProviderTest, LoadsStoredOrSystemLanguageAndStoresTheResolvedCode)
{
    // An empty stored value means that no preferences file exists. "KO" is stored back as "ko";
    // the unsupported "de" gives "en" even though the system offers "ja"; with nothing stored,
    // "fr" is passed over and the next system locale, "ja", is taken.
    struct Case
    {
        std::optional<std::string> stored;
        std::vector<Locale> system;
        const char* expected;
    };
    const Case cases[] = {
        { "KO", {}, "ko" },
        { "de", { Locale { "ja", {} } }, "en" },
        { std::nullopt, { Locale { "fr", "FR" }, Locale { "ja", "JP" } }, "ja" },
        { std::nullopt, { Locale { "fr", {} } }, "en" },
        { std::nullopt, {}, "en" },
        { "ja", { Locale { "ko", {} } }, "ja" },
    };
    for (const auto& c : cases)
    {
        // Both the file and the open store have to go, or the language of the previous case would
        // be read in this one.
        std::filesystem::remove(preferencesFile());
        store.reset();
        if (c.stored.has_value())
            storeLanguage(*c.stored);

        auto provider = makeProvider(c.system);
        CountingListener listener;
        listener.listenTo(provider);
        provider.loadLocale();
        ASSERT_TRUE(settle());

        ASSERT_TRUE(provider.getLocale().has_value());
        EXPECT_EQ(provider.getLocale()->languageCode, c.expected);
        EXPECT_EQ(storedLanguage(), c.expected);
        EXPECT_EQ(listener.changes, 1);
    }
}

TEST_F(LocaleProviderTest, WithoutPreferencesFollowsTheSystemAndStoresNothing)
{
    preferencesUnavailable = true;
    auto provider = makeProvider({ Locale { "ko", "KR" } });
    provider.loadLocale();
    ASSERT_TRUE(settle());

    EXPECT_EQ(provider.getLocale(), (Locale { "ko", {} }));
    EXPECT_FALSE(std::filesystem::exists(preferencesFile()));
    // The whole output is compared, so a second message of any kind would fail here as well.
    EXPECT_EQ(output, "LocaleProvider: shared preferences unavailable: no store\n");
}

TEST_F(LocaleProviderTest, SetLocaleNotifiesAndStoresOnlyRealChanges)
{
    auto provider = makeProvider({ Locale { "en", {} } });
    provider.loadLocale();
    ASSERT_TRUE(settle());
    CountingListener listener;
    listener.listenTo(provider);
    // "en-GB" reduces to "en", which is already in force. An unchanged count shows that the store
    // was not even asked for.
    const auto opensAfterLoad = opens;

    provider.setLocale(Locale { "en", "GB" });
    ASSERT_TRUE(settle());
    EXPECT_EQ(listener.changes, 0);
    EXPECT_EQ(opens, opensAfterLoad);

    provider.setLocale(Locale { "ja", "JP" });
    ASSERT_TRUE(settle());
    EXPECT_EQ(listener.changes, 1);
    EXPECT_EQ(storedLanguage(), "ja");

    // A second load with a locale in force keeps it and only aligns the store.
    storeLanguage("ko");
    // Drops the instance opened earlier, so that the load meets the "ko" now in the file.
    store.reset();
    provider.loadLocale();
    ASSERT_TRUE(settle());
    EXPECT_EQ(provider.getLocale(), (Locale { "ja", {} }));
    EXPECT_EQ(storedLanguage(), "ja");
    EXPECT_EQ(listener.changes, 1);
}

TEST_F(LocaleProviderTest, FailedWriteKeepsTheNewLocaleForThisRun)
{
    auto provider = makeProvider({});
    provider.loadLocale();
    ASSERT_TRUE(settle());

    // The folder of the preferences becomes a file: every write now fails.
    store.emplace(PreferencesStore::open(folder / "blocked" / "preferences.json"));
    // The store is opened first, while nothing exists at this path. As the member then holds a
    // value, the provider's opener hands out this blocked store instead of opening the usual one.
    std::ofstream(folder / "blocked") << "not a folder";

    CountingListener listener;
    listener.listenTo(provider);
    provider.setLocale(Locale { "ko", {} });
    ASSERT_TRUE(settle());

    EXPECT_EQ(provider.getLocale(), (Locale { "ko", {} }));
    EXPECT_EQ(listener.changes, 1);
    EXPECT_TRUE(output.starts_with("LocaleProvider: unable to persist locale: ")) << output;
}

TEST_F(LocaleProviderTest, LoadStartedFromAListenerJoinsTheRunningLoad)
{
    auto provider = makeProvider({ Locale { "ja", {} } });
    // The notification comes from inside the running load, so this call re-enters it. One store
    // request in total shows that no second load began.
    const auto reloader = provider.listen([&provider] { provider.loadLocale(); });

    provider.loadLocale();
    ASSERT_TRUE(settle());
    EXPECT_EQ(opens, 1);
}

TEST_F(LocaleProviderTest, TwoLoadsAtOnceReadThePreferencesOnce)
{
    auto provider = makeProvider({ Locale { "ja", {} } });
    CountingListener listener;
    listener.listenTo(provider);
    provider.loadLocale();
    // Called before the loop has turned, so the first load is still unfinished.
    provider.loadLocale();
    ASSERT_TRUE(settle());
    EXPECT_EQ(opens, 1);
    EXPECT_EQ(listener.changes, 1);
    EXPECT_EQ(storedLanguage(), "ja");
}

// A language chosen while the load still reads wins: the load neither replaces
// nor stores over it.
TEST_F(LocaleProviderTest, ALanguageSetDuringTheLoadStaysAndIsStored)
{
    storeLanguage("ja");
    auto provider = makeProvider({});
    provider.loadLocale();
    provider.setLocale(Locale { "ko", {} });
    ASSERT_TRUE(settle());
    EXPECT_EQ(provider.getLocale(), (Locale { "ko", {} }));
    EXPECT_EQ(storedLanguage(), "ko");
}

// Reading and writing the stored language can wait on a slow disk: none of
// it happens on the message thread.
TEST_F(LocaleProviderTest, TheStoredLanguageIsReadAndWrittenOffTheMessageThread)
{
    storeLanguage("de");
    std::vector<std::string> onMessageThread;
    fileSystem.before = [&onMessageThread](const std::string& operation, const std::filesystem::path& path) {
        // The list is touched on the message thread alone, since work on other threads skips the
        // push; it needs no lock.
        if (juce::MessageManager::getInstance()->isThisTheMessageThread())
            onMessageThread.push_back(operation + " " + path.filename().string());
    };
    auto provider = makeProvider({});
    provider.loadLocale();
    ASSERT_TRUE(settle());
    const auto loaded = provider.getLocale();
    provider.setLocale(Locale { "ko", {} });
    ASSERT_TRUE(settle());
    // Must be cleared before the stored language is read below: that read happens on this thread
    // and would be recorded as a violation.
    fileSystem.before = nullptr;

    EXPECT_EQ(loaded, (Locale { "en", {} })) << "the load rewrote the unsupported language";
    EXPECT_EQ(storedLanguage(), "ko");
    EXPECT_EQ(onMessageThread, std::vector<std::string> {});
}

// The quit waits for a language write still queued behind a slow one: once
// the message loop ends, a write not yet started never would be.
TEST_F(LocaleProviderTest, TheQuitWaitsForTheLanguageWritesStillQueued)
{
    auto provider = makeProvider({});
    provider.loadLocale();
    ASSERT_TRUE(settle());

    std::promise<void> release;
    const auto released = release.get_future().share();
    std::atomic<int> writesBegun { 0 };
    fileSystem.before = [&](const std::string& operation, const std::filesystem::path&) {
        // A rename is counted as the sign that a language write is under way; other file
        // operations pass through untouched.
        if (operation != "rename")
            return;
        // The counter's old value is 0 for the first write alone, so that one blocks its worker
        // while the second stays queued behind it.
        if (writesBegun.fetch_add(1) == 0)
            released.wait();
    };
    const auto first = provider.setLocale(Locale { "ko", {} });
    const auto second = provider.setLocale(Locale { "ja", {} });
    ASSERT_TRUE(turnLoopUntil([&] { return writesBegun.load() == 1; }));
    auto quitting = QuitFlush::shared().flushAll(std::chrono::seconds(30));
    // Gives the flush a turn in which it could end too early, without waiting for the blocked
    // worker.
    scheduler.runPending();
    EXPECT_FALSE(quitting.isDone()) << "the quit went on with a language write still queued";
    release.set_value();
    ASSERT_TRUE(runUntil([&] { return quitting.isDone(); }));
    fileSystem.before = nullptr;
    EXPECT_TRUE(quitting.outcome().value());
    EXPECT_EQ(storedLanguage(), "ja");
}

TEST_F(LocaleProviderTest, L10nFollowsTheProviderAndChangesItsLocale)
{
    auto provider = makeProvider({ Locale { "ko", {} } });
    // The context holds a pointer to the provider, so the same context gives Korean first and
    // Japanese after the change.
    const L10nContext context { std::nullopt, &provider };
    provider.loadLocale();
    ASSERT_TRUE(settle());
    EXPECT_EQ(L10n::translate(context, "Try again"), "다시 시도");

    L10n::setLocale(context, Locale { "ja", "JP" });
    ASSERT_TRUE(settle());
    EXPECT_EQ(L10n::getDeviceLocale(context), (Locale { "ja", {} }));
    EXPECT_EQ(L10n::translate(context, "Try again"), "再試行");
    EXPECT_EQ(storedLanguage(), "ja");

    // The localisation scope, once set, wins over the provider.
    EXPECT_EQ(L10n::translate(L10nContext { Locale { "en", {} }, &provider }, "Try again"), "Try again");
}

} // namespace
} // namespace tramelo

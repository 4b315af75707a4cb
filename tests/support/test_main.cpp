#include <gtest/gtest.h>

#if defined(__has_feature)
#if __has_feature(thread_sanitizer) || __has_feature(address_sanitizer)
#include <sanitizer/common_interface_defs.h>
#define TRAMELO_TESTS_SANITIZED 1
#endif
#endif

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <utility>

namespace
{
// A sanitizer starts its symbolizer, a child with two pipes, the first time it
// names a frame, which it also does to match a report against a suppression:
// started here, its pipes are open before any test counts the open files.
void startSanitizerSymbolizer()
{
#ifdef TRAMELO_TESTS_SANITIZED
    char frame[256];
    __sanitizer_symbolize_pc(__builtin_return_address(0), "%p %F %L", frame, sizeof frame);
#endif
}

// A sanitized run names a file of tests that cannot run under its sanitizer
// (one pattern a line, its reason after a '#'); they join the filter's
// negative patterns, whatever filter the entry runs with.
void excludeListedTests()
{
    const char* path = std::getenv("TRAMELO_TEST_EXCLUDE_FILE");
    // A listing names every test, so the ctest entries stay the same; the
    // entries leave the listed ones out when they run.
    if (path == nullptr || *path == '\0' || testing::GTEST_FLAG(list_tests))
        return;
    std::ifstream in(path);
    std::string excluded;
    for (std::string line; std::getline(in, line);)
    {
        line = line.substr(0, line.find('#'));
        const auto first = line.find_first_not_of(" \t");
        if (first == std::string::npos)
            continue;
        const auto last = line.find_last_not_of(" \t\r");
        excluded += (excluded.empty() ? "" : ":") + line.substr(first, last - first + 1);
    }
    if (excluded.empty())
        return;
    std::string filter = testing::GTEST_FLAG(filter);
    filter += (filter.find('-') == std::string::npos ? "-" : ":") + excluded;
    testing::GTEST_FLAG(filter) = filter;
}

// Home and the XDG folders (runtime one included) of the whole run, in a fresh
// folder removed at the end: a test that forgets to isolate them writes there
// and never into the developer's own library, Recent list, settings, cache,
// keyring or a running program's socket. A test that sets
// its own folders puts these back when it ends.
class PrivateUserFolders
{
public:
    // A test program run by a test (a death test's child, a server) keeps
    // the folders its test set, as a forked child would.
    PrivateUserFolders()
    {
        if (std::getenv(ownerVariable) != nullptr)
            return;
        std::string pattern = (std::filesystem::temp_directory_path() / "tramelo-tests-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr)
            throw std::runtime_error("cannot make the tests' private user folders");
        root = pattern;
        useFoldersUnder(root);
        // The session's runtime folder holds the single-instance socket and
        // plug-in scan work: shared, parallel shards would reach one another
        // and a running copy of the program. The session bus leads to the
        // user's own keyring.
        ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
        ::setenv(ownerVariable, root.c_str(), 1);
    }

    // Each test starts in fresh folders of its own: tests of one program
    // would otherwise read what an earlier one left (a rescan's plug-in
    // count in the preferences). Kept until the run ends, for work a test
    // leaves behind.
    void startTest()
    {
        if (! root.empty())
            useFoldersUnder(root / ("test-" + std::to_string(++tests)));
    }

    ~PrivateUserFolders()
    {
        std::error_code ignored;
        if (! root.empty())
            std::filesystem::remove_all(root, ignored);
    }

    PrivateUserFolders(const PrivateUserFolders&) = delete;
    PrivateUserFolders& operator=(const PrivateUserFolders&) = delete;

private:
    static void useFoldersUnder(const std::filesystem::path& under)
    {
        std::filesystem::create_directories(under);
        for (const auto& [name, folder] :
             { std::pair { "HOME", "home" }, std::pair { "XDG_CACHE_HOME", "cache" },
               std::pair { "XDG_CONFIG_HOME", "config" }, std::pair { "XDG_DATA_HOME", "data" },
               std::pair { "XDG_STATE_HOME", "state" }, std::pair { "XDG_RUNTIME_DIR", "run" } })
        {
            std::filesystem::create_directory(under / folder);
            std::filesystem::permissions(under / folder, std::filesystem::perms::owner_all);
            ::setenv(name, (under / folder).c_str(), 1);
        }
    }

    static constexpr const char* ownerVariable = "TRAMELO_TEST_USER_FOLDERS";
    std::filesystem::path root;
    int tests = 0;
};

// The suite expects English texts; on a machine whose language is Korean or
// Japanese (LANG, LC_MESSAGES or a LANGUAGE list) every text looked up
// without a chosen language came out translated and failed. Only the
// messages' language is pinned: numbers and character classes stay the
// developer's, so the program still meets them. A test that sets these
// variables itself sees its own values.
void useEnglishMessages()
{
    ::unsetenv("LANGUAGE");
    if (const char* all = std::getenv("LC_ALL"); all != nullptr && *all != '\0')
    {
        ::setenv("LANG", all, 1);
        ::unsetenv("LC_ALL");
    }
    ::setenv("LC_MESSAGES", "C.UTF-8", 1);
}

class FreshFoldersPerTest : public testing::EmptyTestEventListener
{
public:
    explicit FreshFoldersPerTest(PrivateUserFolders& folders) : folders(folders) {}
    void OnTestStart(const testing::TestInfo&) override { folders.startTest(); }

private:
    PrivateUserFolders& folders;
};
} // namespace

int main(int argc, char** argv)
{
    useEnglishMessages();
    startSanitizerSymbolizer();
    PrivateUserFolders userFolders;
    testing::InitGoogleTest(&argc, argv);
    testing::UnitTest::GetInstance()->listeners().Append(new FreshFoldersPerTest(userFolders));
    excludeListedTests();
    return RUN_ALL_TESTS();
}

#include "app/helpers/project_library/project_account_mismatch.h"

#include "app/helpers/shared_cloud_cache_paths.h"
#include "tests/app/helpers/project_library_test_fixture.h"

#include <gtest/gtest.h>

namespace tramelo::testing
{
namespace
{

class ProjectAccountMismatchTest : public ProjectLibraryTest
{
};

TEST_F(ProjectAccountMismatchTest, AnyAccountFieldNamingAnotherAccountIsAMismatch)
{
    struct Case
    {
        const char* label;
        std::string user;
        Json document;
        bool verifiedShared;
        std::optional<ProjectAccountMismatch> expected;
    };
    const std::vector<Case> cases = {
        { "own project", "u1", { { "libraryAccountId", "u1" } }, false, std::nullopt },
        { "cloud account differs", "u1", { { "libraryAccountId", "u1" }, { "cloud_account_id", "u2" } }, false, ProjectAccountMismatch::project },
        { "library account differs", "u1", { { "libraryAccountId", "u2" } }, false, ProjectAccountMismatch::project },
        { "blank library account ignored", "u1", { { "libraryAccountId", "   " }, { "cloudAccountId", "u1" } }, false, std::nullopt },
        { "non-text ignored", "u1", { { "libraryAccountId", 7 } }, false, std::nullopt },
        { "stored value compared untrimmed", "u1", { { "libraryAccountId", " u1" } }, false, ProjectAccountMismatch::project },
        { "empty user", "", { { "libraryAccountId", "u2" } }, false, std::nullopt },
        { "verified shared access", "u1", { { "libraryAccountId", "u2" } }, true, std::nullopt },
        { "no account fields", "u1", Json::object(), false, std::nullopt },
    };
    for (const auto& c : cases)
        EXPECT_EQ(awaitTask(projectAccountMismatch(c.user, home / "library" / "P", c.document, c.verifiedShared)), c.expected) << c.label;
}

TEST_F(ProjectAccountMismatchTest, SharedCacheProjectsNeverMismatch)
{
    const auto shared = SharedCloudCachePaths::accountRoot(home / "library", "u1") / "P";
    EXPECT_EQ(awaitTask(projectAccountMismatch("u1", shared, { { "libraryAccountId", "u2" } })), std::nullopt);
}

} // namespace
} // namespace tramelo::testing

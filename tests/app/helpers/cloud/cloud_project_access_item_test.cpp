/*
 * Checks how a project access record is decoded from loosely typed JSON, and how the state kept
 * for an edit request is reset. The first three tests feed fromJson values of the right kind, the
 * wrong kind, blank and absent, and pin the fallback each of them leads to, so that a malformed
 * record still gives a usable item instead of an exception. The last test stands apart: it sets
 * the public members of CloudEditRequestAttempt by hand and checks that newRequest resets them
 * together and replaces the operation id.
 */
#include "app/helpers/cloud/cloud_edit_request_attempt.h"
#include "app/helpers/cloud/cloud_project_access_item.h"

#include <gtest/gtest.h>

namespace tramelo
{
namespace
{

TEST(CloudProjectAccessItem, ReadsItsFieldsAndFallsBackOnMissingOrMistypedOnes)
{
    const auto full = CloudProjectAccessItem::fromJson(Json { { "project_id", "p" }, { "group_id", "g" },
                                                              { "workspace_id", "w" }, { "organization_id", "o" },
                                                              { "user_id", "owner" }, { "member_kind", "frozen" },
                                                              { "status", "archived" }, { "storage_mode", "blob_tramelo" },
                                                              { "name", "Night Drive" }, { "can_write", false } });
    EXPECT_EQ(full.projectId, "p");
    EXPECT_EQ(full.groupId, "g");
    EXPECT_EQ(full.workspaceId, "w");
    EXPECT_EQ(full.organizationId, "o");
    EXPECT_EQ(full.userId, "owner");
    EXPECT_EQ(full.memberKind, "frozen");
    EXPECT_EQ(full.status, "archived");
    EXPECT_EQ(full.storageMode, "blob_tramelo");
    EXPECT_EQ(full.name, "Night Drive");
    EXPECT_FALSE(full.canWrite);

    // Null counts as absent and does not turn into the text "null", so status still gets its
    // default. display_name is the exception to the text conversion: the number 5 is dropped and
    // does not become "5".
    const auto sparse = CloudProjectAccessItem::fromJson(Json { { "project_id", 42 }, { "status", nullptr }, { "workspace_id", nullptr },
                                                                { "user_id", 7 }, { "group_id", true }, { "display_name", 5 } });
    EXPECT_EQ(sparse.projectId, "42") << "a text field takes the text form of any value";
    EXPECT_EQ(sparse.userId, "7");
    EXPECT_EQ(sparse.groupId, "true");
    EXPECT_EQ(sparse.name, "42") << "the project id names a project without a name";
    EXPECT_EQ(sparse.status, "active");
    EXPECT_EQ(sparse.workspaceId, "") << "the personal space";
    EXPECT_EQ(sparse.displayName, "") << "only a text is a display name";
    EXPECT_TRUE(sparse.canWrite);

    // An array has no members to look up, yet decoding must return an item and not throw.
    EXPECT_EQ(CloudProjectAccessItem::fromJson(Json::array()).projectId, "");
}

TEST(CloudProjectAccessItem, NameAndStatusAreTrimmedWithFallbacksWhenBlank)
{
    // Trimming comes before the blank check, so three spaces fall back just as an empty text does.
    const struct
    {
        Json name, status;
        const char* expectedName;
        const char* expectedStatus;
    } cases[] = {
        { " Night Drive ", " archived ", "Night Drive", "archived" },
        { "   ", "   ", "p", "active" },
        { "", "", "p", "active" },
        { 2024, 3, "2024", "3" },
        { nullptr, nullptr, "p", "active" },
    };
    for (const auto& c : cases)
    {
        const auto item = CloudProjectAccessItem::fromJson(Json { { "project_id", "p" }, { "name", c.name }, { "status", c.status } });
        EXPECT_EQ(item.name, c.expectedName) << c.name.dump();
        EXPECT_EQ(item.status, c.expectedStatus) << c.status.dump();
    }
}

// A bool, or a text of one of the usual words; anything else keeps writing allowed.
TEST(CloudProjectAccessItem, CanWriteIsReadLeniently)
{
    // Texts are compared trimmed and without regard to case, so " OFF " denies writing. The number
    // 0 does not deny it, although the text "0" does.
    const struct
    {
        Json value;
        bool canWrite;
    } cases[] = {
        { false, false }, { true, true },    { "no", false },  { "0", false },   { " OFF ", false }, { "False", false },
        { "yes", true },  { " On ", true },  { "1", true },    { "TRUE", true },  { "maybe", true },  { "", true },
        { 0, true },      { nullptr, true }, { Json::array(), true },
    };
    for (const auto& c : cases)
        EXPECT_EQ(CloudProjectAccessItem::fromJson(Json { { "project_id", "p" }, { "can_write", c.value } }).canWrite, c.canWrite)
            << c.value.dump();
    EXPECT_TRUE(CloudProjectAccessItem::fromJson(Json { { "project_id", "p" } }).canWrite);
}

// A retry sends the same operation id until a request was accepted; a new
// request gets a new one and forgets the token it had looked up.
TEST(CloudEditRequestAttempt, ANewRequestTakesANewIdAndClearsEveryFlag)
{
    CloudEditRequestAttempt attempt;
    CloudEditRequestAttempt other;
    EXPECT_NE(attempt.operationId(), other.operationId());
    EXPECT_FALSE(attempt.started || attempt.completed || attempt.tokenResolved || attempt.shareToken.has_value());

    attempt.started = true;
    attempt.completed = true;
    attempt.shareToken = "token";
    attempt.tokenResolved = true;
    // auto makes a copy, so first keeps the old id after newRequest has replaced it.
    const auto first = attempt.operationId();
    attempt.newRequest();
    EXPECT_NE(attempt.operationId(), first);
    EXPECT_FALSE(attempt.started || attempt.completed || attempt.tokenResolved || attempt.shareToken.has_value());
}

} // namespace
} // namespace tramelo

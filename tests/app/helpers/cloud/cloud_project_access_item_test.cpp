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

    const auto sparse = CloudProjectAccessItem::fromJson(
        Json { { "project_id", "p" }, { "status", nullptr }, { "workspace_id", 7 }, { "can_write", "no" } });
    EXPECT_EQ(sparse.name, "p") << "the project id names a project without a name";
    EXPECT_EQ(sparse.status, "active");
    EXPECT_EQ(sparse.workspaceId, "") << "the personal space";
    EXPECT_TRUE(sparse.canWrite);

    EXPECT_EQ(CloudProjectAccessItem::fromJson(Json::array()).projectId, "");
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
    const auto first = attempt.operationId();
    attempt.newRequest();
    EXPECT_NE(attempt.operationId(), first);
    EXPECT_FALSE(attempt.started || attempt.completed || attempt.tokenResolved || attempt.shareToken.has_value());
}

} // namespace
} // namespace tramelo
